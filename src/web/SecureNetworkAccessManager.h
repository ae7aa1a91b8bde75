#pragma once

#include "web/SignedChecksums.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSsl>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class QNetworkReply;

// The one network manager of the process. It holds every TLS connection to
// TLS 1.3 or later and to the system CAs plus the provider's, accepts a
// server after the handshake only when its certificate is pinned or its
// verified chain passes through a CA listed with its fingerprint, and checks
// response bodies: TLS is mandatory and a present "X-Content-Signature-2" must
// be the Ed25519 signature of the body (required for marked requests, which
// skip the certificate check instead and so never share a connection with
// other requests). The trust comes from three files of the configuration
// directory that SignedChecksums vouches for.
//
// A request may set its own TLS configuration, such as a minimum of TLS 1.2
// for the VPN servers' API; it starts from the process default, so it keeps
// the CA list and the check after the handshake.
class SecureNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT

public:
    // A CA of "trusted-ca-certs.csv": its common name and the SHA-256 of its
    // certificate.
    struct TrustedCa {
        QString name;
        QByteArray fingerprint;
    };

    // The configuration directory of the settings and the build's key unless
    // given.
    explicit SecureNetworkAccessManager(QObject *parent = nullptr);
    SecureNetworkAccessManager(
        const QDir &configDirectory, const QByteArray &publicKey, QObject *parent = nullptr);
    ~SecureNetworkAccessManager() override;

    static bool authenticateResponseBody(QNetworkReply *reply, const QByteArray &body);
    static void requireContentSignature(QNetworkRequest &request);
    static bool isContentSignatureRequired(const QNetworkRequest &request);

    // Lines "name|fingerprint" (colon-separated hex, any case); a line
    // without a valid fingerprint is skipped with a warning.
    static QList<TrustedCa> parseTrustedCas(const QByteArray &text);
    static QString protocolName(QSsl::SslProtocol protocol);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
        QIODevice *outgoingData = nullptr) override;

private slots:
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void onEncrypted(QNetworkReply *httpReply);

private:
    void loadTrustData();
    void reloadTrustDataIfChanged();
    bool isIssuedByTrustedCa(const QList<QSslCertificate> &chain) const;

    QByteArray m_publicKey;
    SignedChecksums m_signedChecksums;
    QList<QSslCertificate> m_trustedCertificates;
    QList<TrustedCa> m_trustedCas;
    // The CAs the TLS layer verifies against, which complete a chain the
    // server sent without its root.
    QList<QSslCertificate> m_caCertificates;
};
