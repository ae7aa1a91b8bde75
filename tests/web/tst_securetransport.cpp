/*
 * Runs real TLS requests through SecureNetworkAccessManager against a local provider and checks
 * both the client's outcome and what the provider received. A test writes its trust files with
 * trust(), builds a manager on the same directory, sets faults, and hands the reply to
 * TransportLab::run(). The received requests tell a connection dropped before anything was sent
 * from an answer rejected afterwards. Lab, provider and transport are shared by all tests, so
 * init() clears the faults before every row.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TransportLab.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::ProviderRequest;
using kelvoran::test::TransportLab;

namespace {

const QString path = QStringLiteral("/cgi-bin/whatismylocation.pl");

} // namespace

// The process's TLS policy, the manager's own check after the handshake and
// its body check, against the provider lab's real TLS endpoints.
class TestSecureTransport : public QObject {
    Q_OBJECT

private slots:
    // Builds from the bottom up: the provider gets the lab, and the transport gets both. When a
    // check fails here, Qt Test runs none of the test functions.
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        m_transport = std::make_unique<TransportLab>(*m_lab, *m_provider);
    }

    // Takes down in reverse order, since the later objects were constructed from the earlier ones.
    // Qt Test calls this even after a failed initTestCase(), when some pointers are still null;
    // reset() accepts that.
    void cleanupTestCase()
    {
        m_transport.reset();
        m_provider.reset();
        m_lab.reset();
    }

    void init()
    {
        // Called before each data row, not just once per function, so a fault set by one row does
        // not reach the next, even if that row stopped at a failed check.
        if (m_provider)
            QVERIFY(m_provider->clearFaults());
    }

    // The last two columns together show which stage decided. "sslHandShakeFailure" comes from TLS
    // itself, "failure" without a request from the manager's check after the handshake, and
    // "failure" with a request from the check of the answer.
    void handshakeAndCheck_data()
    {
        QTest::addColumn<QString>("certificate"); // what the web host presents
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("cas"); // "trusted-ca-certs.pem"
        QTest::addColumn<QStringList>("listed"); // "trusted-ca-certs.csv"
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("requested");

        const QStringList lab { "lab" };
        const QStringList none;
        QTest::newRow("leaf of a listed CA") << "lab" << none << lab << lab << ""
                                             << "success" << true;
        // The CA file has to supply the root the server leaves out, and the check after the
        // handshake has to find that root in the list.
        QTest::newRow("intermediate sent, unsent root listed")
            << "intermediate" << none << lab << lab << ""
            << "success" << true;
        // Nothing is listed here: a pinned leaf is enough by itself.
        QTest::newRow("pinned leaf") << "lab" << lab << lab << none << ""
                                     << "success" << true;
        // The CA file only gets the connection through the handshake. Without a listing or a pin
        // the manager drops it before the request is sent.
        QTest::newRow("trusted by TLS, neither listed nor pinned")
            << "lab" << none << lab << none << ""
            << "failure" << false;
        // Being in the CA file lets the certificate past TLS, so the refusal comes from the
        // manager's own check, and the pin does not override it.
        QTest::newRow("self-signed, pinned and in the CA file")
            << "self-signed" << QStringList { "self-signed" } << QStringList { "self-signed" }
            << lab << ""
            << "failure" << false;
        // Both CAs are in the CA file, so TLS accepts either. The listed name matches but the
        // fingerprint does not; the next row changes only the listed fingerprint and succeeds.
        QTest::newRow("CA of the listed name, another key")
            << "other-ca" << none << QStringList { "lab", "other-ca" } << lab << ""
            << "failure" << false;
        QTest::newRow("that CA listed by its own fingerprint")
            << "other-ca" << none << QStringList { "lab", "other-ca" } << QStringList { "other-ca" }
            << ""
            << "success" << true;
        QTest::newRow("CA not in the CA file") << "other-ca" << none << lab << lab << ""
                                               << "sslHandShakeFailure" << false;
        // Pinning and listing do not help against a wrong host name: TLS refuses before the
        // manager's check gets a say.
        QTest::newRow("wrong host name") << "wrong-name" << lab << lab << lab << ""
                                         << "sslHandShakeFailure" << false;
        // Everything about the certificate is in order; only the protocol version stops this one,
        // as the default minimum lies above TLS 1.2.
        QTest::newRow("TLS 1.2 only") << "lab" << lab << lab << lab << "tls12Only"
                                      << "sslHandShakeFailure" << false;
        QTest::newRow("own minimum TLS 1.2") << "lab" << none << lab << lab << "tls12Only,ownTls12"
                                             << "success" << true;
        // The lowered minimum concerns the protocol only. With the list empty and no pin, the
        // connection is still dropped before the request.
        QTest::newRow("own minimum TLS 1.2, still checked after the handshake")
            << "lab" << none << lab << none << "tls12Only,ownTls12"
            << "failure" << false;
        // A required signature takes the place of the server check: the request goes out to a
        // server neither listed nor pinned, and the signed body makes it a success.
        QTest::newRow("signature required, neither listed nor pinned")
            << "lab" << none << lab << none << "signature"
            << "success" << true;
        // The other side of that exchange: the request has been sent, but without a signature the
        // answer is rejected.
        QTest::newRow("signature required and missing")
            << "lab" << none << lab << none << "signature,missing"
            << "failure" << true;
        // No handshake takes place, so nothing stops the request from going out; the body check
        // then rejects the answer because the connection was not encrypted.
        QTest::newRow("plain HTTP") << "lab" << lab << lab << lab << "plain"
                                    << "failure" << true;
    }

    void handshakeAndCheck()
    {
        QFETCH(QString, certificate);
        QFETCH(QStringList, pinned);
        QFETCH(QStringList, cas);
        QFETCH(QStringList, listed);
        QFETCH(QString, variant);
        QFETCH(QString, outcome);
        QFETCH(bool, requested);
        // "tls12Only,ownTls12" becomes two entries, and contains() below compares whole entries,
        // so one variant cannot match part of another's name.
        const QStringList variants = variant.split(',', Qt::SkipEmptyParts);
        // Written before the manager exists, so that it starts with this row's files;
        // trustReloadsWithoutARestart() covers later changes. A new manager per row also brings no
        // open connection along.
        m_transport->trust(pinned, cas, listed);
        SecureNetworkAccessManager manager(
            m_transport->configDirectory(), TransportLab::publicKey());

        // Certificate, protocol version and encryption are settled before a path is known, so they
        // are faults of the listener. The missing signature concerns one answer and is set on the
        // path.
        ProviderFault listener;
        listener.certificate = certificate;
        listener.tls12Only = variants.contains("tls12Only");
        listener.plain = variants.contains("plain");
        QVERIFY(m_provider->setFault(ProviderLab::webListener(), listener));
        if (variants.contains("missing")) {
            ProviderFault missing;
            missing.signature = "missing";
            QVERIFY(m_provider->setFault(path, missing));
        }
        // The plain variant addresses the same host and port, since the listener itself has been
        // switched to HTTP; without the explicit port the client would try 80.
        QString url = ProviderLab::url(path);
        if (variants.contains("plain"))
            url = "http://" + NetworkLab::webHost() + ":" + QString::number(ProviderLab::webPort())
                + path;
        QNetworkRequest request = TransportLab::request(url);
        if (variants.contains("signature"))
            SecureNetworkAccessManager::requireContentSignature(request);
        if (variants.contains("ownTls12")) {
            // sslConfiguration() returns a copy, so the change has no effect until it is set back.
            // It applies to this request alone and leaves the process's default as it is.
            QSslConfiguration configuration = request.sslConfiguration();
            configuration.setProtocol(QSsl::TlsV1_2OrLater);
            request.setSslConfiguration(configuration);
        }

        // The provider keeps requests from earlier rows, so the check below looks at the
        // difference.
        const int before = m_provider->requests(path).size();
        LogCapture log(LogCapture::Forwarding::On);
        const TransportLab::Result result = TransportLab::run(manager.get(request));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.outcomes, 1);
        QVERIFY(m_provider->setFault(ProviderLab::webListener(), {}));
        // Has to come before the count. For a row that expects no request, a number read while one
        // could still arrive would prove nothing.
        QVERIFY(m_transport->settle());
        QCOMPARE(m_provider->requests(path).size(), before + (requested ? 1 : 0));
        // Makes sure the row really ran over the version it is about: 1.2 where the server offers
        // nothing newer, 1.3 for the other encrypted requests.
        if (requested && variants.contains("tls12Only"))
            QCOMPARE(m_provider->requests(path).last().tlsVersion, QString("TLSv1.2"));
        if (requested && !variants.contains("tls12Only") && !variants.contains("plain"))
            QCOMPARE(m_provider->requests(path).last().tlsVersion, QString("TLSv1.3"));
        // contains() on a list of lines compares whole lines, so this one really ends after "using
        // ": there is no protocol to name.
        if (variants.contains("plain"))
            QVERIFY(log.lines(QtWarningMsg)
                        .contains("Authenticating response body failed: Request must use an "
                                  "encrypted TLS connection! But this connection is using "));
    }

    // What the body check makes of each signature the fake can send.
    void bodyCheck_data()
    {
        QTest::addColumn<QString>("signature"); // ProviderFault::signature
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("line");

        QTest::newRow("88 valid characters, required")
            << "" << true << true
            << "Authenticating response body through content signature: Response body is valid.";
        // A signature that is present is verified even when nobody asked for one, hence the same
        // log line as above.
        QTest::newRow("valid, not required")
            << "" << false << true
            << "Authenticating response body through content signature: Response body is valid.";
        // Not required, and still refused: a malformed header is worse than none, which passes in
        // the last row.
        QTest::newRow("87 characters") << "wrong-length" << false << false
                                       << "Authenticating response body failed: Signature header "
                                          "value length invalid: 87";
        QTest::newRow("89 characters") << "too-long" << true << false
                                       << "Authenticating response body failed: Signature header "
                                          "value length invalid: 89";
        QTest::newRow("empty") << "empty" << true << false
                               << "Authenticating response body failed: Signature header is empty!";
        // The server is pinned in all rows of this table, and that does not excuse a wrong
        // signature, whether or not one was required.
        QTest::newRow("one body byte changed, pinned endpoint")
            << "invalid" << false << false
            << "Authenticating response body failed: Signature is invalid!";
        QTest::newRow("one body byte changed, required")
            << "invalid" << true << false
            << "Authenticating response body failed: Signature is invalid!";
        QTest::newRow("required and missing")
            << "missing" << true << false
            << "Authenticating response body failed: Signature verification is required, but "
               "signature header is missing!";
        // Without a signature the answer rests on the connection check alone, which the log line
        // says.
        QTest::newRow("missing, not required")
            << "missing" << false << true
            << "Request was authenticated by the SecureNetworkAccessManager";
    }

    void bodyCheck()
    {
        QFETCH(QString, signature);
        QFETCH(bool, required);
        QFETCH(bool, accepted);
        QFETCH(QString, line);
        // The server passes by every route, so the outcome of a row depends on the signature
        // alone.
        m_transport->trust({ "lab" }, { "lab" }, { "lab" });
        SecureNetworkAccessManager manager(
            m_transport->configDirectory(), TransportLab::publicKey());
        ProviderFault fault;
        fault.signature = signature;
        QVERIFY(m_provider->setFault(path, fault));
        QNetworkRequest request = TransportLab::request(ProviderLab::url(path));
        if (required)
            SecureNetworkAccessManager::requireContentSignature(request);
        LogCapture log;
        const TransportLab::Result result = TransportLab::run(manager.get(request));
        QCOMPARE(result.outcome, QString(accepted ? "success" : "failure"));
        QVERIFY2(log.lines().contains(line), qPrintable(log.text()));
        // An accepted body must also arrive intact, here as a JSON object. A rejected one must
        // leave the line about the aborted connection besides its own reason.
        if (accepted)
            QVERIFY(QJsonDocument::fromJson(result.body).isObject());
        else
            QVERIFY(log.lines(QtWarningMsg)
                        .contains("The response body could not be authenticated. Aborting "
                                  "connection!"));
        // A length other than 88 is refused before any verification.
        if (signature == "wrong-length" || signature == "too-long")
            QVERIFY(!log.text().contains("Signature is invalid"));
    }

    // Qt keeps a connection alive for the next request to the same host and
    // port, and the check after the handshake runs once per connection: an
    // account query after a signed update request on one host must still
    // meet a server it trusts, before it sends its body.
    void checkHoldsAfterASignedRequest_data()
    {
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<bool>("sent");

        QTest::newRow("pinned") << QStringList { "lab" } << true;
        QTest::newRow("trusted by TLS, neither listed nor pinned") << QStringList() << false;
    }

    void checkHoldsAfterASignedRequest()
    {
        QFETCH(QStringList, pinned);
        QFETCH(bool, sent);
        // The list stays empty, so the pin is the only difference between the two rows.
        m_transport->trust(pinned, { "lab" }, {});
        SecureNetworkAccessManager manager(
            m_transport->configDirectory(), TransportLab::publicKey());
        QNetworkRequest update = TransportLab::request(ProviderLab::url("/Config/default.txt"));
        SecureNetworkAccessManager::requireContentSignature(update);
        // Succeeds in both rows, because the required signature stands in for the server check. It
        // can leave an open connection behind that was never approved for requests without that
        // requirement.
        QCOMPARE(TransportLab::run(manager.get(update)).outcome, QString("success"));

        const QString account = QStringLiteral("/queryuser.php");
        const int before = m_provider->requests(account).size();
        QNetworkRequest query = TransportLab::request(ProviderLab::url(account));
        query.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        const QByteArray body = "username=lab-user&password=secret&key=0";
        // The connection cache is deliberately not cleared before this call: reuse of the first
        // connection is the case under test.
        const TransportLab::Result result = TransportLab::run(manager.post(query, body));
        // Looks only for "failure". When the query is sent, the fake's answer to it is not judged
        // here; what counts is the request it received.
        QCOMPARE(result.outcome == "failure", !sent);
        QVERIFY(m_transport->settle());
        const QList<ProviderRequest> seen = m_provider->requests(account);
        // Without a pin the provider must not have seen the request at all, so the user name and
        // password never left the client. With one, the body has to arrive unchanged.
        QCOMPARE(seen.size(), before + (sent ? 1 : 0));
        if (sent)
            QCOMPARE(seen.last().body, body);
    }

    // The body check belongs to the manager that made the reply.
    void replyOfAnotherManagerIsRejected()
    {
        // The server passes every check, so only the kind of manager can cause the rejection.
        m_transport->trust({ "lab" }, { "lab" }, { "lab" });
        SecureNetworkAccessManager secure(
            m_transport->configDirectory(), TransportLab::publicKey());
        QNetworkAccessManager other;
        QNetworkReply *reply = other.get(TransportLab::request(ProviderLab::url(path)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(kelvoran::test::scaled(15000)));
        // Rules out that a failed transfer, and not the foreign manager, explains the rejection
        // below.
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        LogCapture log;
        QVERIFY(!SecureNetworkAccessManager::authenticateResponseBody(reply, reply->readAll()));
        QVERIFY(log.lines(QtWarningMsg)
                    .contains("Authenticating response body failed: The request must be executed "
                              "through an instance of SecureNetworkAccessManager"));
        // No handler takes over this reply, so the test has to delete it.
        delete reply;
    }

    // New trust files apply without a restart: pinned certificates to the
    // next encrypted connection's check, CA certificates from the handshake
    // after it.
    void trustReloadsWithoutARestart()
    {
        m_transport->trust({}, { "lab" }, {});
        SecureNetworkAccessManager manager(
            m_transport->configDirectory(), TransportLab::publicKey());
        // Clearing the cache forces a new handshake on each call. On a kept connection neither new
        // pins nor new CAs would be looked at.
        const auto fetch = [&manager](const QString &url) {
            manager.clearConnectionCache();
            return TransportLab::run(manager.get(TransportLab::request(url))).outcome;
        };
        QCOMPARE(fetch(ProviderLab::url(path)), QString("failure"));
        // Same manager, new files: the pin already counts in the check of the very next
        // connection.
        m_transport->trust({ "lab" }, { "lab" }, {});
        QCOMPARE(fetch(ProviderLab::url(path)), QString("success"));

        ProviderFault other;
        other.certificate = "other-ca";
        QVERIFY(m_provider->setFault(ProviderLab::webListener(), other));
        QCOMPARE(fetch(ProviderLab::url(path)), QString("sslHandShakeFailure"));
        m_transport->trust({ "lab" }, { "lab", "other-ca" }, { "other-ca" });
        // A refused handshake reloads nothing: the next encrypted connection does.
        QCOMPARE(fetch(ProviderLab::url(path)), QString("sslHandShakeFailure"));
        // The certificate fault is set on the web listener only, so this server still gets through
        // its handshake, and that connection loads the new CA file. The web host, refused just
        // before, is then accepted without any further change to the files.
        const QString server = NetworkLab::serverAddresses()[0];
        QCOMPARE(fetch(ProviderLab::apiUrl(server, "/api/v1/whatismyip")), QString("success"));
        QCOMPARE(fetch(ProviderLab::url(path)), QString("success"));
    }

private:
    // The declaration order matters if cleanupTestCase() did not run: members are destroyed last
    // to first, so the transport goes before the provider and the lab it was built from.
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
    std::unique_ptr<TransportLab> m_transport;
};

KELVORAN_ROOT_TEST_MAIN(TestSecureTransport)

#include "tst_securetransport.moc"
