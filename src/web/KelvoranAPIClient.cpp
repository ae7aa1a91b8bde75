/*
 * Posts the stored credentials to the API address and spreads the JSON reply over the backend
 * settings, the dedicated IP list and a logo file. Requests are asynchronous: each gets a
 * ReplyHandler whose signals lead to the parsing, retry or refusal slots. A reply is checked for
 * completeness before its parts are stored, and the logo then follows as a second request with its
 * own attempt counter. The outcome reaches the rest of the program through signals, not return
 * values.
 */
#include "web/KelvoranAPIClient.h"

#include "base/AtomicFileWriter.h"
#include "serverlist/DedicatedIp.h"
#include "serverlist/KelvoranApiException.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"
#include "web/ClientConstants.h"
#include "web/ReplyHandler.h"
#include "web/VpnCredentials.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

const QString errorKey = QStringLiteral("error");
const QString logoKey = QStringLiteral("logo");
const QString tokenKey = QStringLiteral("security-token");
const QString ipsKey = QStringLiteral("ips");
const QString dueDateKey = QStringLiteral("nextduedate");
// Counts the first request too: one query makes at most six requests, five of them retries. The
// configuration and the logo are counted separately.
constexpr int maximumAttempts = 6;
constexpr qint64 maximumReplyBytes = 1000000;
constexpr qint64 maximumLogoBytes = 10000000;

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// application/x-www-form-urlencoded: a raw "&", "=" or "+" in a user name
// would change the fields the service reads.
QByteArray formValue(const QByteArray &value)
{
    // Spaces are exempted from percent-encoding and then become "+", while a real "+" is already
    // "%2B" by that time: "a b+c" gives "a+b%2Bc". Replacing before encoding would turn the new
    // "+" signs into "%2B".
    return value.toPercentEncoding(" ").replace(' ', '+');
}

QString keyNames(const QJsonObject &object)
{
    return object.keys().join(QStringLiteral(", "));
}

// What makes a reply unusable, or empty when every part is there; nothing is
// stored from an incomplete reply.
QString missingPart(const QJsonObject &reply)
{
    // The checks cover type, not content: an empty logo or token text passes. The due date needs
    // only to be present, whatever its type.
    if (!reply.value(logoKey).isString())
        return QStringLiteral("no logo text");
    if (!reply.value(tokenKey).isString())
        return QStringLiteral("no security token text");
    if (!reply.value(ipsKey).isArray())
        return QStringLiteral("no list of dedicated IPs");
    if (!reply.contains(dueDateKey))
        return QStringLiteral("no next due date");
    return QString();
}

QNetworkRequest requestTo(const QString &url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

// The reply's record with the stored site's WireGuard key when the reply
// names none, so that refreshing a site does not drop its key.
DedicatedIp withStoredKey(const DedicatedIp &record, const KelvoranServerSite &stored)
{
    // The key in the reply wins. Otherwise only the key comes from the stored site; every other
    // value, the WireGuard port included, is the new record's.
    if (!record.wireGuardPrivateKey().isEmpty() || !stored.hasWireGuardKeyData())
        return record;
    return DedicatedIp(record.ip(), record.port(), record.protocol(), record.server(),
        record.type(), record.openVpn(), record.openConnect(), record.wireGuard(),
        record.wireGuardPort(), stored.wireGuardKeyData());
}

} // namespace

KelvoranAPIClient::KelvoranAPIClient(const QString &apiUrl, QNetworkAccessManager *manager,
    const QString &programName, const QString &programVersion)
    : m_apiUrl(apiUrl),
      m_manager(manager),
      m_programName(programName),
      m_programVersion(programVersion)
{
}

KelvoranAPIClient::~KelvoranAPIClient()
{
    // A QPointer turns null when its handler is deleted, so handlers that are already gone are
    // skipped and the remaining ones aborted.
    for (const QPointer<ReplyHandler> &handler : qAsConst(m_handlers)) {
        if (handler)
            handler->abort();
    }
}

ReplyHandler *KelvoranAPIClient::track(ReplyHandler *handler)
{
    // Drops the entries of deleted handlers before adding the new one, so the list does not keep
    // growing with every retry.
    m_handlers.removeAll(nullptr);
    m_handlers.append(handler);
    return handler;
}

void KelvoranAPIClient::queryConfiguration()
{
    m_configurationAttempt = 1;
    getConfiguration();
}

// When the stored date has not expired, this returns without a request and without emitting a
// signal, so a caller must not wait for one.
void KelvoranAPIClient::queryConfigurationIfDue()
{
    if (!BackendSettings().isConfigDownloadDateExpired()) {
        qDebug("User has latest config");
        return;
    }
    m_configurationAttempt = 1;
    getConfiguration();
}

// Builds the form from credentials read afresh on each call, so a retry picks up a changed login.
// The password is sent as its MD5 in hexadecimal, and "key" is the MD5 of user name, salt and that
// digest joined in this order. The key is computed over the raw user name; form encoding comes
// afterwards and must not enter the hash. If either credential is empty, the body is empty, and
// the request is still posted.
QByteArray KelvoranAPIClient::requestBody() const
{
    const QString username = storedVpnUsername();
    const QString password = storedVpnPassword();
    if (username.isEmpty() || password.isEmpty())
        return QByteArray();
    const QByteArray user = username.toUtf8();
    const QByteArray passwordDigest = md5Hex(password.toUtf8());
    const QByteArray key = md5Hex(user + ClientConstants::accountSalt().toUtf8() + passwordDigest);
    return "username=" + formValue(user) + "&password=" + formValue(passwordDigest)
        + "&key=" + formValue(key);
}

void KelvoranAPIClient::getConfiguration()
{
    qDebug("KelvoranAPIClient/GetConfiguration");
    QNetworkRequest request = requestTo(m_apiUrl);
    request.setRawHeader("X-PROGRAM-NAME", m_programName.toUtf8());
    request.setRawHeader("X-PROGRAM-VERSION", m_programVersion.toUtf8());
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Refusals go to their own slot and are not retried, whereas a failed TLS handshake is treated
    // like any other failure.
    auto *handler = track(new ReplyHandler(m_manager->post(request, requestBody()),
        QStringLiteral("KelvoranAPIClient/CheckConfiguration"), m_timeoutMs, maximumReplyBytes));
    connect(handler, &ReplyHandler::failure, this, &KelvoranAPIClient::onConfigurationFailure);
    connect(handler, &ReplyHandler::sslHandShakeFailure, this,
        &KelvoranAPIClient::onConfigurationFailure);
    connect(handler, &ReplyHandler::unauthorized, this, &KelvoranAPIClient::onUnauthorized);
    connect(handler, &ReplyHandler::success, this, &KelvoranAPIClient::parseConfigurationResponse);
}

void KelvoranAPIClient::onConfigurationFailure()
{
    qDebug("KelvoranAPIClient: configuration download failed");
    // The next request goes out at once, without a delay. The counter starts at 1, so the sixth
    // failure finds 6 and reports the error instead.
    if (m_configurationAttempt < maximumAttempts) {
        ++m_configurationAttempt;
        getConfiguration();
        return;
    }
    emit configurationNotDownloaded(QStringLiteral("Configuration download failed"));
}

void KelvoranAPIClient::onUnauthorized()
{
    qDebug("KelvoranAPIClient: unAuthorized");
    // The empty text distinguishes a refusal by the server's status from an error member in the
    // reply, which carries a message.
    emit authFailed(QString());
}

void KelvoranAPIClient::parseConfigurationResponse(const QByteArray &response)
{
    m_configurationAttempt = 1;
    const QJsonDocument document = QJsonDocument::fromJson(response);
    const QJsonObject reply = document.object();
    qDebug("KelvoranAPIReplyHandler parsing response...");
    // Tested before completeness, because an error reply that lacks the other members would
    // otherwise be reported as a parse failure rather than as wrong credentials.
    if (reply.contains(errorKey)) {
        qDebug().noquote() << "KelvoranAPIClient error getting the configuration "
                              "from the server: "
                + reply.value(errorKey).toVariant().toString();
        emit authFailed(QStringLiteral("Credentials are incorrect!"));
        return;
    }
    // Text that is not a JSON object yields an empty object above, so it has no error member and
    // is caught here. The warning lists only member names, which keeps the token's value out of
    // the log.
    const QString missing = document.isObject() ? missingPart(reply) : QStringLiteral("no object");
    if (!missing.isEmpty()) {
        qWarning().noquote() << "Configuration reply incomplete, " + missing
                + ". Keys: " + keyNames(reply);
        emit configurationNotDownloaded(QStringLiteral("Configuration parse failed"));
        return;
    }
    // Announces a usable reply before anything is stored; newUserConfigurationDownloaded follows
    // once the settings are written. The logo may still be downloading then and has its own
    // signal.
    emit configurationReceived();
    updateWhiteLabelLogo(reply);
    updateSecurityToken(reply);
    updateDedicatedIps(reply);
    updateNextDueDate(reply);
    // Set only after the other parts are stored, so a rejected reply leaves the previous download
    // date in place.
    BackendSettings().setConfigDownloadDate(QDateTime::currentDateTime());
    emit newUserConfigurationDownloaded();
}

void KelvoranAPIClient::updateWhiteLabelLogo(const QJsonObject &reply)
{
    m_logoUrl = reply.value(logoKey).toString();
    m_logoAttempt = 1;
    downloadWhiteLabelLogo();
}

void KelvoranAPIClient::updateSecurityToken(const QJsonObject &reply)
{
    BackendSettings().setSecurityToken(reply.value(tokenKey).toString());
}

// Returns one record per IP address, in order of first appearance: entries for A, B and A give two
// records, the first merged from both A entries. An entry that throws KelvoranApiException is
// logged and skipped, and the rest still count.
QList<DedicatedIp> KelvoranAPIClient::parseDedicatedIps(const QJsonArray &entries)
{
    QList<DedicatedIp> records;
    for (const QJsonValue &entry : entries) {
        try {
            const DedicatedIp record = parseDedicatedIp(entry.toObject());
            const auto held = std::find_if(records.begin(), records.end(),
                [&](const DedicatedIp &other) { return other.ip() == record.ip(); });
            if (held == records.end()) {
                records.append(record);
            } else {
                qDebug("DedicatedIP already present in the list - merge them");
                *held = mergeDedicatedIps(*held, record);
            }
        } catch (const KelvoranApiException &exception) {
            qWarning().noquote()
                << "Warning, dedicated server could not be parsed properly. Error: "
                    + exception.message();
        }
    }
    return records;
}

// Merges the reply into the stored sites by IP address and writes the list back once. Stored sites
// that the reply does not mention stay in the list.
void KelvoranAPIClient::updateDedicatedIps(const QJsonObject &reply)
{
    const QList<DedicatedIp> records = parseDedicatedIps(reply.value(ipsKey).toArray());
    BackendSettings settings;
    QList<KelvoranServerSite> sites = dedicatedIps(settings);
    for (const DedicatedIp &record : records) {
        const auto stored = std::find_if(sites.begin(), sites.end(),
            [&](const KelvoranServerSite &site) { return site.dedicatedIp() == record.ip(); });
        if (stored == sites.end()) {
            sites.append(dedicatedIpToServerSiteWithLabel(record));
        } else {
            // Country code and city are kept from the stored site, as is its WireGuard key if the
            // record has none.
            qDebug("DedicatedIP already present in the list - port, protocol and "
                   "dedicatedip will "
                   "be refreshed");
            *stored = dedicatedIpToServerSite(
                withStoredKey(record, *stored), stored->countryCode(), stored->city());
        }
    }
    setDedicatedIps(settings, sites);
}

void KelvoranAPIClient::updateNextDueDate(const QJsonObject &reply)
{
    // Text in another format, or a value that is not text, gives an invalid QDate, which is passed
    // on as it is.
    BackendSettings().setNextDueDate(
        QDate::fromString(reply.value(dueDateKey).toString(), QStringLiteral("yyyy-MM-dd")));
}

void KelvoranAPIClient::downloadWhiteLabelLogo()
{
    // An empty address passes the completeness check and means no logo request; a logo file saved
    // earlier is not touched.
    if (m_logoUrl.isEmpty())
        return;
    qDebug("KelvoranAPIClient/DownloadWhiteLabelLogo");
    auto *handler = track(new ReplyHandler(m_manager->get(requestTo(m_logoUrl)),
        QStringLiteral("KelvoranAPIClient/DownloadWhiteLabelLogo"), m_timeoutMs, maximumLogoBytes));
    // The loop needs all three signals to have the same signature. Unlike the configuration query,
    // a refusal here is retried like a failure.
    for (auto signal :
        { &ReplyHandler::failure, &ReplyHandler::unauthorized, &ReplyHandler::sslHandShakeFailure })
        connect(handler, signal, this, &KelvoranAPIClient::onWhiteLabelLogoFailure);
    connect(handler, &ReplyHandler::success, this, &KelvoranAPIClient::saveWhiteLabelLogo);
}

void KelvoranAPIClient::onWhiteLabelLogoFailure()
{
    qDebug("KelvoranAPIClient: configuration download failed");
    // Giving up emits no signal; the configuration itself is already stored and does not depend on
    // the logo.
    if (m_logoAttempt >= maximumAttempts)
        return;
    ++m_logoAttempt;
    downloadWhiteLabelLogo();
}

void KelvoranAPIClient::saveWhiteLabelLogo(const QByteArray &response)
{
    m_logoAttempt = 1;
    const QFileInfo file = whiteLabelLogoFile();
    AtomicFileWriter writer(file.absoluteFilePath(), 0644);
    // An empty file name means there is no configuration directory, so the writer is never asked
    // to write.
    const AtomicFileWriter::Result result
        = file.fileName().isEmpty() ? AtomicFileWriter::Result::NotWritten : writer.write(response);
    // NotSynced is accepted as saved along with Written; any other result ends without the refresh
    // signal.
    if (result != AtomicFileWriter::Result::Written
        && result != AtomicFileWriter::Result::NotSynced) {
        qWarning("Warning: logo file was not writeable. New logo could not be saved");
        qDebug().noquote() << writer.errorString();
        return;
    }
    qDebug().noquote() << "Logo image saved in " + file.absoluteFilePath();
    emit logoImageRefreshed();
}

QFileInfo whiteLabelLogoFile()
{
    const std::optional<QDir> directory = BackendSettings().userConfigDir();
    // The default QFileInfo has an empty file name, which saveWhiteLabelLogo tests for.
    if (!directory)
        return QFileInfo();
    return QFileInfo(directory->absolutePath() + QStringLiteral("/WhiteLabelLogo.png"));
}
