/*
 * Sends hand-written HTTP requests to the provider's fake web host and server API and checks the
 * answers, their signatures and what the fakes recorded. request() and the form helpers compose
 * the bytes, fetch() passes them through openssl and sorts the output into an Exchange, and the
 * tests judge that. One NetworkLab and a ProviderLab built on it serve the whole class, so the
 * provider has to end first. Faults stay set until they are cleared, which init() does before each
 * row. The last test drops the shared provider, so no test that needs it may follow.
 */
#include "ConfigDirectory.h"
#include "LocalWireGuardLink.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "ToolRun.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

using kelvoran::test::LocalWireGuardLink;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderBundle;
using kelvoran::test::ProviderCertificates;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::ProviderRequest;
using kelvoran::test::runTool;
using kelvoran::test::toolOutput;

namespace {

// One exchange as openssl s_client saw it from the client namespace.
struct Exchange {
    // True when the body is as long as Content-Length says. An answer without that header counts
    // as answered with an empty body.
    bool answered = false;
    // Stays 0 when no status line arrived.
    int status = 0;
    // The status line and the headers with the carriage returns taken out, so that lines end in a
    // plain newline.
    QByteArray head;
    QByteArray body;
    QByteArray session; // s_client's own report
    // Covers the whole run of openssl, handshake and close included, so it serves as a lower bound
    // for delays but not as an exact time.
    qint64 milliseconds = 0;

    // Gives the first header of that name, in upper or lower case. For "Content-Length: 12" the
    // name has 14 characters, so the value starts after the 15th and is trimmed to "12". A missing
    // header and an empty one both give an empty value; hasHeader() tells them apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ":"))
                return line.mid(name.size() + 1).trimmed();
        }
        return QByteArray();
    }
    bool hasHeader(const QByteArray &name) const
    {
        // The newline in front ties the match to the start of a line, so a name inside another
        // header's value does not count.
        return head.toLower().contains("\n" + name.toLower() + ":");
    }
};

QString webConnect()
{
    return ProviderLab::webListener();
}

QStringList webVerification()
{
    // The first option sends the name in the handshake, the second checks it against the
    // certificate. s_client does not check names by itself, so without the second a certificate
    // for another host would pass.
    return { "-servername", NetworkLab::webHost(), "-verify_hostname", NetworkLab::webHost() };
}

QStringList apiVerification(const QString &server)
{
    // A server is reached by its address, so its certificate has to carry that address instead of
    // a name.
    return { "-verify_ip", server };
}

// Sends request (with "Connection: close") and reads to the end; the peer's
// chain must verify against caFile unless verify is false.
Exchange fetch(const QString &connect, const QByteArray &request, const QString &caFile,
    const QStringList &options, int milliseconds = 30000)
{
    QProcess openssl;
    // s_client reports the session on stderr and prints the answer on stdout. Merged, they form
    // one text that is split further down where the HTTP answer begins.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    // -verify_return_error ends the handshake when the chain does not verify, so a bad certificate
    // shows as no answer. -brief prints the protocol and verification lines the tests look for.
    // -ign_eof keeps s_client reading after its input has closed; without it the run could end
    // before the answer arrives.
    openssl.start("openssl",
        QStringList { "s_client", "-connect", connect, "-CAfile", caFile, "-verify_return_error",
            "-brief", "-ign_eof" }
            + options);
    // QProcess holds the bytes until the program has started and closes the channel only after
    // they are written, so there is no need to wait for the start.
    openssl.write(request);
    openssl.closeWriteChannel();
    // A peer that never answers ends here. The output so far is still read, so the caller gets an
    // unanswered exchange rather than an error.
    if (!openssl.waitForFinished(kelvoran::test::scaled(milliseconds))) {
        openssl.kill();
        openssl.waitForFinished(kelvoran::test::scaled(30000));
    }
    Exchange exchange;
    exchange.milliseconds = clock.elapsed();
    const QByteArray output = openssl.readAll();
    const int start = output.indexOf("HTTP/1.1 ");
    // No status line means a refused connection, a failed handshake or a silent peer. The whole
    // output goes into session, where the tests find openssl's message.
    if (start < 0) {
        exchange.session = output;
        return exchange;
    }
    exchange.session = output.left(start);
    const int end = output.indexOf("\r\n\r\n", start);
    exchange.head = output.mid(start, end - start).replace("\r", "");
    const int length = exchange.header("Content-Length").toInt();
    // Cutting at Content-Length drops whatever openssl prints after the body. If 100 bytes were
    // announced and 60 came, the body holds 60 and answered stays false.
    exchange.body = output.mid(end + 4, length);
    // "HTTP/1.1 " is 9 characters long, and the three digits of the status follow it.
    exchange.status = exchange.head.mid(9, 3).toInt();
    exchange.answered = exchange.body.size() == length;
    return exchange;
}

QByteArray request(const QByteArray &method, const QString &path, const QByteArray &body = {},
    const QList<QByteArray> &headers = {}, const QByteArray &host = NetworkLab::webHost().toUtf8())
{
    // The path goes in as it is, so callers have to percent-encode it themselves. The host
    // defaults to the web host; requests to a server's API pass the server's address.
    QByteArray text = method + " " + path.toUtf8() + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    if (method == "POST")
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // "Connection: close" makes the peer end the connection after its answer, which is what ends
    // fetch()'s wait before the time limit.
    return text + "Connection: close\r\n\r\n" + body;
}

QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QByteArray accountForm(const QString &user, const QString &password, const QString &salt)
{
    // The password travels as the hex MD5 digest, and the key is the MD5 of user, salt and that
    // digest joined together. A wrong password therefore still gets a matching key, while another
    // salt breaks the key alone; the account rows use both cases.
    const QByteArray digest = md5(password.toUtf8());
    return "username=" + user.toUtf8() + "&password=" + digest
        + "&key=" + md5(user.toUtf8() + salt.toUtf8() + digest);
}

QByteArray basic(const QString &user, const QString &password)
{
    return "Authorization: Basic " + (user + ":" + password).toUtf8().toBase64();
}

// openssl's own verdict on an Ed25519 signature (standard base64) of data.
bool opensslVerifies(
    const QString &publicKeyFile, const QByteArray &data, const QByteArray &signature)
{
    // pkeyutl reads the data and the signature from files, which go away with the directory on
    // return. A false result can mean a bad signature or a run that failed.
    QTemporaryDir directory;
    QFile dataFile(directory.filePath("data"));
    QFile signatureFile(directory.filePath("signature"));
    if (!dataFile.open(QIODevice::WriteOnly) || !signatureFile.open(QIODevice::WriteOnly))
        return false;
    dataFile.write(data);
    // The signature travels as base64, but openssl wants the raw bytes.
    signatureFile.write(QByteArray::fromBase64(signature));
    // Closing writes out what QFile still buffers; openssl would otherwise read incomplete files.
    dataFile.close();
    signatureFile.close();
    return runTool("openssl",
               { "pkeyutl", "-verify", "-pubin", "-inkey", publicKeyFile, "-rawin", "-in",
                   dataFile.fileName(), "-sigfile", signatureFile.fileName() })
        == 0;
}

} // namespace

// Lets these types be used as columns of test data.
Q_DECLARE_METATYPE(ProviderFault)
Q_DECLARE_METATYPE(ProviderBundle::Damage)

// The provider lab proves itself with tools independent of the client:
// openssl s_client for every endpoint and its chain, openssl pkeyutl for
// every signature, unzip for the bundle, wg for the registered peers.
class TestProviderLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        // The provider is built on the running lab and keeps to it, so the lab has to be up first.
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
    }

    void cleanupTestCase()
    {
        // In reverse order of construction: the provider was built on the lab.
        m_provider.reset();
        m_lab.reset();
    }

    void init()
    {
        // The pointer is empty once the last test has dropped the shared provider.
        if (m_provider)
            QVERIFY(m_provider->clearFaults());
    }

    // Each endpoint answers over TLS 1.3 with the lab's chain, checks what
    // the real service checks, and signs what it answers.
    void endpointsAnswerOverTls13_data()
    {
        const auto &settings = m_provider->settings();
        const QString server = NetworkLab::serverAddresses()[0];
        // The version request is authorized by the SHA-256 of the system's name followed by the
        // key, in hex. The name is the one in the request's path.
        const QByteArray checksum = QCryptographicHash::hash(
            "Linux" + settings.checksumKey.toUtf8(), QCryptographicHash::Sha256)
                                        .toHex();
        const QByteArray token = settings.account.value("security-token").toString().toUtf8();
        const QByteArray dedicated = NetworkLab::serverAddresses()[1].toUtf8();
        QTest::addColumn<QString>("server"); // empty: the web host
        QTest::addColumn<QByteArray>("request");
        // The status and the content are checked separately, because some refusals come with
        // status 200 and an error in the body.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("version") << QString()
                                 << request("GET",
                                        "/lifecycle/versions/current/Linux?flavor=targz/amd64", {},
                                        { "X-CHECKSUM: " + checksum })
                                 << 200 << QByteArray("\"current-version\":\"v99.0.0\"");
        // The last digit is replaced and the length stays 64, so the value itself is refused and
        // not its form.
        QTest::newRow("version with a wrong checksum")
            << QString()
            << request("GET", "/lifecycle/versions/current/Linux", {},
                   { "X-CHECKSUM: " + checksum.left(63) + "0" })
            << 401 << QByteArray();
        // Only the last field of the index is looked for here; the bundle test takes the whole
        // line apart.
        QTest::newRow("index") << QString() << request("GET", "/Config/default.txt") << 200
                               << ("*" + ProviderLab::url("/config.zip").toUtf8());
        QTest::newRow("index of the test environment")
            << QString() << request("GET", "/test/Config/default.txt") << 200
            << ("*" + ProviderLab::url("/config.zip").toUtf8());
        QTest::newRow("archive") << QString() << request("GET", "/config.zip") << 200
                                 << QByteArray("PK\x03\x04");
        QTest::newRow("account") << QString()
                                 << request("POST", "/queryuser.php",
                                        accountForm(
                                            settings.user, settings.password, settings.accountSalt))
                                 << 200 << ("\"security-token\":\"" + token + "\"");
        // The key matches the wrong password, so the request passes the key check and is turned
        // down as a login: status 200 with an error in the body. The next row fails the key check
        // itself and gets 401.
        QTest::newRow("account, wrong password with its right key")
            << QString()
            << request("POST", "/queryuser.php",
                   accountForm(settings.user, "wrong", settings.accountSalt))
            << 200 << QByteArray("\"error\"");
        QTest::newRow("account, key with another salt")
            << QString()
            << request("POST", "/queryuser.php",
                   accountForm(settings.user, settings.password, "0123456789abcdef"))
            << 401 << QByteArray();
        QTest::newRow("logo") << QString() << request("GET", "/logo.png") << 200
                              << QByteArray("\x89PNG");
        QTest::newRow("public IP") << QString() << request("GET", "/cgi-bin/whatismyip.pl") << 200
                                   << NetworkLab::clientAddress().toUtf8();
        QTest::newRow("location") << QString() << request("GET", "/cgi-bin/whatismylocation.pl")
                                  << 200 << QByteArray("\"country_code3\":\"USA\"");
        QTest::newRow("announcements")
            << QString()
            << request("POST", "/announceapi.php",
                   "kvver=v1.0.0&osver=debian-12&key=" + settings.announcementKey.toUtf8())
            << 200 << QByteArray("\"btext\":\"Lab banner\"");
        QTest::newRow("announcements with another key")
            << QString()
            << request("POST", "/announceapi.php", "kvver=v1.0.0&osver=debian-12&key=00") << 401
            << QByteArray();
        // The token from the account data opens the key service. The row after this one puts an
        // "x" in front of the same token and has to get 401.
        QTest::newRow("key service")
            << QString()
            << request("POST", "/wgapi.php",
                   "username=" + settings.user.toUtf8() + "&ip=" + dedicated + "&token=" + token)
            << 200 << QByteArray("\"wireguard-privatekey\":\"6JCh4KL970mF");
        QTest::newRow("key service with another token")
            << QString()
            << request("POST", "/wgapi.php",
                   "username=" + settings.user.toUtf8() + "&ip=" + dedicated + "&token=x" + token)
            << 401 << QByteArray();
        // Rows with a server go to that server's API listener, and their Host header carries its
        // address.
        QTest::newRow("server's public IP")
            << server << request("GET", "/api/v1/whatismyip", {}, {}, server.toUtf8()) << 200
            << NetworkLab::clientAddress().toUtf8();
        QTest::newRow("setup with another password")
            << server
            << request("GET", "/api/v1/setup?public-key=x", {},
                   { basic(settings.user, settings.password + "x") }, server.toUtf8())
            << 401 << QByteArray();
        // A key the server does not know is no HTTP error: the answer has status 200 and says so
        // in its JSON. %3D is the "=" that ends a base64 key.
        QTest::newRow("re-authentication of an unknown peer")
            << server
            << request("GET",
                   "/api/v1/reauth?public-key=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA%3D", {},
                   { basic(settings.user, settings.password) }, server.toUtf8())
            << 200 << QByteArray("\"Error\":true");
        QTest::newRow("unknown path")
            << QString() << request("GET", "/nothing") << 404 << QByteArray();
    }

    void endpointsAnswerOverTls13()
    {
        QFETCH(QString, server);
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, content);
        // The empty server column selects the web host and a check by name, any other value the
        // server's API and a check by address. Both offer TLS 1.3 alone, so a listener without it
        // would give no answer.
        const Exchange exchange = server.isEmpty()
            ? fetch(webConnect(), request, caFile(), webVerification() + QStringList { "-tls1_3" })
            : fetch(ProviderLab::apiListener(server), request, caFile(),
                apiVerification(server) + QStringList { "-tls1_3" });
        QVERIFY2(exchange.answered, exchange.session.constData());
        QVERIFY2(
            exchange.session.contains("Protocol version: TLSv1.3"), exchange.session.constData());
        QVERIFY2(exchange.session.contains("Verification: OK"), exchange.session.constData());
        QCOMPARE(exchange.status, status);
        // An empty content column matches any body, so those rows rest on the status and the
        // signature.
        QVERIFY2(exchange.body.contains(content), exchange.body.constData());
        const QByteArray signature = exchange.header("X-Content-Signature-2");
        // An Ed25519 signature has 64 bytes, which make 88 characters of base64. It is demanded of
        // the 401 and 404 answers as well.
        QCOMPARE(signature.size(), 88);
        QVERIFY(opensslVerifies(m_provider->signingPublicKeyFile(), exchange.body, signature));
    }

    // Both lab resolvers answer the web host's name and its subdomains; the
    // gateway of the WireGuard link is the VPN resolver too.
    void resolversAnswerTheWebHost_data()
    {
        QTest::addColumn<QString>("resolver");
        QTest::addColumn<QString>("name");

        const QString api = "api." + NetworkLab::webHost();
        // Three resolvers with two names each make six rows.
        for (const QString &resolver : { NetworkLab::ispResolver(), NetworkLab::vpnResolver("udp"),
                 NetworkLab::wireGuardGateway() }) {
            QTest::addRow("%s", qPrintable(resolver)) << resolver << NetworkLab::webHost();
            QTest::addRow("%s, subdomain", qPrintable(resolver)) << resolver << api;
        }
    }

    void resolversAnswerTheWebHost()
    {
        QFETCH(QString, resolver);
        QFETCH(QString, name);
        QString answer;
        NamespaceSandbox::run("/usr/bin/python3",
            { "-c", QString::fromUtf8(NetworkLab::tools()), "query", name, resolver }, &answer);
        // The whole output is compared, so a second address in the answer would fail too.
        QCOMPARE(answer.trimmed(), NetworkLab::webAddress());
    }

    // Through either OpenVPN tunnel the web host sees the tunnel address.
    void webHostAnswersThroughOpenVpn_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("UDP") << "udp";
        QTest::newRow("TCP") << "tcp";
    }

    void webHostAnswersThroughOpenVpn()
    {
        QFETCH(QString, protocol);
        QTemporaryDir directory;
        QFile credentials(directory.filePath("credentials"));
        QVERIFY(credentials.open(QIODevice::WriteOnly));
        // --auth-user-pass reads the user from the first line of the file and the password from
        // the second.
        credentials.write((NetworkLab::user() + "\n" + NetworkLab::password() + "\n").toUtf8());
        credentials.close();
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        // The fixed device name lets the routes below name the tunnel. As no pushed routes are
        // installed, only the web host's address is led through it.
        client.start("/usr/sbin/openvpn",
            { "--cd", m_lab->configDirectory().path(), "--config",
                NetworkLab::openVpnConfig(protocol), "--auth-user-pass", credentials.fileName(),
                "--route-noexec", "--dev", "tun-provider", "--cipher", "AES-256-GCM", "--auth",
                "SHA512", "--tls-crypt", "ta.key", "--verb", "3" });
        // Declared after the credentials' directory and so run before that is removed: the client
        // has ended by the time its file goes.
        const auto stop = qScopeGuard([&] {
            client.terminate();
            if (!client.waitForFinished(kelvoran::test::scaled(5000))) {
                client.kill();
                client.waitForFinished(kelvoran::test::scaled(5000));
            }
        });
        QByteArray log;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (log += client.readAll()).contains("Initialization Sequence Completed"),
            log.constData(), 20000);
        QCOMPARE(NamespaceSandbox::run(
                     "ip", { "route", "add", NetworkLab::webAddress(), "dev", "tun-provider" }),
            0);
        const Exchange through = fetch(
            webConnect(), request("GET", "/cgi-bin/whatismyip.pl"), caFile(), webVerification());
        // The route goes before the answer is judged, as a failing check would return and skip it.
        NamespaceSandbox::run(
            "ip", { "route", "del", NetworkLab::webAddress(), "dev", "tun-provider" });
        const QString subnet = protocol == "udp" ? "198.51.100.128/26" : "198.51.100.192/26";
        QVERIFY2(QHostAddress(QString::fromUtf8(through.body))
                     .isInSubnet(QHostAddress::parseSubnet(subnet)),
            through.body.constData());
    }

    // A POST is recorded with its exact bytes, its source, listener, TLS
    // version and headers, in order with the other requests.
    void requestsAreRecordedExactly()
    {
        // The lengths are given because the second part begins with a zero byte, at which a plain
        // string would end. Its 9 bytes take in the literal's closing zero, so the body has 15 + 9
        // = 24 bytes, with line ends and bytes that are not valid UTF-8 among them.
        QByteArray body("name=a&b=%2B+\r\n", 15);
        body += QByteArray("\0\x01\xff\xfe end", 9);
        // Earlier tests may have posted to this path, so the new request is found by counting on
        // from here.
        const int before = m_provider->requests("/queryuser.php").size();
        // TLS 1.2 is forced so that the recorded version has to come from this connection; most
        // other requests here would negotiate 1.3.
        const Exchange exchange = fetch(webConnect(),
            request("POST", "/queryuser.php?x=1", body, { "X-PROGRAM-NAME: KelvoranDesktop" }),
            caFile(), webVerification() + QStringList { "-tls1_2" });
        QVERIFY2(exchange.answered, exchange.session.constData());
        // The record is waited for, as it may reach the test later than the client gets its
        // answer.
        QVERIFY(m_provider->waitForRequests("/queryuser.php", before + 1));
        const ProviderRequest recorded = m_provider->requests("/queryuser.php").last();
        QCOMPARE(recorded.body, body);
        QCOMPARE(recorded.method, QString("POST"));
        QCOMPARE(recorded.query, QString("x=1"));
        QCOMPARE(recorded.source, NetworkLab::clientAddress());
        QCOMPARE(recorded.listener, ProviderLab::webListener());
        QCOMPARE(recorded.tlsVersion, QString("TLSv1.2"));
        // Sent in capitals and looked up in small letters: the case of a header's name must not
        // matter.
        QCOMPARE(recorded.header("x-program-name"), QByteArray("KelvoranDesktop"));
        QVERIFY(qAbs(recorded.time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QVERIFY(m_provider->requests().last().time >= m_provider->requests().first().time);
    }

    // Every switch changes the next answer while the fake runs, and clearing
    // it restores the normal answer.
    void faultSwitches_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<ProviderFault>("fault");
        // A short instruction that faultSwitches() takes apart: a word for the kind of check, then
        // mostly a value, as in "status 500" or "late 1500".
        QTest::addColumn<QString>("expected");

        const QString location = "/cgi-bin/whatismylocation.pl";
        // One object serves all the rows, since adding it to a row copies it. It is reset between
        // kinds so that each row sets a single switch; the status and signature rows just
        // overwrite the value before.
        ProviderFault fault;
        fault.status = 500;
        QTest::newRow("status 500") << location << fault << "status 500";
        fault.status = 401;
        QTest::newRow("status 401") << location << fault << "status 401";
        fault.status = 302;
        QTest::newRow("redirect") << location << fault << "redirect";
        fault = {};
        fault.signature = "missing";
        // Size -1 stands for a header that is absent, size 0 for one that is there but empty.
        QTest::newRow("signature missing") << location << fault << "signature size -1";
        fault.signature = "empty";
        QTest::newRow("signature empty") << location << fault << "signature size 0";
        fault.signature = "wrong-length";
        QTest::newRow("signature of 87 characters") << location << fault << "signature size 87";
        fault.signature = "too-long";
        QTest::newRow("signature of 89 characters") << location << fault << "signature size 89";
        fault.signature = "invalid";
        QTest::newRow("signature invalid") << location << fault << "signature invalid";
        fault = {};
        fault.notJson = true;
        QTest::newRow("not JSON") << location << fault << "not JSON";
        fault = {};
        fault.omit = QStringList { "country_code3" };
        QTest::newRow("key left out") << location << fault << "without country_code3";
        // A dot leads into an inner object: this leaves out "bid" within "banner".
        fault.omit = QStringList { "banner.bid" };
        QTest::newRow("inner key left out") << "/announceapi.php" << fault << "without banner.bid";
        fault = {};
        fault.emptyBody = true;
        QTest::newRow("empty body") << location << fault << "empty body";
        fault = {};
        fault.body = "[{\"latitude\":1}]";
        QTest::newRow("body of its own") << location << fault << "body [{\"latitude\":1}]";
        fault = {};
        fault.oversize = 6000000;
        QTest::newRow("oversized") << location << fault << "size 6000000";
        fault = {};
        fault.delayMs = 1500;
        QTest::newRow("delay") << location << fault << "late 1500";
        fault = {};
        fault.dripMs = 30;
        QTest::newRow("drip") << location << fault << "drip 30";
        fault = {};
        fault.hang = true;
        QTest::newRow("hang") << location << fault << "no answer";
        fault = {};
        fault.status = 500;
        // "*" sets the fault for all paths; the test then asks for the logo.
        QTest::newRow("every path") << "*" << fault << "status 500";
    }

    void faultSwitches()
    {
        QFETCH(QString, path);
        QFETCH(ProviderFault, fault);
        QFETCH(QString, expected);
        const QString target = path == "*" ? QStringLiteral("/logo.png") : path;
        // The announcements answer only a POST with the right key, so this path gets a form; the
        // others are asked with GET.
        const QByteArray body = target == "/announceapi.php"
            ? "key=" + m_provider->settings().announcementKey.toUtf8()
            : QByteArray();
        const QByteArray text = request(body.isEmpty() ? "GET" : "POST", target, body);
        // Shows that the path answers normally before the fault, and keeps that answer as the
        // measure for the drip row and for the return to normal.
        const Exchange normal = fetch(webConnect(), text, caFile(), webVerification());
        QCOMPARE(normal.status, 200);

        QVERIFY(m_provider->setFault(path, fault));
        const int before = m_provider->requests(target).size();
        // The hanging row is expected to run into the limit, so it gets 3 seconds instead of 30.
        const Exchange faulty = fetch(webConnect(), text, caFile(), webVerification(),
            expected == "no answer" ? 3000 : 30000);
        const QByteArray signature = faulty.header("X-Content-Signature-2");
        const QJsonObject object = QJsonDocument::fromJson(faulty.body).object();
        if (expected == "no answer") {
            QVERIFY(!faulty.answered);
            // The request has to be on record although no answer came, which shows that the fake
            // read it and the connection did not merely fail.
            QVERIFY(m_provider->waitForRequests(target, before + 1));
        } else if (expected.startsWith("status ")) {
            QCOMPARE(faulty.status, expected.mid(7).toInt());
        } else if (expected == "redirect") {
            QCOMPARE(faulty.status, 302);
            QVERIFY(faulty.header("Location").startsWith("https://"));
        } else if (expected.startsWith("signature size ")) {
            // header() gives an empty value in both cases, so a missing header has to be turned
            // into -1 here.
            QCOMPARE(faulty.hasHeader("X-Content-Signature-2") ? signature.size() : -1,
                expected.mid(15).toInt());
        } else if (expected == "signature invalid") {
            QCOMPARE(signature.size(), 88);
            // The length is right, so only the check of the signature itself can tell this one
            // from a good one.
            QVERIFY(!opensslVerifies(m_provider->signingPublicKeyFile(), faulty.body, signature));
        } else if (expected == "not JSON") {
            QVERIFY(QJsonDocument::fromJson(faulty.body).isNull());
        } else if (expected.startsWith("without ")) {
            // "without banner.bid" gives the parts "banner" and "bid", so the key is looked for in
            // the inner object; "without country_code3" has one part and looks at the top.
            const QStringList key = expected.mid(8).split('.');
            const QJsonObject held = key.size() == 1 ? object : object.value(key[0]).toObject();
            // An empty object would lack the key as well, so without this check a missing or
            // broken answer would pass.
            QVERIFY(!held.isEmpty());
            QVERIFY(!held.contains(key.last()));
        } else if (expected.startsWith("body ")) {
            QCOMPARE(faulty.body, expected.mid(5).toUtf8());
        } else if (expected == "empty body") {
            QVERIFY(faulty.answered);
            QVERIFY(faulty.body.isEmpty());
        } else if (expected.startsWith("size ")) {
            QCOMPARE(faulty.body.size(), expected.mid(5).toInt());
            // The large body has to be valid JSON still, so that a reader can turn it down for its
            // size alone.
            QVERIFY(!object.isEmpty());
        } else if (expected.startsWith("late ")) {
            QVERIFY(faulty.milliseconds >= expected.mid(5).toInt());
        } else if (expected.startsWith("drip ")) {
            // A body of n bytes has n - 1 pauses between them: 101 bytes at 30 ms take at least
            // 3000 ms. The content must come through unchanged.
            QVERIFY(faulty.milliseconds >= (normal.body.size() - 1) * expected.mid(5).toInt());
            QCOMPARE(faulty.body, normal.body);
        }
        // openssl pkeyutl takes no empty input; the client's tests check that signature.
        if (faulty.answered && !expected.startsWith("signature") && expected != "empty body") {
            QCOMPARE(signature.size(), 88);
            // The other faults are signed over the changed body, so a client cannot dismiss them
            // on the signature alone.
            QVERIFY(opensslVerifies(m_provider->signingPublicKeyFile(), faulty.body, signature));
        }

        QVERIFY(m_provider->setFault(path, {}));
        // An empty fault clears the switch, and the same request has to bring the same bytes as
        // before.
        QCOMPARE(fetch(webConnect(), text, caFile(), webVerification()).body, normal.body);
    }

    // What a listener presents, which TLS versions it allows, and whether it
    // takes connections at all; each switch for the web host and a server.
    void listenerSwitches_data()
    {
        QTest::addColumn<bool>("web");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("labCaVerifies");
        // A keyword that the test turns into a file and options, not a file name.
        QTest::addColumn<QString>("otherCaFile"); // verifies it instead, when given

        // Four certificates for each of two hosts make eight rows.
        for (const bool web : { true, false }) {
            const char *host = web ? "web host" : "server";
            QTest::addRow("%s: intermediate", host) << web << "intermediate" << true << QString();
            QTest::addRow("%s: other CA of the same name", host)
                << web << "other-ca" << false << "other-ca";
            QTest::addRow("%s: self-signed", host) << web << "self-signed" << false << "self";
            QTest::addRow("%s: wrong name", host) << web << "wrong-name" << false << "wrong";
        }
    }

    void listenerSwitches()
    {
        QFETCH(bool, web);
        QFETCH(QString, certificate);
        QFETCH(bool, labCaVerifies);
        QFETCH(QString, otherCaFile);
        using Host = ProviderCertificates::Host;
        const Host host = web ? Host::Web : Host::Api;
        const QString server = NetworkLab::serverAddresses()[1];
        const QString listener
            = web ? ProviderLab::webListener() : ProviderLab::apiListener(server);
        const QByteArray text = web ? request("GET", "/cgi-bin/whatismyip.pl")
                                    : request("GET", "/api/v1/whatismyip", {}, {}, server.toUtf8());
        const QStringList names = web ? webVerification() : apiVerification(server);
        const ProviderCertificates &certificates = m_provider->certificates();

        ProviderFault fault;
        fault.certificate = certificate;
        QVERIFY(m_provider->setFault(listener, fault));
        // A chain or name that does not verify ends the handshake, so answered tells whether the
        // lab's CA accepted the certificate.
        QCOMPARE(fetch(listener, text, caFile(), names).answered, labCaVerifies);
        if (!otherCaFile.isEmpty()) {
            // The second attempt shows that the certificate was turned down for the intended
            // reason and is otherwise in order. The other CA's chain passes with that CA, and the
            // self-signed one passes with itself as the CA.
            const QString file = otherCaFile == "other-ca" ? certificates.otherCa()
                : otherCaFile == "self"                    ? certificates.leaf(certificate, host)
                                                           : caFile();
            // The wrong name passes once the name is not checked.
            const QStringList options = otherCaFile == "wrong" ? QStringList() : names;
            const Exchange exchange = fetch(listener, text, file, options);
            QVERIFY2(exchange.answered, exchange.session.constData());
        }

        // TLS 1.2 only: a client offering only TLS 1.3 gets no answer.
        fault = {};
        fault.tls12Only = true;
        QVERIFY(m_provider->setFault(listener, fault));
        // Two fetches are needed: the first shows that 1.3 is off, the second that the listener
        // still works with 1.2 and is not simply down.
        QVERIFY(!fetch(listener, text, caFile(), names + QStringList { "-tls1_3" }).answered);
        const Exchange old = fetch(listener, text, caFile(), names + QStringList { "-tls1_2" });
        QVERIFY2(old.session.contains("Protocol version: TLSv1.2"), old.session.constData());

        fault = {};
        fault.refuse = true;
        QVERIFY(m_provider->setFault(listener, fault));
        const Exchange refused = fetch(listener, text, caFile(), names);
        QVERIFY(!refused.answered);
        // The word comes from the system's error for a closed port, so this is told apart from a
        // handshake that failed.
        QVERIFY2(refused.session.contains("refused"), refused.session.constData());

        // Plain HTTP on the same port.
        fault = {};
        fault.plain = true;
        QVERIFY(m_provider->setFault(listener, fault));
        const QString path = web ? "/cgi-bin/whatismyip.pl" : "/api/v1/whatismyip";
        const int before = m_provider->requests(path).size();
        QTcpSocket plain;
        // A listener is written "address:port" and is taken apart at the colon.
        plain.connectToHost(listener.section(':', 0, 0), quint16(listener.section(':', 1).toInt()));
        QVERIFY(plain.waitForConnected(kelvoran::test::scaled(30000)));
        plain.write(text);
        QByteArray answer;
        // Ends when the peer closes the connection or when 5 seconds bring nothing new, so an
        // answer in several pieces is read whole.
        while (plain.waitForReadyRead(kelvoran::test::scaled(5000)))
            answer += plain.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        QVERIFY(m_provider->waitForRequests(path, before + 1));
        // Without TLS the request is recorded with "none" as its version.
        QCOMPARE(m_provider->requests(path).last().tlsVersion, QString("none"));

        QVERIFY(m_provider->setFault(listener, {}));
        // With the switches cleared, a client that offers TLS 1.3 alone must be served again.
        const Exchange normal = fetch(listener, text, caFile(), names + QStringList { "-tls1_3" });
        QVERIFY2(normal.session.contains("Protocol version: TLSv1.3"), normal.session.constData());
    }

    // A large body is written as the client reads it, so a client that
    // leaves early is recorded with how little it was sent.
    void earlyCloseOfAStreamedBody()
    {
        const QString path = "/cgi-bin/whatismylocation.pl";
        ProviderFault fault;
        // 64 << 20 is 67108864 bytes, far more than the connection's buffers should hold, so the
        // fake cannot have sent it all when the client leaves.
        fault.oversize = 64 << 20;
        QVERIFY(m_provider->setFault(path, fault));
        // A socket of its own is used because fetch() reads to the end and this test has to leave
        // midway.
        QSslSocket socket;
        QSslConfiguration configuration = socket.sslConfiguration();
        // Replaces the system's list of CAs for this socket, so that the lab's certificate
        // verifies.
        configuration.setCaCertificates(QSslCertificate::fromPath(caFile()));
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(NetworkLab::webHost(), quint16(ProviderLab::webPort()));
        QVERIFY(socket.waitForEncrypted(kelvoran::test::scaled(30000)));
        socket.write(request("GET", path));
        QVERIFY(socket.waitForReadyRead(kelvoran::test::scaled(30000)));
        // Waits only for the first bytes; abort() then closes at once and drops what has not been
        // read.
        socket.abort();
        QTRY_COMPARE_WITH_TIMEOUT(m_provider->earlyCloses(path).size(), 1, 10000);
        const kelvoran::test::ProviderClose close = m_provider->earlyCloses(path).first();
        QCOMPARE(close.size, qint64(64 << 20));
        // Less than a quarter, that is 16 MiB, may have been sent. A fake that queued the whole
        // body at once would report far more.
        QVERIFY2(close.sent < close.size / 4, qPrintable(QString::number(close.sent)));
        QVERIFY(qAbs(close.time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    }

    // Switches of one kind set on the other, and unknown targets, are refused.
    void misplacedSwitchesAreRefused()
    {
        // Each fault would be accepted on the right kind of target; what is refused is the
        // pairing, an unknown certificate name, or an address with no listener.
        ProviderFault listenerFault;
        listenerFault.certificate = "lab";
        ProviderFault pathFault;
        pathFault.status = 500;
        ProviderFault unknownKind;
        unknownKind.certificate = "none";
        QVERIFY(!m_provider->setFault("/queryuser.php", listenerFault));
        QVERIFY(!m_provider->setFault(ProviderLab::webListener(), pathFault));
        QVERIFY(!m_provider->setFault(ProviderLab::webListener(), unknownKind));
        QVERIFY(!m_provider->setFault("192.0.2.99:443", listenerFault));
        // A refused fault must leave no trace: had the status 500 been taken over, the logo would
        // not come back with 200.
        QCOMPARE(
            fetch(webConnect(), request("GET", "/logo.png"), caFile(), webVerification()).status,
            200);
    }

    // A setup registers the client's key with an address that carries
    // traffic through "vpn" to the web host and the VPN resolver; the same
    // key keeps its address, the dynamic setup moves it, the teardown ends it.
    void setupRegistersAWorkingPeer()
    {
        const QString server = NetworkLab::serverAddresses()[0];
        const auto &settings = m_provider->settings();
        const QString privateKey = toolOutput("wg", { "genkey" });
        // wg pubkey reads the private key from its input and prints the public one.
        const QString publicKey = toolOutput("wg", { "pubkey" }, privateKey.toLatin1() + "\n");
        // Base64 may contain "+", which a query string would turn into a space, so it has to be
        // encoded. "/" and "=" are left as they are.
        const QByteArray query = "?public-key=" + QUrl::toPercentEncoding(publicKey, "/=", "+")
            + "&preferred-port=1443";
        const QList<QByteArray> credentials { basic(settings.user, settings.password) };
        // All the calls send the same key and credentials, so only the path decides what happens
        // to the peer. A failed exchange gives an empty object, on which the comparisons below
        // fail.
        auto call = [&](const QString &path) {
            const Exchange exchange = fetch(ProviderLab::apiListener(server),
                request("GET", path + query, {}, credentials, server.toUtf8()), caFile(),
                apiVerification(server));
            return QJsonDocument::fromJson(exchange.body).object();
        };

        const QJsonObject setup = call("/api/v1/setup");
        // QJsonObject gives its keys in sorted order, so the list is sorted too. A key too many
        // fails as well as one too few.
        QCOMPARE(setup.keys(),
            QStringList({ "client_ipv4", "dns", "routes", "server_ipv4", "server_public_key",
                "vpn_server_address", "vpn_server_port" }));
        const QString address = setup.value("client_ipv4").toString().section('/', 0, 0);
        // The client gets its address with /24, the size of the tunnel's network, while the
        // server's peer entry carries the same address with /32, as only this one belongs to the
        // key.
        QCOMPARE(setup.value("client_ipv4").toString(), address + "/24");
        QCOMPARE(setup.value("server_public_key").toString(), m_provider->wireGuardPublicKey());
        QCOMPARE(setup.value("vpn_server_address").toString(), server);
        QCOMPARE(setup.value("vpn_server_port").toInt(), NetworkLab::wireGuardPort());
        QCOMPARE(setup.value("routes").toString(), QString("0.0.0.0/0"));
        QVERIFY(m_provider->wireGuardPeers().contains(publicKey + " " + address + "/32"));

        // The client's side, by hand, as the reply describes it.
        {
            // The link lives in a block of its own, so that it is gone before the peer is moved
            // and removed below.
            LocalWireGuardLink link("wg-client");
            QTRY_VERIFY(link.exists());
            QTemporaryDir keys;
            QFile keyFile(keys.filePath("key"));
            QVERIFY(keyFile.open(QIODevice::WriteOnly));
            keyFile.write(privateKey.toLatin1());
            // Closed so that the key is on disk before wg reads it; wg takes a private key from a
            // file, not as an argument.
            keyFile.close();
            // "allowed-ips" says what the peer may carry, but wg set adds no routes. What goes
            // into the tunnel is decided by the address given to the link next.
            QCOMPARE(runTool("wg",
                         { "set", "wg-client", "private-key", keyFile.fileName(), "peer",
                             setup.value("server_public_key").toString(), "endpoint",
                             server + ":" + QString::number(NetworkLab::wireGuardPort()),
                             "allowed-ips", "0.0.0.0/0" }),
                0);
            QCOMPARE(
                runTool("ip",
                    { "addr", "add", setup.value("client_ipv4").toString(), "dev", "wg-client" }),
                0);
            // Bringing the link up puts the /24 route of its address into force.
            QCOMPARE(runTool("ip", { "link", "set", "wg-client", "up" }), 0);
            // The web host is inside the handed-out /24: it sees the tunnel address.
            const Exchange through = fetch(webConnect(), request("GET", "/cgi-bin/whatismyip.pl"),
                caFile(), webVerification());
            QCOMPARE(through.body, address.toUtf8());
            QString answer;
            NamespaceSandbox::run("/usr/bin/python3",
                { "-c", QString::fromUtf8(NetworkLab::tools()), "query", NetworkLab::webHost(),
                    setup.value("dns").toArray().at(0).toString() },
                &answer);
            // The resolver asked is the first one named in the reply, so this checks the
            // handed-out value and not just the lab's constant.
            QCOMPARE(answer.trimmed(), NetworkLab::webAddress());
        }

        QCOMPARE(call("/api/v1/reauth").value("status").toString(), QString("authorized"));
        // A second setup with a known key must not use up a new address.
        QCOMPARE(call("/api/v1/setup").value("client_ipv4").toString(), address + "/24");
        const QString moved
            = call("/api/v1/setup-dynamic").value("client_ipv4").toString().section('/', 0, 0);
        QVERIFY(moved != address);
        // The peer entry has to follow the move, or the address just handed out would carry no
        // traffic.
        QVERIFY(m_provider->wireGuardPeers().contains(publicKey + " " + moved + "/32"));
        QCOMPARE(call("/api/v1/teardown").value("status").toString(), QString("removed"));
        // The filter looks for the key alone, so an entry left under either address would be
        // found.
        QVERIFY(m_provider->wireGuardPeers().filter(publicKey).isEmpty());
    }

    // The bundle as served: signed list, signed answers, the MD5 of
    // config.txt, and each damage as an independent reader sees it.
    void bundleIsSignedAndDamagedOnRequest_data()
    {
        QTest::addColumn<ProviderBundle::Damage>("damage");
        // Says whether the index's MD5 fits the archive as served. For the damaged archives it
        // does: the sum is taken from the damaged bytes, so only a look inside finds the fault.
        QTest::addColumn<bool>("md5Matches");
        QTest::addColumn<bool>("archiveTests");
        QTest::addColumn<QString>("listSignature"); // "valid", "invalid", "absent"

        using Damage = ProviderBundle::Damage;
        QTest::newRow("intact") << Damage::None << true << true << "valid";
        QTest::newRow("wrong MD5") << Damage::WrongMd5 << false << true << "valid";
        QTest::newRow("unsigned list") << Damage::UnsignedList << true << true << "absent";
        QTest::newRow("wrongly signed list")
            << Damage::WronglySignedList << true << true << "invalid";
        QTest::newRow("flipped CRC") << Damage::FlippedCrc << true << false << "valid";
        QTest::newRow("truncated entry") << Damage::TruncatedEntry << true << false << "valid";
    }

    void bundleIsSignedAndDamagedOnRequest()
    {
        QFETCH(ProviderBundle::Damage, damage);
        QFETCH(bool, md5Matches);
        QFETCH(bool, archiveTests);
        QFETCH(QString, listSignature);
        // Publishes anew in each row, which also replaces the damage of the row before. 42 is the
        // version the index has to show.
        QVERIFY(m_provider->publish(m_provider->bundle(), 42, damage));

        const Exchange index = fetch(
            webConnect(), request("GET", "/Config/default.txt"), caFile(), webVerification());
        const Exchange archive
            = fetch(webConnect(), request("GET", "/config.zip"), caFile(), webVerification());
        for (const Exchange *exchange : { &index, &archive }) {
            QCOMPARE(exchange->status, 200);
            // Both answers carry a good signature even when the bundle is damaged, so the damage
            // has to be found in the content.
            QVERIFY(opensslVerifies(m_provider->signingPublicKeyFile(), exchange->body,
                exchange->header("X-Content-Signature-2")));
        }
        // The index is one line, "42*<MD5 in hex>*<address of the archive>", so cutting at "*"
        // gives three fields.
        const QList<QByteArray> fields = index.body.trimmed().split('*');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0], QByteArray("42"));
        QCOMPARE(fields[1] == md5(archive.body), md5Matches);
        QCOMPARE(fields[2], ProviderLab::url("/config.zip").toUtf8());

        QTemporaryDir directory;
        QFile zip(directory.filePath("config.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(archive.body);
        zip.close();
        // -t unpacks without writing and compares the checksums, so a flipped CRC and a cut entry
        // both end with a failure code.
        QCOMPARE(runTool("unzip", { "-tqq", zip.fileName() }) == 0, archiveTests);
        // A damaged archive cannot be unpacked, so the checks of its files apply only to the sound
        // ones.
        if (!archiveTests)
            return;
        QCOMPARE(runTool("unzip", { "-qq", zip.fileName(), "-d", directory.filePath("files") }), 0);
        const QDir files(directory.filePath("files"));
        for (const QString &name :
            QStringList { "wireguard.json", "trusted-ca-certs.pem", "trusted-ca-certs.csv",
                "trusted-tls-certs.pem", "configs2.csv", NetworkLab::openVpnConfig("udp") })
            QVERIFY2(files.exists(name), qPrintable(name));
        QString checked;
        // In "sh -c" the argument after the script becomes $0 and the next one $1. Quoted there,
        // the path needs no escaping of its own.
        QCOMPARE(runTool("sh",
                     { "-c", "cd \"$1\" && sha256sum -c checksums.sha256", "sh", files.path() },
                     &checked),
            0);
        // The list names all files but itself and its signature. With 10 files unpacked, 8 have to
        // be OK if one of them is the signature, and 9 if there is none; a file missing from the
        // list would lower the count.
        QCOMPARE(checked.count(": OK"),
            files.entryList(QDir::Files).size()
                - (files.exists("checksums.sha256.signature") ? 2 : 1));
        QFile list(files.filePath("checksums.sha256"));
        QFile signature(files.filePath("checksums.sha256.signature"));
        QCOMPARE(signature.exists(), listSignature != "absent");
        if (signature.exists()) {
            QVERIFY(list.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
            const QByteArray text = signature.readAll();
            // 88 characters of base64 and a newline. The newline is trimmed before the check.
            QCOMPARE(text.size(), 89);
            QVERIFY(text.endsWith('\n'));
            // Compares the verdict with the expectation, so a wrongly signed list must fail the
            // verification and not merely be present.
            QCOMPARE(
                opensslVerifies(m_provider->signingPublicKeyFile(), list.readAll(), text.trimmed()),
                listSignature == "valid");
        }
    }

    // The configuration directory the client reads trusts the lab: its
    // checksum list is signed and names the trust files with their digests.
    void configurationDirectoryTrustsTheLab()
    {
        // This is the directory as the lab keeps it for the client, not the unpacked archive.
        const QString directory = m_lab->configDirectory().path();
        QString checked;
        QCOMPARE(
            runTool("sh", { "-c", "cd \"$1\" && sha256sum -c checksums.sha256", "sh", directory },
                &checked),
            0);
        // sha256sum checks only what is listed, so the trust files have to be looked for by name;
        // one left out of the list would pass unnoticed above.
        for (const QString name : { "trusted-ca-certs.pem", "trusted-ca-certs.csv",
                 "trusted-tls-certs.pem", "trusted-openconnect-certs.txt", "wireguard.json" })
            QVERIFY2(checked.contains(name + ": OK"), qPrintable(checked));
        QFile list(directory + "/checksums.sha256");
        QFile signature(directory + "/checksums.sha256.signature");
        QVERIFY(list.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
        QVERIFY(opensslVerifies(
            m_provider->signingPublicKeyFile(), list.readAll(), signature.readAll().trimmed()));
        QFile names(directory + "/trusted-ca-certs.csv");
        QVERIFY(names.open(QIODevice::ReadOnly));
        // The file has to hold just this one line: the CA's name, a bar and its fingerprint.
        QCOMPARE(names.readAll(),
            "Kelvoran Lab CA|" + ProviderCertificates::fingerprint(caFile()).toLatin1() + "\n");
        QCOMPARE(QSslCertificate::fromPath(directory + "/trusted-tls-certs.pem").size(), 2);
    }

    // Last: the fakes come and go without changing the client's namespace.
    void startingAndStoppingLeavesTheClientUnchanged()
    {
        // The shared provider has to end first, so that the snapshot shows the client with no
        // fakes running.
        m_provider.reset();
        const QString before = NetworkLab::snapshot();
        {
            ProviderLab provider(*m_lab);
            QVERIFY2(provider.isUp(), qPrintable(provider.failure()));
            // One answered request shows that the provider really worked in between; the
            // comparison below would mean little if it had not.
            QCOMPARE(fetch(webConnect(), request("GET", "/logo.png"), caFile(), webVerification())
                         .status,
                200);
        }
        // Compared after the block has destroyed the provider, so anything it left in the client's
        // namespace shows up as a difference.
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

private:
    QString caFile() const { return m_lab->caCertificate(); }

    // Declared before the provider and therefore destroyed after it, should cleanupTestCase() not
    // have run.
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
};

KELVORAN_ROOT_TEST_MAIN(TestProviderLab)
#include "tst_providerlab.moc"
