/*
 * Decides which servers and response bodies the program accepts, using trust data read through
 * SignedChecksums. The constructor sets the process-wide TLS defaults and loads the pinned
 * certificates, CA certificates and CA fingerprints. For each new connection onEncrypted()
 * refreshes that data if it changed, then lets the connection stand or aborts the reply. Once a
 * body is complete, the static authenticateResponseBody() checks it against the key of the manager
 * that issued the request. A request marked by requireContentSignature() skips the certificate
 * decision and must pass the signature check instead, so the mark has to be set before the request
 * is sent.
 */
#include "web/SecureNetworkAccessManager.h"

#include "settings/Settings.h"
#include "settings/SignatureCheck.h"
#include "web/ClientConstants.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificateExtension>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>

namespace {

const QString tlsCertificatesFile = QStringLiteral("trusted-tls-certs.pem");
const QString caCertificatesFile = QStringLiteral("trusted-ca-certs.pem");
const QString caNamesFile = QStringLiteral("trusted-ca-certs.csv");
constexpr qint64 trustFileLimit = 256000;
const QByteArray signatureHeader = QByteArrayLiteral("X-Content-Signature-2");
constexpr int signatureLength = 88;

QString alternativeNames(const QSslCertificate &certificate)
{
    return "(" + QStringList(certificate.subjectAlternativeNames().values()).join(", ") + ")";
}

QString textDate(const QDateTime &time)
{
    return time.toString(Qt::TextDate);
}

// Expiry affects only the log level here: an expired certificate stays in the list that
// readCertificates() returns. The exact moment of expiry already counts as expired.
void logTrusted(const char *what, const QSslCertificate &certificate)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool expired = now >= certificate.expiryDate();
    const QString line = QStringList { what, alternativeNames(certificate), "issued by",
        certificate.issuerDisplayName(), "expires at", textDate(certificate.expiryDate()), "and is",
        expired ? "EXPIRED" : "not expired", "(as of", textDate(now) + ")" }
                             .join(' ');
    if (expired)
        qWarning().noquote() << line;
    else
        qDebug().noquote() << line;
}

QList<QSslCertificate> readCertificates(
    const SignedChecksums &checksums, const QString &name, const char *what)
{
    const QList<QSslCertificate> certificates
        = QSslCertificate::fromData(checksums.readVerifiedFile(name, trustFileLimit), QSsl::Pem);
    for (const QSslCertificate &certificate : certificates)
        logTrusted(what, certificate);
    return certificates;
}

// The raw bytes: Qt writes the subject's as "AB:CD:..", the authority's as "abcd..".
QByteArray keyIdentifier(const QSslCertificate &certificate, const QString &extension)
{
    for (const QSslCertificateExtension &candidate : certificate.extensions()) {
        if (candidate.name() != extension)
            continue;
        const QVariant value = candidate.value();
        // An authority key identifier arrives as a map with the identifier under "keyid", a
        // subject key identifier as a plain value. fromHex() skips characters that are not hex
        // digits, so "AB:CD" and "abcd" both become the bytes AB CD and can be compared.
        if (value.type() == QVariant::Map)
            return QByteArray::fromHex(value.toMap().value(QStringLiteral("keyid")).toByteArray());
        return QByteArray::fromHex(value.toByteArray());
    }
    return QByteArray();
}

// Whether child names issuer as its issuer: the same distinguished name and,
// when both carry one, the same key identifier. Two CAs may share a name, not
// a key identifier.
bool names(const QSslCertificate &child, const QSslCertificate &issuer)
{
    const QList<QByteArray> attributes = issuer.subjectInfoAttributes();
    // The attribute lists must agree in content and order before their values are compared. An
    // issuer without subject attributes never matches, as two empty names would otherwise count as
    // equal.
    if (attributes.isEmpty() || attributes != child.issuerInfoAttributes())
        return false;
    for (const QByteArray &attribute : attributes) {
        if (issuer.subjectInfo(attribute) != child.issuerInfo(attribute))
            return false;
    }
    const QByteArray authority = keyIdentifier(child, QStringLiteral("authorityKeyIdentifier"));
    const QByteArray subject = keyIdentifier(issuer, QStringLiteral("subjectKeyIdentifier"));
    // A missing identifier on either side leaves the decision to the name alone; two that are
    // present must be equal.
    return authority.isEmpty() || subject.isEmpty() || authority == subject;
}

} // namespace

SecureNetworkAccessManager::SecureNetworkAccessManager(QObject *parent)
    : SecureNetworkAccessManager(
        Settings().configDir(), ClientConstants::contentSignaturePublicKey(), parent)
{
}

SecureNetworkAccessManager::SecureNetworkAccessManager(
    const QDir &configDirectory, const QByteArray &publicKey, QObject *parent)
    : QNetworkAccessManager(parent),
      m_publicKey(publicKey),
      m_signedChecksums(configDirectory, publicKey)
{
    connect(
        this, &QNetworkAccessManager::sslErrors, this, &SecureNetworkAccessManager::onSslErrors);
    connect(
        this, &QNetworkAccessManager::encrypted, this, &SecureNetworkAccessManager::onEncrypted);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Set before loadTrustData(), which reads the default configuration back, replaces only its CA
    // list and so keeps this minimum. The default applies to the whole process, not just to this
    // manager.
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    QSslConfiguration::setDefaultConfiguration(configuration);
    loadTrustData();
}

SecureNetworkAccessManager::~SecureNetworkAccessManager()
{
    // onEncrypted() uses members that are destroyed before the base class destructor runs, so a
    // signal emitted during that teardown must not reach it.
    disconnect(
        this, &QNetworkAccessManager::encrypted, this, &SecureNetworkAccessManager::onEncrypted);
}

QNetworkReply *SecureNetworkAccessManager::createRequest(
    Operation operation, const QNetworkRequest &request, QIODevice *outgoingData)
{
    if (!isContentSignatureRequired(request))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // The check after the handshake runs once per connection, and Qt keeps
    // connections alive per host, port and verify name: a connection opened
    // without the check must not carry checked requests. The host as the
    // verify name leaves the handshake as it was and keeps these apart.
    QNetworkRequest ownConnection(request);
    // Works on a copy because the caller's request is const. The mark is copied along, so
    // onEncrypted() and authenticateResponseBody() still find it through the reply's request.
    ownConnection.setPeerVerifyName(request.url().host());
    return QNetworkAccessManager::createRequest(operation, ownConnection, outgoingData);
}

void SecureNetworkAccessManager::requireContentSignature(QNetworkRequest &request)
{
    // The mark lives in the generic User attribute. Code that stores a value of its own there
    // would overwrite it, or set it by accident if the value converts to true.
    request.setAttribute(QNetworkRequest::User, true);
}

bool SecureNetworkAccessManager::isContentSignatureRequired(const QNetworkRequest &request)
{
    const QVariant required = request.attribute(QNetworkRequest::User);
    // A request without the attribute yields an invalid QVariant and counts as not marked.
    return required.isValid() && required.canConvert<bool>() && required.toBool();
}

void SecureNetworkAccessManager::loadTrustData()
{
    qDebug("Reloading trusted server certificates from secure file:");
    m_trustedCertificates
        = readCertificates(m_signedChecksums, tlsCertificatesFile, "Trusted Certificate for");

    qDebug("Reloading trusted CA certificates from secure file:");
    // Read once: parsing the system's bundle is costly, and a reload is
    // about the provider's files.
    static const QList<QSslCertificate> systemCaCertificates
        = QSslConfiguration::systemCaCertificates();
    // Built anew from the system's list on each load, so a CA dropped from the provider's file
    // disappears here and, through setCaCertificates(), from the default configuration too.
    m_caCertificates = systemCaCertificates
        + readCertificates(m_signedChecksums, caCertificatesFile, "Trusted CA for");
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(m_caCertificates);
    QSslConfiguration::setDefaultConfiguration(configuration);

    qDebug("Reloading trusted CAs from secure file:");
    m_trustedCas = parseTrustedCas(m_signedChecksums.readVerifiedFile(caNamesFile, trustFileLimit));
    for (const TrustedCa &ca : qAsConst(m_trustedCas))
        qDebug().noquote() << "Trusted CA " + ca.name;
}

void SecureNetworkAccessManager::reloadTrustDataIfChanged()
{
    if (m_signedChecksums.reloadIfChanged())
        loadTrustData();
}

QList<SecureNetworkAccessManager::TrustedCa> SecureNetworkAccessManager::parseTrustedCas(
    const QByteArray &text)
{
    // Matches exactly 32 hex pairs joined by colons, 2 + 31 * 3 = 95 characters, the length of a
    // SHA-256 digest. The pattern is anchored, so a longer or shorter digest fails.
    static const QRegularExpression fingerprint(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){31}")));
    QList<TrustedCa> cas;
    if (text.isEmpty()) {
        qDebug("No trusted CA found");
        return cas;
    }
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList columns = line.split('|');
        // value(1) returns an empty string when the line has no '|', so this is valid before the
        // column count is checked.
        const QString digest = columns.value(1).trimmed();
        if (columns.size() < 2 || !fingerprint.match(digest).hasMatch()) {
            qWarning() << "Trusted CA without a valid SHA-256 fingerprint. Skipping! Line was:"
                       << line;
            continue;
        }
        // Only the digest is trimmed on its own. A space between the name and the '|' stays in the
        // name, which isIssuedByTrustedCa() compares exactly. Columns after the second are
        // ignored.
        cas.append({ columns[0], QByteArray::fromHex(digest.toLatin1()) });
    }
    return cas;
}

bool SecureNetworkAccessManager::isIssuedByTrustedCa(const QList<QSslCertificate> &chain) const
{
    // The chain as the server sent it, cut where a certificate does not name
    // the next as its issuer, then completed with the issuer of its last
    // certificate from the CAs the handshake verified it against.
    QList<QSslCertificate> path;
    for (const QSslCertificate &certificate : chain) {
        if (!path.isEmpty() && !names(path.last(), certificate))
            break;
        path.append(certificate);
    }
    // A self-signed certificate is its own issuer, so nothing can follow it. For a server that
    // sends its own certificate and an intermediate, the path gets the root as its third entry. At
    // most one CA is added, the first whose name and key identifier fit.
    if (!path.isEmpty() && !path.last().isSelfSigned()) {
        for (const QSslCertificate &ca : m_caCertificates) {
            if (names(path.last(), ca)) {
                path.append(ca);
                break;
            }
        }
    }
    // A name alone trusts nothing: the listed CA is the certificate with
    // that digest.
    for (const QSslCertificate &certificate : qAsConst(path)) {
        const QByteArray digest = certificate.digest(QCryptographicHash::Sha256);
        for (const TrustedCa &ca : m_trustedCas) {
            // Both the digest and the name must match the same entry. contains() looks for a whole
            // common name in the list, not for part of one, so "Example" does not match "Example
            // CA".
            if (ca.fingerprint == digest
                && certificate.subjectInfo(QSslCertificate::CommonName).contains(ca.name))
                return true;
        }
    }
    return false;
}

QString SecureNetworkAccessManager::protocolName(QSsl::SslProtocol protocol)
{
    switch (protocol) {
    case QSsl::TlsV1_0:
        return QStringLiteral("QSsl::TlsV1_0");
    case QSsl::TlsV1_2:
        return QStringLiteral("QSsl::TlsV1_2");
    case QSsl::TlsV1_0OrLater:
        return QStringLiteral("QSsl::TlsV1_0OrLater");
    case QSsl::TlsV1_2OrLater:
        return QStringLiteral("QSsl::TlsV1_2OrLater");
    case QSsl::TlsV1_3:
        return QStringLiteral("QSsl::TlsV1_3");
    case QSsl::TlsV1_3OrLater:
        return QStringLiteral("QSsl::TlsV1_3OrLater");
    // Protocols without a case of their own are shown by their enum number, so the log line still
    // tells them apart.
    default:
        return "QSsl::SslProtocol(" + QString::number(int(protocol)) + ")";
    }
}

// Only logs. Since ignoreSslErrors() is not called, Qt fails the request after this signal, and
// onEncrypted() does not get to decide on that connection.
void SecureNetworkAccessManager::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    qWarning() << "ssl error for url" << reply->url();
    for (const QSslError &error : errors) {
        const QSslCertificate certificate = error.certificate();
        qWarning().noquote() << "Certificate for" << alternativeNames(certificate)
                             << "with subject display name" << certificate.subjectDisplayName()
                             << "issued by" << certificate.issuerDisplayName() << "expiring at"
                             << textDate(certificate.expiryDate())
                             << "has ssl error:" << error.errorString();
    }
}

void SecureNetworkAccessManager::onEncrypted(QNetworkReply *httpReply)
{
    // Comes first so that a changed pin or CA list already applies to the connection being judged.
    reloadTrustDataIfChanged();
    const QSslConfiguration session = httpReply->sslConfiguration();
    const QSslCertificate peer = session.peerCertificate();
    qDebug().noquote() << "Encrypted connection established for" << httpReply->url().toString()
                       << "using" << protocolName(session.sessionProtocol()) << "with"
                       << session.sessionCipher().name();
    qDebug().noquote() << "Peer certificate for" << alternativeNames(peer) << "issued by"
                       << peer.issuerDisplayName() << "expires at" << textDate(peer.expiryDate());

    // Must precede the certificate checks: a marked request may reach a server whose certificate
    // is neither pinned nor issued by a listed CA, because its body has to carry a valid
    // signature.
    if (isContentSignatureRequired(httpReply->request())) {
        qDebug("Peer certificate verification against trusted certificates is disabled for "
               "this request.");
        return;
    }
    // Tested before both ways of being accepted, so a self-signed certificate is refused even if
    // it is among the pinned ones.
    if (peer.isSelfSigned()) {
        qWarning("Peer certificate is self signed. Aborting connection!");
        httpReply->abort();
        return;
    }
    if (isIssuedByTrustedCa(session.peerCertificateChain())) {
        qDebug("Peer certificate is trusted as it is issued by an explicitly trusted CA.");
        return;
    }
    // Compares the whole certificate, so a renewed one for the same host needs its own entry in
    // the file unless a listed CA issued it.
    if (m_trustedCertificates.contains(peer)) {
        qDebug("Peer certificate is trusted.");
        return;
    }
    qWarning("Peer certificate is not trusted. Aborting connection!");
    // The reply then finishes with an error, which ReplyHandler reports as failure(). Qt emits
    // encrypted() before it sends the request's data, so the refused server does not receive it.
    httpReply->abort();
}

bool SecureNetworkAccessManager::authenticateResponseBody(
    QNetworkReply *reply, const QByteArray &body)
{
    qDebug() << "Authenticating response body of request to" << reply->url();
    const auto reject = [](const QString &reason) {
        qWarning().noquote() << "Authenticating response body failed: " + reason;
        return false;
    };
    // The public key belongs to the manager, and only this class runs the check after the
    // handshake. A reply from a plain QNetworkAccessManager has had neither and is rejected.
    const auto *manager = qobject_cast<const SecureNetworkAccessManager *>(reply->manager());
    if (!manager)
        return reject(QStringLiteral(
            "The request must be executed through an instance of SecureNetworkAccessManager"));
    const QSslCipher cipher = reply->sslConfiguration().sessionCipher();
    // The session cipher is null when the reply did not come over TLS, as with a plain http URL.
    if (cipher.isNull())
        return reject("Request must use an encrypted TLS connection! But this connection is using "
            + cipher.name());
    // A signature that is present is checked even for unmarked requests, and a bad one rejects the
    // body although the server's certificate was accepted. It covers the body alone, not the
    // status, the URL or other headers.
    if (reply->hasRawHeader(signatureHeader)) {
        const QByteArray signature = reply->rawHeader(signatureHeader);
        if (signature.isEmpty())
            return reject(QStringLiteral("Signature header is empty!"));
        // The length must be exactly 88 bytes; a value of 87 or 89 is turned away before
        // verifySignature() is called.
        if (signature.size() != signatureLength)
            return reject(
                "Signature header value length invalid: " + QString::number(signature.size()));
        if (!verifySignature(manager->m_publicKey, signature, body))
            return reject(QStringLiteral("Signature is invalid!"));
        qDebug("Authenticating response body through content signature: Response body is valid.");
        return true;
    }
    if (isContentSignatureRequired(reply->request()))
        return reject(
            QStringLiteral("Signature verification is required, but signature header is missing!"));
    // Reached only by an unmarked request without a signature header, whose connection had to pass
    // the certificate checks in onEncrypted().
    qDebug("Request was authenticated by the SecureNetworkAccessManager");
    return true;
}
