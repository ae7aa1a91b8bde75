/*
 * Exercises the handlers that act on one VPN connection, from arguments and credentials through
 * remotes and routes to its end, without starting OpenVPN. The recording classes take the place of
 * tunnel, command and tracker and turn calls of interest into short texts, so a test compares one
 * list of strings and thereby the order too. Where a table row lists steps, the test body turns
 * them into calls on the handler, and stateNamed builds the states. Settings are written to a
 * temporary home before the handler that reads them is made, and the pool list is shared between
 * test and handlers.
 */
#include "LogCapture.h"
#include "RecordingOsAbstraction.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestTime.h"

#include "events/AbstractManagementSocket.h"
#include "events/AbstractVpnCommand.h"
#include "events/OpenVpnState.h"
#include "events/UpDownEnvironment.h"
#include "events/VpnStateTracker.h"
#include "messaging/ConnectedState.h"
#include "openvpn/BindIpv6Handler.h"
#include "openvpn/CipherHandler.h"
#include "openvpn/ConnectionTimerHandler.h"
#include "openvpn/CredentialsHandler.h"
#include "openvpn/CustomProxy.h"
#include "openvpn/DedicatedIpHandler.h"
#include "openvpn/HandlerProductCreator.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/PinnedIPHandler.h"
#include "openvpn/ProxyConfigurator.h"
#include "openvpn/TunManagerHandler.h"
#include "protection/IpPoolList.h"
#include "protection/StaticIpPool.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/Remote.h"
#include "settings/BackendSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::noParameters;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::TemporaryHome;
using kelvoran::test::texts;

namespace {

class RecordingTunnel : public AbstractManagementSocket {
public:
    void startVPN() override { }
    bool isRunning() const override { return true; }
    void sendSigTerm() override { calls << "sigterm"; }
    void sendUsernamePassword(const QString &username, const QString &password) override
    {
        calls << QStringList { "send", username, password }.join(' ');
    }
    QStringList calls;
};

// Keeps the options a handler asks for as texts instead of building a command line; m_ipv6 is the
// answer the IPv6 handler gets.
class RecordingCommand : public AbstractVpnCommand {
public:
    explicit RecordingCommand(bool ipv6 = false) : m_ipv6(ipv6) { }
    bool isIpv6ProtectionRequired() const override { return m_ipv6; }
    void start(QProcess &) override { }
    void enableRemoteQuery() override { calls << "remote query"; }
    void setCipherOptions(const BackendOpenVpnConfigCipher &cipher) override
    {
        calls << "cipher " + cipher.cipher();
    }
    void setRemote(const QHostAddress &address) override
    {
        calls << "remote " + address.toString();
    }
    void setHttpProxy(const QString &host, const QString &port) override
    {
        calls << "http " + host + " " + port;
    }
    void setSocksProxy(const QString &host, const QString &port) override
    {
        calls << "socks " + host + " " + port;
    }
    QStringList calls;

private:
    bool m_ipv6;
};

// A name server on 127.0.0.1:53 that gives every A query one answer, or none.
class LoopbackNameServer {
public:
    explicit LoopbackNameServer(const QString &address) : m_answer(address)
    {
        // Binding can fail, for one because port 53 needs privileges; isListening tells the test,
        // which must ask before it relies on an answer.
        m_socket.bind(QHostAddress::LocalHost, 53);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { reply(); });
    }
    bool isListening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    QStringList queries() const { return m_queries; }

private:
    void reply()
    {
        while (m_socket.hasPendingDatagrams()) {
            QHostAddress peer;
            quint16 port = 0;
            QByteArray query(int(m_socket.pendingDatagramSize()), 0);
            query.resize(int(m_socket.readDatagram(query.data(), query.size(), &peer, &port)));
            // The question: labels from byte 12 up to the empty one, then type and class.
            QStringList labels;
            int end = 12;
            while (end < query.size() && query.at(end) != 0) {
                // Each label is a length byte and its characters. For proxy.example.net the index
                // goes 12, 18, 26 and 30, where the zero byte ends the name.
                labels << QString::fromLatin1(query.mid(end + 1, quint8(query[end])));
                end += quint8(query[end]) + 1;
            }
            // Past the zero byte, two bytes of type and two of class: 30 becomes 35, the length of
            // header and question together.
            end += 5;
            // Nothing is recorded for a cut-off query, nor in silent mode, so queries() stays
            // empty there.
            if (end > query.size() || m_answer == "silent")
                continue;
            m_queries << labels.join('.');
            const quint32 address = QHostAddress(m_answer).toIPv4Address();
            // Copies the id and the question, which a resolver compares with its own, and cuts off
            // whatever followed the question.
            QByteArray reply = query.left(end);
            reply[2] = char(0x81); // a reply, recursion desired
            reply[3] = char(0x80); // and available
            // One answer and nothing in the two sections after it. The query's own counts could
            // announce records that the cut above removed.
            reply.replace(6, 6, QByteArray::fromHex("000100000000"));
            reply += QByteArray::fromHex("c00c000100010000003c0004");
            for (int shift = 24; shift >= 0; shift -= 8)
                reply += char((address >> shift) & 0xff);
            m_socket.writeDatagram(reply, peer, port);
        }
    }

    QUdpSocket m_socket;
    QString m_answer;
    QStringList m_queries;
};

// Turns the two cipher reports into texts and ignores the rest, so other updates of a handler
// would not show in a test.
class RecordingTracker : public VpnStateTracker {
public:
    void updateState(const QString &, const QString &, const QString &, const QString &) override {
    }
    void updateTlsInfo(bool isPfs, const QString &tlsVersion, const QString &cipherInfo) override
    {
        calls << QStringLiteral("tls %1 %2 [%3]").arg(isPfs).arg(tlsVersion, cipherInfo);
    }
    void resetPublicIp() override { }
    void updatePublicIp(ConnectedState::PublicIpDetectionState, const QHostAddress &, int) override
    {
    }
    void sendStartupProgress(const VpnStartupProgress &) override { }
    void updateDtlsInfo(const QString &dtlsVersion, const QString &cipherInfo) override
    {
        calls << QStringLiteral("dtls [%1] [%2]").arg(dtlsVersion, cipherInfo);
    }
    void vpnProcessTerminated() override { }
    QStringList calls;
};

// A pool that counts its resets.
class CountingPool : public StaticIpPool {
public:
    using StaticIpPool::StaticIpPool;
    // The base reset is not called, so counting leaves the addresses as they are.
    void reset() override { ++resets; }
    int resets = 0;
};

class CredentialsInterface : public NullVpnInterface {
public:
    explicit CredentialsInterface(bool needs) : m_needs(needs) { }
    bool needsCredentials() const override { return m_needs; }

private:
    bool m_needs;
};

OpenVpnState stateNamed(const QString &name)
{
    if (name == "CONNECTED")
        return OpenVpnState::connected("SUCCESS", "198.51.100.2", "192.0.2.10");
    if (name == "RECONNECTING")
        return OpenVpnState::reconnecting("ping-restart");
    if (name == "CONNECTING")
        return OpenVpnState::connecting();
    if (name == "WAIT")
        return OpenVpnState::wait();
    if (name == "EXITING")
        return OpenVpnState::exiting();
    // Ends the program, so a misspelt step cannot pass as some other state.
    qFatal("Unknown state %s", qPrintable(name));
}

UpDownEnvironment environment(const QString &gateway)
{
    UpDownEnvironment result;
    result.addVariable("dev=tun0");
    if (!gateway.isEmpty())
        result.addVariable("route_vpn_gateway=" + gateway);
    return result;
}

} // namespace

class TestConnectionHandlers : public QObject {
    Q_OBJECT

private slots:
    // Every row starts from its own settings file.
    void credentials_data()
    {
        // The expected list holds one text per request: a send if the tunnel got credentials, an
        // ask if the frontend got a message.
        QTest::addColumn<QString>("startUser");
        QTest::addColumn<QString>("startPassword");
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("needsCredentials");
        QTest::addColumn<QList<int>>("requests");
        QTest::addColumn<QStringList>("expected");

        // The start request's pair serves one request. With auto-login off the second request goes
        // to the frontend, which is told the stored user name and that a password is stored.
        QTest::newRow("start request's credentials, used once")
            << "alice"
            << "start-secret" << false << true << true << QList<int> { 0, 0 }
            << QStringList { "send alice start-secret", "ask 0 stored-user stored 1 []" };
        // A user name without a password is not enough to send, so the stored pair, user name
        // included, goes out.
        QTest::newRow("auto-login replaces a start request without password")
            << "alice"
            << "" << true << true << true << QList<int> { 0 }
            << QStringList { "send stored-user stored-secret" };
        QTest::newRow("no credentials, auto-login off: the frontends are asked")
            << ""
            << "" << false << true << true << QList<int> { 0 }
            << QStringList { "ask 0 stored-user stored 1 []" };
        QTest::newRow("auto-login with nothing stored")
            << ""
            << "" << true << false << true << QList<int> { 0 }
            << QStringList { "ask 0  unstored 1 []" };
        // A count above 0 means an earlier attempt was refused: neither the start pair nor
        // auto-login is used, although both are at hand.
        QTest::newRow("a refusal always asks, with its count")
            << "alice"
            << "start-secret" << true << true << true << QList<int> { 2, 1 }
            << QStringList { "ask 2 stored-user stored 1 []", "ask 1 stored-user stored 1 []" };
        // Even a refusal count of 3 is answered with empty texts, for an interface that needs no
        // credentials has nothing to ask for.
        QTest::newRow("interface without credentials: two empty texts")
            << "alice"
            << "start-secret" << true << true << false << QList<int> { 0, 3 }
            << QStringList { "send  ", "send  " };
    }

    void credentials()
    {
        QFETCH(QString, startUser);
        QFETCH(QString, startPassword);
        QFETCH(bool, autoLogin);
        QFETCH(bool, stored);
        QFETCH(bool, needsCredentials);
        QFETCH(QList<int>, requests);
        QFETCH(QStringList, expected);

        TemporaryHome home;
        {
            BackendSettings settings;
            settings.setAutoLoginOnConnect(autoLogin);
            if (stored)
                settings.setLoginCredentials("stored-user", "stored-secret");
        }
        RecordingFrontend frontend;
        RecordingTunnel tunnel;
        LogCapture log;
        CredentialsHandler handler(frontend,
            QSharedPointer<CredentialsInterface>::create(needsCredentials), tunnel, noParameters(),
            startUser, startPassword);
        QStringList answers;
        // Runs as the frontend gets a message, so the answers from both ways land in one list in
        // the order of the requests.
        frontend.onEvent = [&](const QString &) {
            const QJsonObject json = frontend.calls.last().json;
            // Whatever key the message carries the password under, it is empty.
            answers << QStringLiteral("ask %1 %2 %3 %4 [%5]")
                           .arg(json.value("authretry").toInt())
                           .arg(json.value("username").toString())
                           .arg(json.value("remembers-password").toBool() ? "stored" : "unstored")
                           .arg(json.value("request-type").toInt())
                           .arg(json.value("password").toString());
        };
        for (int count : requests) {
            const int sent = tunnel.calls.size();
            handler.onPasswordRequest(count);
            // A request that was answered by an ask adds no tunnel call, and the last call of an
            // earlier request must not be taken again.
            if (tunnel.calls.size() > sent)
                answers << tunnel.calls.last();
        }
        QCOMPARE(answers, expected);
        // Both passwords of the table contain this word, so one search finds either in the log.
        QVERIFY(!log.text().contains("secret"));
    }

    void cipherPreparesCommandAndPort_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("valid profile sets the port") << true << 443;
        QTest::newRow("invalid profile leaves it") << false << 1194;
    }

    void cipherPreparesCommandAndPort()
    {
        QFETCH(bool, valid);
        QFETCH(int, expectedPort);
        // The second value is the port, 443, and the remote starts at 1194, so the test can tell
        // which one won.
        const BackendOpenVpnConfigCipher cipher = valid
            ? BackendOpenVpnConfigCipher("AES-256-GCM", 443, "SHA256", "", "", "", "", 0)
            : BackendOpenVpnConfigCipher();
        QCOMPARE(cipher.isValid(), valid);
        RecordingTracker tracker;
        CipherHandler handler(cipher, tracker, CipherHandler::OpenVpn);
        RecordingCommand command;
        handler.onOpenVpnPrepareArguments(command);
        // The cipher goes to the command for an invalid profile too, then with the text that such
        // a profile returns; validity decides about the port alone.
        QCOMPARE(command.calls, QStringList({ "remote query", "cipher " + cipher.cipher() }));
        Remote remote("192.0.2.10", 1194, "udp");
        handler.onRemote(remote);
        QCOMPARE(remote.port(), expectedPort);
        QCOMPARE(remote.host(), QString("192.0.2.10"));
    }

    // Steps: "tls <version> <cipher>", "dtls <version> <cipher>", or a state name.
    void cipherReports_data()
    {
        // As the row names show, 0 is OpenVPN, 1 OpenConnect and 2 WireGuard; 7 belongs to none of
        // them.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("warnings");

        // TLSv1.3 counts as forward secret though the cipher names no key exchange; the same
        // cipher under TLSv1.2 in the next row does not.
        QTest::newRow("OpenVPN TLSv1.3 without DHE: forward secret by version")
            << 0 << QStringList { "tls TLSv1.3 TLS_AES_256_GCM_SHA384" }
            << QStringList { "tls 1 v1.3 []" } << 0;
        QTest::newRow("OpenVPN TLSv1.2 without DHE")
            << 0 << QStringList { "tls TLSv1.2 TLS_AES_256_GCM_SHA384" }
            << QStringList { "tls 0 v1.2 []" } << 0;
        // DHE in the name sets the flag, but for OpenVPN the cipher stays empty in the report.
        QTest::newRow("OpenVPN ECDHE cipher, name not passed on")
            << 0 << QStringList { "tls TLSv1.2 ECDHE-RSA-AES256-GCM-SHA384" }
            << QStringList { "tls 1 v1.2 []" } << 0;
        // The exchange is already told by the flag, so ECDHE-RSA-AES256-GCM-SHA384 is passed on as
        // RSA-AES256-GCM-SHA384.
        QTest::newRow("OpenConnect ECDHE prefix stripped")
            << 1 << QStringList { "tls TLSv1.2 ECDHE-RSA-AES256-GCM-SHA384" }
            << QStringList { "tls 1 v1.2 [RSA-AES256-GCM-SHA384]" } << 0;
        QTest::newRow("OpenConnect DHE prefix stripped")
            << 1 << QStringList { "tls TLSv1.2 DHE-RSA-AES128-SHA" }
            << QStringList { "tls 1 v1.2 [RSA-AES128-SHA]" } << 0;
        // Without such a prefix the name is left out altogether, not passed on whole.
        QTest::newRow("OpenConnect without forward secrecy")
            << 1 << QStringList { "tls TLSv1.2 AES256-GCM-SHA384" }
            << QStringList { "tls 0 v1.2 []" } << 0;
        QTest::newRow("OpenConnect odd TLS text")
            << 1 << QStringList { "tls SSLv3 AES256-SHA" } << QStringList { "tls 0 n/a []" } << 0;
        // The second step lacks the v in its version and gets an empty one, but its cipher is
        // still passed on.
        QTest::newRow("OpenConnect DTLS")
            << 1 << QStringList { "dtls DTLSv1.2 AES256-GCM", "dtls DTLS1.2 AES256-GCM" }
            << QStringList { "dtls [v1.2] [AES256-GCM]", "dtls [] [AES256-GCM]" } << 0;
        QTest::newRow("WireGuard fixed texts") << 2 << QStringList { "tls TLSv1.2 whatever" }
                                               << QStringList { "tls 1 n/a [ChaCha20]" } << 0;
        QTest::newRow("DTLS for OpenVPN and WireGuard dropped")
            << 0 << QStringList { "dtls DTLSv1.2 AES256-GCM" } << QStringList() << 1;
        QTest::newRow("unknown protocol dropped")
            << 7 << QStringList { "tls TLSv1.3 ECDHE-X", "dtls DTLSv1.2 X" } << QStringList() << 2;
        // Each of the two states clears both reports, so the ciphers of the old connection do not
        // stay on show; WAIT and CONNECTED add nothing.
        QTest::newRow("reset at CONNECTING and RECONNECTING")
            << 1
            << QStringList { "CONNECTING", "tls TLSv1.3 ECDHE-X", "RECONNECTING", "WAIT",
                   "CONNECTED" }
            << QStringList { "tls 0 n/a []", "dtls [] []", "tls 1 v1.3 [X]", "tls 0 n/a []",
                   "dtls [] []" }
            << 0;
    }

    void cipherReports()
    {
        QFETCH(int, protocol);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, warnings);

        RecordingTracker tracker;
        CipherHandler handler(BackendOpenVpnConfigCipher(), tracker, protocol);
        LogCapture log;
        for (const QString &step : steps) {
            const QStringList parts = step.split(' ');
            if (parts[0] == "tls") {
                handler.onControlChannelCipher(parts[1], parts[2]);
            } else if (parts[0] == "dtls") {
                handler.onDtlsCipher(parts[1], parts[2]);
            } else {
                OpenVpnState state = stateNamed(step);
                handler.onState(state);
            }
        }
        QCOMPARE(tracker.calls, expected);
        QCOMPARE(log.lines().filter("Warning, unexpected VPNProtocol").size(), warnings);
    }

    // The startup factories have to be defined before a creator can be made, so here they return
    // null pointers. What is under test is createCipherHandler, which comes from the base class.
    void creatorMakesCipherHandlerOfTheKind()
    {
        class Creator : public HandlerProductCreator {
        public:
            QSharedPointer<VpnStartupSupport> createOpenVpnStartupSupport(
                OsAbstraction *, const ConnectVia *) const override
            {
                return {};
            }
            QSharedPointer<VpnStartupSupport> createOpenConnectStartupSupport(
                OsAbstraction *, const ConnectVia *) const override
            {
                return {};
            }
            QSharedPointer<VpnStartupSupport> createWireGuardStartupSupport(
                OsAbstraction *) const override
            {
                return {};
            }
            QSharedPointer<VpnStartupSupport> createIpSecStartupSupport(
                OsAbstraction *) const override
            {
                return {};
            }
            QSharedPointer<VpnStartupSupport> createNullStartupSupport() const override
            {
                return {};
            }
        } creator;
        RecordingTracker tracker;
        const auto handler = creator.createCipherHandler(BackendOpenVpnConfigCipher(), &tracker, 2);
        QVERIFY(handler.dynamicCast<CipherHandler>());
        // The fixed WireGuard text proves that number 2 and the tracker both reached the handler.
        handler->onControlChannelCipher("TLSv1.2", "x");
        QCOMPARE(tracker.calls, QStringList("tls 1 n/a [ChaCha20]"));
    }

    // The pool handler and the tunnel manager answer with one address; "host"
    // is the remote's host after each of them. Steps: "remote", "pool
    // <address of each pool>", "proxy <address>" (the custom proxy), "device"
    // (tun0 exists), "up <gateway>", "down <gateway>", a state name, "failed",
    // "terminated".
    void tunManager_data()
    {
        QTest::addColumn<bool>("noSplitRoutes");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("first usable address; route moves with a new one")
            << false << false
            << QStringList { "pool 0.0.0.0 192.0.2.10", "remote", "pool 192.0.2.20", "remote",
                   "terminated" }
            << QStringList { "host 192.0.2.10", "protect 192.0.2.10", "remote 192.0.2.10",
                   "host 192.0.2.10", "host 192.0.2.20", "release 192.0.2.10", "protect 192.0.2.20",
                   "remote 192.0.2.20", "host 192.0.2.20", "if del routes", "release 192.0.2.20" };
        // With IPv6 protection on, each split route call has a twin for IPv6. The up step clears
        // old routes before laying new ones, CONNECTED finds them laid and does nothing, and both
        // RECONNECTING and the end remove them, the latter even though they are gone by then.
        QTest::newRow("split routes from up, once, until RECONNECTING and the end")
            << false << true
            << QStringList { "pool 192.0.2.10", "up 198.51.100.1", "CONNECTED", "RECONNECTING",
                   "terminated" }
            << QStringList { "if del routes", "if del routes6", "if routes 198.51.100.1",
                   "if routes6 fd00:1234::2", "if del routes", "if del routes6", "if del routes",
                   "if del routes6" };
        // No second up arrives here, so CONNECTED uses the gateway kept from the first one. The
        // last CONNECTED finds the routes laid and adds nothing.
        QTest::newRow("a reconnect that kept its device lays them at CONNECTED")
            << false << false
            << QStringList { "up 198.51.100.1", "CONNECTED", "RECONNECTING", "CONNECTED",
                   "CONNECTED" }
            << QStringList { "if del routes", "if routes 198.51.100.1", "if del routes",
                   "if del routes", "if routes 198.51.100.1" };
        // Without a known gateway CONNECTED still removes routes but lays none, and does not count
        // them as laid, so the following up lays them.
        QTest::newRow("CONNECTED before an up environment: no route through no gateway")
            << false << false << QStringList { "CONNECTED", "up 198.51.100.1" }
            << QStringList { "if del routes", "if del routes", "if routes 198.51.100.1" };
        QTest::newRow("down with the device kept lays them with its gateway")
            << false << false << QStringList { "device", "up 198.51.100.1", "down 198.51.100.5" }
            << QStringList { "if del routes", "if routes 198.51.100.1", "if del routes",
                   "if routes 198.51.100.5" };
        // There is no device step, so down finds no tun0 and just removes the routes. It keeps the
        // new gateway all the same, and the CONNECTED after it lays them through 198.51.100.5.
        QTest::newRow("down after the device closed only removes them")
            << false << false << QStringList { "up 198.51.100.1", "down 198.51.100.5", "CONNECTED" }
            << QStringList { "if del routes", "if routes 198.51.100.1", "if del routes",
                   "if del routes", "if routes 198.51.100.5" };
        // With noSplitRoutes set the interface gets no call, IPv6 included: no route is laid or
        // removed there, while the host route comes and goes as usual.
        QTest::newRow("no split routes: only the host route")
            << true << true
            << QStringList { "pool 192.0.2.10", "remote", "up 198.51.100.1", "CONNECTED", "failed" }
            << QStringList { "host 192.0.2.10", "protect 192.0.2.10", "remote 192.0.2.10",
                   "host 192.0.2.10", "release 192.0.2.10" };
        // Both end events may reach the manager. The host route is released by the first; removing
        // the split routes is repeated, so that call has to stand a second run.
        QTest::newRow("route released once")
            << false << false << QStringList { "pool 192.0.2.10", "remote", "failed", "terminated" }
            << QStringList { "host 192.0.2.10", "protect 192.0.2.10", "remote 192.0.2.10",
                   "host 192.0.2.10", "if del routes", "release 192.0.2.10", "if del routes" };
        // The proxy's route and its pass are made with the first remote, after the server's route,
        // and are left alone when the server address changes. At the end the server's route goes
        // first, then the proxy's, and the failed step releases neither again.
        QTest::newRow("proxy routed and allowed once beside the moving server route")
            << false << false
            << QStringList { "proxy 203.0.113.7", "pool 192.0.2.10", "remote", "pool 192.0.2.20",
                   "remote", "terminated", "failed" }
            << QStringList { "host 192.0.2.10", "protect 192.0.2.10", "remote 192.0.2.10",
                   "protect 203.0.113.7", "if allow 203.0.113.7", "host 192.0.2.10",
                   "host 192.0.2.20", "release 192.0.2.10", "protect 192.0.2.20",
                   "remote 192.0.2.20", "host 192.0.2.20", "if del routes", "release 192.0.2.20",
                   "release 203.0.113.7", "if del routes" };
        QTest::newRow("proxy on this machine: no route, loopback passes the guards")
            << false << false
            << QStringList { "proxy 127.0.0.1", "pool 192.0.2.10", "remote", "terminated" }
            << QStringList { "host 192.0.2.10", "protect 192.0.2.10", "remote 192.0.2.10",
                   "host 192.0.2.10", "if del routes", "release 192.0.2.10" };
    }

    void tunManager()
    {
        QFETCH(bool, noSplitRoutes);
        QFETCH(bool, ipv6);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);

        TemporaryHome home;
        BackendSettings().setPreventIpv6Leak(ipv6);
        RecordingOsAbstraction os;
        RecordingFrontend frontend;
        // Handler and manager get this same list; the pool steps change it in place and both have
        // to see that.
        IpPoolList pools;
        IpPoolHandler poolHandler(pools, 0);
        QTemporaryDir devices;
        // The last argument is where the manager looks for network devices; a directory of the
        // test's own lets a row decide whether tun0 exists.
        TunManagerHandler manager(os,
            QSharedPointer<RecordingVpnInterface>::create("tun0", &os.calls), noParameters(), pools,
            noSplitRoutes, frontend, devices.path() + '/');
        for (const QString &step : steps) {
            const QString name = step.section(' ', 0, 0);
            const QString argument = step.section(' ', 1);
            if (name == "device") {
                QVERIFY(QDir(devices.path()).mkdir("tun0"));
            } else if (name == "proxy") {
                manager.setCustomProxy(
                    QSharedPointer<CustomProxy>::create(BackendSettings::HTTP, argument, "3128"));
            } else if (name == "pool") {
                pools.clear();
                for (const QString &text : argument.split(' '))
                    pools.append(QSharedPointer<StaticIpPool>::create(
                        QList<QHostAddress> { QHostAddress(text) }));
            } else if (name == "remote") {
                Remote remote;
                // A host line after each handler shows that the manager settles on the address the
                // pool handler chose.
                poolHandler.onRemote(remote);
                os.calls << "host " + remote.host();
                manager.onRemote(remote);
                os.calls << "host " + remote.host();
            } else if (name == "up" || name == "down") {
                UpDownEnvironment given = environment(argument);
                name == "up" ? manager.onUp(given) : manager.onDown(given);
            } else if (name == "failed") {
                manager.onOpenVpnFailedToStart();
            } else if (name == "terminated") {
                manager.onOpenVpnTerminated();
            } else {
                OpenVpnState state = stateNamed(name);
                manager.onState(state);
            }
        }
        // The interface records into os.calls as well, so this one list fixes the order between
        // host routes and interface routes.
        QCOMPARE(os.calls, expected);
        QCOMPARE(texts(frontend.calls), QStringList());
    }

    // Without a usable address the remote would go out without a host, and
    // without the proxy's address OpenVPN would look the name up itself, past
    // the routes and guards made for the address.
    void remoteRefused_data()
    {
        QTest::addColumn<QString>("pool");
        QTest::addColumn<QString>("proxyHost");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine");

        // A null proxyHost, not just an empty one, means that no custom proxy is set.
        QTest::newRow("empty pool") << "" << QString() << "No server address found"
                                    << "Could not resolve hostname";
        // Proxy rows have a usable server address, so the refusal comes from the proxy alone.
        QTest::newRow("proxy name not resolved") << "192.0.2.10"
                                                 << "proxy.example.net"
                                                 << "Proxy address not found"
                                                 << "No address for the proxy proxy.example.net";
        // The empty text is not null, so a proxy is set here, one without an address; the log line
        // ends after the blank.
        QTest::newRow("no valid proxy address set") << "192.0.2.10"
                                                    << ""
                                                    << "Proxy address not found"
                                                    << "No address for the proxy ";
    }

    void remoteRefused()
    {
        QFETCH(QString, pool);
        QFETCH(QString, proxyHost);
        QFETCH(QString, message);
        QFETCH(QString, logLine);
        TemporaryHome home;
        RecordingOsAbstraction os;
        RecordingFrontend frontend;
        IpPoolList pools;
        // For the first row this makes a pool whose single address is null, so the list itself is
        // not empty.
        pools.append(
            QSharedPointer<StaticIpPool>::create(QList<QHostAddress> { QHostAddress(pool) }));
        IpPoolHandler poolHandler(pools, 0);
        TunManagerHandler manager(os,
            QSharedPointer<RecordingVpnInterface>::create("tun0", &os.calls), noParameters(), pools,
            0, frontend);
        if (!proxyHost.isNull())
            manager.setCustomProxy(
                QSharedPointer<CustomProxy>::create(BackendSettings::SOCKS5, proxyHost, "1080"));
        LogCapture log;
        Remote remote("192.0.2.99", 1194, "udp");
        // Watches from before the first handler, so an abort by either one counts, and two would
        // fail.
        QSignalSpy aborted(&remote, &Remote::abort);
        poolHandler.onRemote(remote);
        manager.onRemote(remote);
        QCOMPARE(remote.host(), pool);
        QCOMPARE(aborted.size(), 1);
        QCOMPARE(texts(frontend.calls), QStringList("error"));
        QCOMPARE(frontend.calls.first().json.value("is-vpn-fatal").toBool(), false);
        QCOMPARE(frontend.calls.first().json.value("message").toString(), message);
        // Refusing comes before routing: in the proxy rows the server's address was usable, and
        // still no route for it may be left.
        QCOMPARE(os.calls, QStringList());
        QVERIFY2(log.lines().contains(logLine), qPrintable(log.text()));
    }

    void remoteQueryOptions()
    {
        IpPoolList pools;
        pools.append(QSharedPointer<StaticIpPool>::create(QList<QHostAddress> {}));
        RecordingCommand command;
        IpPoolHandler(pools, 0).onOpenVpnPrepareArguments(command);
        PinnedIPHandler("USA-Dallas", pools).onOpenVpnPrepareArguments(command);
        DedicatedIpHandler dedicated(pools);
        dedicated.onOpenVpnPrepareArguments(command);
        // A null address has an empty text, hence "remote " with nothing behind it: with no
        // address in the pool a remote is still set, just empty.
        QCOMPARE(command.calls,
            QStringList({ "remote query", "remote query", "remote ", "remote query" }));
        Remote remote("192.0.2.99", 1194, "udp");
        // The host given by the caller is cleared, so no connection goes to an address from
        // outside the pool.
        dedicated.onRemote(remote);
        QCOMPARE(remote.host(), QString());
    }

    // answer: what the system's name server gives for a host name: an
    // address, or "silent" for no reply at all.
    void proxyOptions_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("address");

        QTest::newRow("SOCKS5") << int(BackendSettings::SOCKS5) << "203.0.113.7"
                                << ""
                                << "socks 203.0.113.7 1080"
                                << "203.0.113.7";
        QTest::newRow("HTTP") << int(BackendSettings::HTTP) << "203.0.113.7"
                              << ""
                              << "http 203.0.113.7 1080"
                              << "203.0.113.7";
        QTest::newRow("host name looked up once past the protective routes")
            << int(BackendSettings::HTTP) << "proxy.example.net"
            << "192.0.2.77"
            << "http 192.0.2.77 1080"
            << "192.0.2.77";
        QTest::newRow("answer without a usable address")
            << int(BackendSettings::SOCKS5) << "proxy.example.net"
            << "0.0.0.0"
            << "socks proxy.example.net 1080"
            << "";
        // No reply has the same outcome as a useless one; the test's time limit makes sure that it
        // comes soon enough.
        QTest::newRow("silent name server: the wait is bounded")
            << int(BackendSettings::HTTP) << "proxy.example.net"
            << "silent"
            << "http proxy.example.net 1080"
            << "";
        QTest::newRow("no address set: nothing looked up") << int(BackendSettings::HTTP) << ""
                                                           << ""
                                                           << "http  1080"
                                                           << "";
    }

    void proxyOptions()
    {
        QFETCH(int, protocol);
        QFETCH(QString, host);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QFETCH(QString, address);
        TemporaryHome home;
        {
            BackendSettings settings;
            settings.setProxyCustomProtocol(BackendSettings::ProxyProtocol(protocol));
            QVERIFY(host.isEmpty() || settings.setProxyCustomAddress(host));
            QVERIFY(settings.setProxyCustomPort("1080"));
        }
        std::unique_ptr<LoopbackNameServer> nameServer;
        RecordingOsAbstraction os;
        if (!answer.isEmpty()) {
            // Port 53 on a loopback of the test's own.
            if (QNetworkInterface::allInterfaces().size() != 1)
                QSKIP("needs the unit tests' own network namespace");
            nameServer = std::make_unique<LoopbackNameServer>(answer);
            QVERIFY(nameServer->isListening());
            os.nameServers = { QHostAddress::LocalHost };
        }
        const QSharedPointer<CustomProxy> proxy = CustomProxy::fromSettings();
        ProxyConfigurator configurator(proxy, os, 1500);
        RecordingCommand command;
        QElapsedTimer elapsed;
        elapsed.start();
        configurator.onOpenVpnPrepareArguments(command);
        // A second call must reuse the first result. That goes for a failed lookup too, since
        // os.calls expects one pair of calls for the silent row.
        configurator.onOpenVpnPrepareArguments(command);
        QVERIFY(elapsed.elapsed() < kelvoran::test::scaled(5000));
        QCOMPARE(command.calls, QStringList({ expected, expected }));
        // An empty text makes a null address, the value of a proxy that was not resolved.
        QCOMPARE(proxy->address(), QHostAddress(address));
        // A name is looked up once, with the name servers routed past the
        // black-hole routes only meanwhile.
        const bool lookedUp = nameServer != nullptr;
        // Each protect needs its release, also after a failed lookup, or the name server would
        // keep its route past the black hole.
        QCOMPARE(os.calls,
            lookedUp ? QStringList({ "protect 127.0.0.1", "release 127.0.0.1" }) : QStringList());
        // The silent server drops queries before noting them, so its list says nothing.
        if (lookedUp && answer != "silent")
            QCOMPARE(nameServer->queries(), QStringList("proxy.example.net"));
    }

    // Steps: "CONNECTED", "RECONNECTING", ...; the pool resets after each.
    void poolReset_data()
    {
        QTest::addColumn<int>("noReconnectReset");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("resets");

        QStringList five;
        for (int i = 0; i < 5; ++i)
            five << "RECONNECTING";
        // Sums after each step. The first three reconnects in a row keep the pool as it is, then
        // each further one resets it: 0, 0, 0, 1, 2.
        QTest::newRow("from the fourth reconnect on") << 0 << five << QList<int> { 0, 0, 0, 1, 2 };
        QTest::newRow("never without reconnect reset") << 1 << five << QList<int> { 0, 0, 0, 0, 0 };
        // Three reconnects, a connection and three more reset nothing; the fourth after CONNECTED
        // is the first to do so.
        QTest::newRow("CONNECTED sets the count back")
            << 0
            << QStringList { "RECONNECTING", "RECONNECTING", "RECONNECTING", "CONNECTED",
                   "RECONNECTING", "RECONNECTING", "RECONNECTING", "RECONNECTING" }
            << QList<int> { 0, 0, 0, 0, 0, 0, 0, 1 };
    }

    void poolReset()
    {
        QFETCH(int, noReconnectReset);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, resets);
        IpPoolList pools;
        const auto pool = QSharedPointer<CountingPool>::create(
            QList<QHostAddress> { QHostAddress("192.0.2.1") });
        pools.append(pool);
        IpPoolHandler handler(pools, noReconnectReset);
        QList<int> seen;
        for (const QString &step : steps) {
            OpenVpnState state = stateNamed(step);
            handler.onState(state);
            seen << pool->resets;
        }
        QCOMPARE(seen, resets);
        handler.onOpenVpnTerminated();
        // A reset does not empty this pool, so the null result shows that the end of the
        // connection takes the address out of use.
        QVERIFY(pools.getIp().isNull());
    }

    // Steps: "+<ms>" moves the clock, a state name is reported. Each report
    // is checked as "count time connected-at-valid".
    void connectionTimer_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");

        // Time adds up while connected: 5000, then the 700 of the gap left out, then 2000 more
        // make 7000. The first entry is from before any step.
        QTest::newRow("connected, reconnecting, connected again")
            << QStringList { "+100", "CONNECTED", "+5000", "RECONNECTING", "+700", "CONNECTED",
                   "+2000", "EXITING" }
            << QStringList { "0 0 invalid", "1 0 valid", "1 5000 invalid", "2 5000 valid",
                   "2 7000 invalid" };
        QTest::newRow("never connects")
            << QStringList { "CONNECTING", "+300", "WAIT", "RECONNECTING", "EXITING" }
            << QStringList { "0 0 invalid", "0 0 invalid", "0 0 invalid", "0 0 invalid",
                   "0 0 invalid" };
    }

    void connectionTimer()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QDateTime now = QDateTime::fromString("2026-01-01T12:00:00Z", Qt::ISODate);
        const QDateTime start = now;
        ConnectedState connected(noParameters(), true);
        QStringList seen;
        // Called once after the handler is made and once per state. The start time has to stay the
        // first moment throughout.
        const auto look = [&] {
            QCOMPARE(connected.startedAt(), start);
            seen << QStringLiteral("%1 %2 %3")
                        .arg(connected.connectionCount())
                        .arg(connected.connectionTime())
                        .arg(connected.connectedAt().isValid() ? "valid" : "invalid");
            // Holds because the clock does not move between a CONNECTED step and the look after
            // it; a state that kept an older time would fail.
            if (connected.connectedAt().isValid())
                QCOMPARE(connected.connectedAt(), now);
        };
        // The clock is a function reading now by reference, so moving now in the loop moves the
        // handler's time without waiting.
        ConnectionTimerHandler handler(connected, [&] { return now; });
        look();
        for (const QString &step : steps) {
            if (step.startsWith('+')) {
                now = now.addMSecs(step.mid(1).toLongLong());
                // Moving the clock adds no entry, so the expected list has one text for the start
                // and one per state.
                continue;
            }
            OpenVpnState state = stateNamed(step);
            handler.onState(state);
            look();
        }
        QCOMPARE(seen, expected);
    }

    void ipv6Binding_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("expected");
        // Binding depends on the command, unbinding does not: it is expected at either end, even
        // with nothing bound in this run.
        QTest::newRow("required, terminated")
            << true << "terminated" << QStringList { "bind ipv6", "unbind ipv6" };
        QTest::newRow("not required, terminated")
            << false << "terminated" << QStringList { "unbind ipv6" };
        QTest::newRow("not required, failed to start")
            << false << "failed" << QStringList { "unbind ipv6" };
    }

    void ipv6Binding()
    {
        QFETCH(bool, required);
        QFETCH(QString, end);
        QFETCH(QStringList, expected);
        RecordingOsAbstraction os;
        BindIpv6Handler handler(os);
        RecordingCommand command(required);
        handler.onOpenVpnPrepareArguments(command);
        end == "failed" ? handler.onOpenVpnFailedToStart() : handler.onOpenVpnTerminated();
        QCOMPARE(os.calls, expected);
    }
};

KELVORAN_TEST_MAIN(TestConnectionHandlers)
#include "tst_connectionhandlers.moc"
