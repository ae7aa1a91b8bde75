/*
 * Writes signed trust files into the lab's configuration directory, runs single requests to their
 * end, and tells when the provider's fakes have recorded what was sent. TrustedWebLab sets these
 * up in a fixed order: network lab, provider fakes, trust files, and last a manager given that
 * directory and the lab's public key. A step that is not up ends the construction, so a manager
 * exists only when the whole chain does. TransportLab keeps references to both labs, which
 * therefore have to outlive it.
 */
#pragma once

#include "ConfigDirectory.h"
#include "TestTime.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderBundle.h"
#include "lab/ProviderLab.h"
#include "lab/provider/ProviderTestKeys.h"
#include "web/ReplyHandler.h"
#include "web/SecureNetworkAccessManager.h"

#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>
#include <memory>

namespace kelvoran::test {

// What the web tests share: the trust files written from certificate kinds,
// one request through a manager and a handler, and a way to know every
// request a fake was sent has been recorded.
class TransportLab {
public:
    using Host = ProviderCertificates::Host;

    TransportLab(NetworkLab &lab, ProviderLab &provider) : m_lab(lab), m_provider(provider) { }

    static QByteArray publicKey() { return QByteArray::fromBase64(providerkeys::signingPublicKey); }

    QString certificateFile(const QString &kind) const
    {
        const ProviderCertificates &certificates = m_provider.certificates();
        if (kind == "lab")
            return certificates.caCertificate();
        if (kind == "other-ca")
            return certificates.otherCa();
        // Any kind not named above falls through to the leaf certificates, and always to the web
        // host's.
        if (kind == "intermediate")
            return certificates.intermediateCa();
        return certificates.leaf(kind, Host::Web);
    }

    // Pinned leaves (of both hosts for "lab"), CA certificates and listed CAs
    // (their fingerprints under the lab CA's name), signed; the list newer
    // than any before.
    void trust(const QStringList &pinned, const QStringList &cas, const QStringList &listed)
    {
        QByteArray pem;
        for (const QString &kind : pinned) {
            pem += read(m_provider.certificates().leaf(kind, Host::Web));
            if (kind == "lab")
                pem += read(m_provider.certificates().leaf(kind, Host::Api));
        }
        QByteArray caPem;
        for (const QString &kind : cas)
            caPem += read(certificateFile(kind));
        QByteArray csv;
        // The name is the same in each row and only the fingerprint follows the kind: listing
        // "other-ca" gives a row with the lab CA's name and the other CA's fingerprint.
        for (const QString &kind : listed)
            csv += "Kelvoran Lab CA|"
                + ProviderCertificates::fingerprint(certificateFile(kind)).toLatin1() + "\n";
        ConfigDirectory &directory = m_lab.configDirectory();
        const QMap<QString, QByteArray> files { { "trusted-tls-certs.pem", pem },
            { "trusted-ca-certs.pem", caPem }, { "trusted-ca-certs.csv", csv } };
        for (auto file = files.begin(); file != files.end(); ++file)
            directory.write(file.key(), file.value());
        // The checksums come from the same map that was just written and the signature covers the
        // checksum list, so a change to one of the three files needs both made anew.
        const QByteArray list = ProviderBundle::checksums(files);
        directory.write("checksums.sha256", list);
        directory.write("checksums.sha256.signature",
            ProviderBundle::sign(m_provider.settings().signingSeed, list) + "\n");
        // Steps from the previous stamp and not from the clock, so calls in quick succession still
        // get distinct, rising times: 12:00:00, then 12:00:02, then 12:00:04.
        m_stamp = m_stamp.isValid() ? m_stamp.addSecs(2) : QDateTime::currentDateTime();
        for (const char *name : { "checksums.sha256", "checksums.sha256.signature" }) {
            QFile file(directory.filePath(name));
            // ReadWrite opens the file without truncating it, so only its time changes;
            // setFileTime() needs the file open.
            if (!file.open(QIODevice::ReadWrite)
                || !file.setFileTime(m_stamp, QFileDevice::FileModificationTime))
                qFatal("cannot date %s", name);
        }
    }

    QDir configDirectory() { return QDir(m_lab.configDirectory().path()); }

    struct Result {
        QString outcome; // "success", "failure", "sslHandShakeFailure", "unauthorized", "none"
        QByteArray body;
        // Counts the signals, so a handler reporting twice shows: success followed by failure
        // leaves "failure" in outcome and 2 here.
        int outcomes = 0;
    };

    // Runs one request to its end: the handler's outcome and its deletion.
    static Result run(QNetworkReply *reply, int timeoutMs = 30000, qint64 maximum = 0)
    {
        Result result;
        // The guarded pointer turns null when the handler is deleted, which is how the loop below
        // sees the end of the request.
        QPointer<ReplyHandler> handler(
            new ReplyHandler(reply, "TransportLab/Request", timeoutMs, maximum));
        QObject::connect(handler, &ReplyHandler::success, [&](const QByteArray &body) {
            result.outcome = "success";
            result.body = body;
            ++result.outcomes;
        });
        for (auto [signal, name] : { std::make_pair(&ReplyHandler::failure, "failure"),
                 std::make_pair(&ReplyHandler::sslHandShakeFailure, "sslHandShakeFailure"),
                 std::make_pair(&ReplyHandler::unauthorized, "unauthorized") }) {
            // The name is copied into the lambda, because the loop variable is gone by the time
            // the signal comes.
            QObject::connect(handler, signal, [&result, name = QString(name)] {
                result.outcome = name;
                ++result.outcomes;
            });
        }
        QPointer<QNetworkReply> guarded(reply);
        for (int waited = 0; (handler || guarded) && waited < kelvoran::test::scaled(60000);
             waited += 50)
            QTest::qWait(kelvoran::test::scaled(50));
        // Replaces even a "success" already noted, so a handler or reply left alive can't pass for
        // a finished request.
        if (handler || guarded)
            result.outcome = "not deleted";
        if (result.outcome.isEmpty())
            result.outcome = "none";
        return result;
    }

    static QNetworkRequest request(const QString &url)
    {
        QNetworkRequest request { QUrl(url) };
        // A reply served from a cache would never reach the fake, and the tests count what the
        // fake recorded.
        request.setAttribute(
            QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        return request;
    }

    // Sends a request of its own over a fresh, normal connection and waits
    // until the fake recorded it: whatever was sent before has been recorded.
    bool settle()
    {
        const QString path = "/logo.png";
        // Counted before sending, so the wait at the end is for one request more than this,
        // whatever earlier calls left on record.
        const int before = m_provider.requests(path).size();
        QSslSocket socket;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        configuration.setCaCertificates(QSslCertificate::fromPath(m_lab.caCertificate()));
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(NetworkLab::webHost(), quint16(ProviderLab::webPort()));
        if (!socket.waitForEncrypted(kelvoran::test::scaled(10000))) {
            qWarning() << "settle:" << socket.errorString() << socket.sslHandshakeErrors();
            return false;
        }
        socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + NetworkLab::webHost().toUtf8()
            + "\r\nConnection: close\r\n\r\n");
        // Without a running event loop the socket's buffer is sent by this wait; only then can the
        // fake's record be awaited.
        return socket.waitForBytesWritten(kelvoran::test::scaled(10000))
            && m_provider.waitForRequests(path, before + 1);
    }

private:
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        // A file that can't be opened reads as empty, so a missing certificate shortens the trust
        // file instead of stopping the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    NetworkLab &m_lab;
    ProviderLab &m_provider;
    // Invalid until the first trust(), which is how that call knows to start from the current
    // time.
    QDateTime m_stamp;
};

// Where the clients' tests start: the lab, the provider's fakes and a manager
// that trusts the lab's own certificates. Check isUp() before anything else.
class TrustedWebLab {
public:
    explicit TrustedWebLab(const ProviderSettings &settings = ProviderSettings::testValues())
    {
        if (!m_lab.isUp())
            return;
        m_provider = std::make_unique<ProviderLab>(m_lab, settings);
        if (!m_provider->isUp())
            return;
        m_transport = std::make_unique<TransportLab>(m_lab, *m_provider);
        // The trust files are written before the manager is built on their directory. Pinning
        // "lab" covers the web and the API host.
        m_transport->trust({ "lab" }, { "lab" }, { "lab" });
        m_manager = std::make_unique<SecureNetworkAccessManager>(
            m_transport->configDirectory(), TransportLab::publicKey());
    }

    bool isUp() const { return m_manager != nullptr; }
    // The provider exists whenever the lab is up, so it is only dereferenced then.
    QString failure() const { return m_lab.isUp() ? m_provider->failure() : m_lab.failure(); }

    NetworkLab &lab() { return m_lab; }
    // This and transport() dereference pointers that stay null when the construction stopped
    // early, hence the need for isUp() first.
    ProviderLab &provider() { return *m_provider; }
    TransportLab &transport() { return *m_transport; }
    SecureNetworkAccessManager *manager() { return m_manager.get(); }

private:
    // Members are destroyed in reverse order: the manager first and the network lab last, after
    // the objects that refer to it. Keep this order.
    NetworkLab m_lab;
    std::unique_ptr<ProviderLab> m_provider;
    std::unique_ptr<TransportLab> m_transport;
    std::unique_ptr<SecureNetworkAccessManager> m_manager;
};

} // namespace kelvoran::test
