/*
 * Connects OpenVPN through real tunnel children to real peers in a lab network, then checks
 * routes, sockets, firewall rules, reachability and clean-up. The lab, its peers and the proxy
 * list are built once as root and shared by the rows. A row that isn't skipped drops to the test
 * user, wires a handler list around a ManagementSocket, connects, pings and terminates, then
 * compares the network with a snapshot taken at its start. Root is taken back only for the steps
 * that need it, so the order of dropping and restoring user ids matters throughout.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "RecordingHandler.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"
#include "lab/ObfuscationPeers.h"

#include "events/AbstractVpnCommand.h"
#include "events/HandlerList.h"
#include "events/NullVpnStateTracker.h"
#include "model/ConnectVia.h"
#include "openvpn/CredentialsHandler.h"
#include "openvpn/FireWallHandler.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/ManagementSocket.h"
#include "openvpn/STunnelHandler.h"
#include "openvpn/ShadowSocksHandler.h"
#include "openvpn/TunManagerHandler.h"
#include "openvpn/WsTunnelHandler.h"
#include "os/BlackHoleRoute.h"
#include "os/BlackHoleRouteManager.h"
#include "protection/IpPoolList.h"
#include "protection/StaticIpPool.h"
#include "protection/VpnInterface.h"
#include "protection/createOsAbstraction.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ProviderStreamKey.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

using kelvoran::test::LabProcess;
using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ObfuscationPeers;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;
using kelvoran::test::texts;

namespace {

// Used twice, and both must agree: ss-server listens on it and the proxy list names it.
const int stealthPort = 8389;
const int wsTunnelPort = ObfuscationPeers::wsTunnelPort();
// Serves as the password on both ends and as a search text: a row ends by checking that it never
// reached the log, so it must stay a phrase that no log line would contain by chance.
const QString stealthSecret = QStringLiteral("lab stealth secret");
const QString stealthAddress = QStringLiteral("203.0.113.20");
// Answered with NetworkLab::webAddress() by the ISP resolver.
const QString stealthName = QStringLiteral("stealth.provider.lab.example");

// Blocks until the program ends or the scaled time limit passes, without running the caller's
// event loop, and returns standard output only. A crash is reported as exit code -1, so it can't
// pass for success.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kelvoran::test::scaled(20000));
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString hostRoute(const QString &server)
{
    return server + " via " + NetworkLab::ispGateway();
}

// Sockets of this namespace open to other hosts, apart from OpenVPN's own
// unconnected UDP socket (it binds no port of its own, but the kernel lists it).
QStringList openListeners()
{
    // The options drop the header and keep numeric addresses, so each line is one socket.
    QStringList result;
    for (const QString &line : run("ss", { "-Hlntup" }).split('\n', Qt::SkipEmptyParts)) {
        // Counted from zero, field 4 is the local address and port, after protocol, state and the
        // two queue sizes.
        const QString local = line.simplified().section(' ', 4, 4);
        if (!local.startsWith("127.") && !local.startsWith("[::1]")
            && !line.contains("((\"openvpn\""))
            result << line.simplified();
    }
    return result;
}

// The real, effective, saved and file-system user ids of the process that
// listens on the loopback port.
QString listenerIds(int port)
{
    for (const QString &line : run("ss", { "-Hlntup" }).split('\n', Qt::SkipEmptyParts)) {
        if (line.simplified().section(' ', 4, 4) != QStringLiteral("127.0.0.1:%1").arg(port))
            continue;
        // If no process id is shown or its status can't be read, the raw line is returned, so that
        // the failed comparison shows what was there.
        const QRegularExpressionMatch pid = QRegularExpression("pid=(\\d+)").match(line);
        QFile status("/proc/" + pid.captured(1) + "/status");
        if (!pid.hasMatch() || !status.open(QIODevice::ReadOnly))
            return line;
        // Cuts out the rest of the "Uid:" line and turns its tabs into single spaces, for example
        // "1000 1000 1000 1000".
        return QString::fromUtf8(status.readAll())
            .section("\nUid:", 1, 1)
            .section('\n', 0, 0)
            .simplified();
    }
    return QString();
}

// The provider enciphers with a stream cipher, its own inverse.
QByteArray encipher(const QByteArray &plain)
{
    return ProviderStreamKey::ofBuild().decipher(plain);
}

} // namespace

// OpenVPN through each obfuscation tunnel, with the real children and peers:
// stunnel, ss-local against ss-server on the VPN server and as stealth
// proxy, and the WebSocket tunnel client against its server.
class TestObfuscationTunnels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_obfuscation = std::make_unique<ObfuscationPeers>(*m_lab);
        QVERIFY2(m_obfuscation->isUp(), qPrintable(m_obfuscation->failure()));
        QCOMPARE(m_lab->isp().run("ip", { "addr", "add", stealthAddress + "/32", "dev", "lo" }), 0);
        // The cipher method must be the one written in the proxy list below, or client and server
        // can't understand each other.
        m_peers << LabProcess(m_lab->isp().start("/usr/bin/ss-server",
            { "-s", "0.0.0.0", "-p", QString::number(stealthPort), "-k", stealthSecret, "-m",
                "chacha20-ietf-poly1305" }));
        // Without this wait a row could try the proxy before it accepts connections.
        QVERIFY2(m_peers.last().waitFor("listening at"), m_peers.last().output());

        // The two entries share port and secret and differ in the host: %1 is the address and %4
        // the name, which must be looked up first. Rows pick an entry by country and city, as in
        // "USA-Dallas".
        m_lab->configDirectory().write("configs-stealth-proxies.csv",
            encipher(QStringLiteral("Country;City;Host;Port;Password;Method\n"
                                    "USA;Dallas;%1;%2;%3;chacha20-ietf-poly1305\n"
                                    "CAN;Toronto;%4;%2;%3;chacha20-ietf-poly1305\n")
                         .arg(stealthAddress)
                         .arg(stealthPort)
                         .arg(stealthSecret, stealthName)
                         .toUtf8()));
        m_site = NetworkLab::site();
        QCOMPARE(m_site.serverSiteId(), NetworkLab::siteId());
        // The first guard brings the filter table into being, empty when it
        // goes: made here, before the rows compare snapshots.
        for (const char *program : { "/usr/sbin/iptables", "/usr/sbin/ip6tables" }) {
            // The order matters: -X can only delete the chain that -N has just made.
            for (const char *action : { "-N", "-X" }) {
                int exitCode = -1;
                run(program, { action, "KELVORAN_LAB_FILTER" }, &exitCode);
                QCOMPARE(exitCode, 0);
            }
        }
        // A precondition of the ShadowSocks rows, checked here so that a wrong site fails once and
        // early.
        QVERIFY(m_site.hasShadowSocks());
        // The user's handlers read the stealth-proxy list.
        QVERIFY(QFile::setPermissions(
            m_lab->configDirectory().path(), QFileDevice::Permissions(0x7755)));
    }

    // A failed row can leave its host route to the peer; the next row checks
    // that its own is gone, so none may be left over.
    void cleanup()
    {
        // A failed check returns from the test function, which destroys its ScopedUserIds, so the
        // routes are deleted as root again.
        const QString viaIsp = " via " + NetworkLab::ispGateway();
        for (const QString &line : run("ip", { "-4", "route" }).split('\n')) {
            const QString destination = line.section(' ', 0, 0);
            if (line.contains(viaIsp) && destination != "default" && !destination.contains('/'))
                run("ip", { "route", "del", destination + "/32" });
        }
    }

    void cleanupTestCase()
    {
        // The handlers are released with deleteLater and were given a reference to the
        // OsAbstraction, so pending deletions must run before m_os goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_os.reset();
        for (LabProcess &peer : m_peers)
            peer.stop();
        // Built on the lab, so it has to go before it.
        m_obfuscation.reset();
        m_lab.reset();
    }

    void connectsThroughTheTunnel_data()
    {
        QTest::addColumn<QString>("kind");
        // OpenVPN's own protocol inside the tunnel. It selects the server port, the ConnectVia and
        // the protocol word expected in the remote line.
        QTest::addColumn<QString>("protocol");
        // The address the tunnel child talks to.
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("stealthId");
        // Path of the stock client, used only by the rows whose name starts with "stock".
        QTest::addColumn<QString>("program");
        // Blackhole routes laid, as the start-up leaves the network while
        // the tunnel is built.
        QTest::addColumn<bool>("locked");
        const QString server = NetworkLab::serverAddresses()[0];
        QTest::newRow("stunnel") << "stunnel"
                                 << "tcp" << server << ""
                                 << "" << false;
        QTest::newRow("ShadowSocks") << "ss"
                                     << "tcp" << server << ""
                                     << "" << false;
        QTest::newRow("stealth proxy") << "stealth"
                                       << "tcp" << stealthAddress << "USA-Dallas"
                                       << "" << false;
        // The name is looked up past the blackhole routes.
        QTest::newRow("stealth proxy by name, network locked")
            << "stealth"
            << "tcp" << NetworkLab::webAddress() << "CAN-Toronto"
            << "" << true;
        QTest::newRow("WebSocket tunnel, UDP") << "ws"
                                               << "udp" << server << ""
                                               << "" << false;
        QTest::newRow("WebSocket tunnel, TCP") << "ws"
                                               << "tcp" << server << ""
                                               << "" << false;
        // When the variable is unset, both stock rows still exist but skip themselves.
        const QString stock = qEnvironmentVariable("KELVORAN_STOCK_WSTUNNEL");
        QTest::newRow("stock WebSocket-tunnel client, UDP")
            << "ws"
            << "udp" << server << "" << stock << false;
        QTest::newRow("stock WebSocket-tunnel client, TCP")
            << "ws"
            << "tcp" << server << "" << stock << false;
    }
    void connectsThroughTheTunnel()
    {
        QFETCH(QString, kind);
        QFETCH(QString, protocol);
        QFETCH(QString, peer);
        QFETCH(QString, stealthId);
        QFETCH(QString, program);
        QFETCH(bool, locked);
        // The row's name decides this, so renaming a stock row changes what it runs.
        const bool stockRow = QString(QTest::currentDataTag()).startsWith("stock");
        if (stockRow && program.isEmpty())
            QSKIP("No stock WebSocket-tunnel client given (KELVORAN_STOCK_WSTUNNEL)");
        // The children as the build lays them out, or the stock client alone.
        QTemporaryDir stockDirectory;
        QString applicationDirectory = QStringLiteral(KELVORAN_APPLICATION_DIRECTORY);
        if (stockRow) {
            // The link carries the name the handler's own program has, so that the handler finds
            // the stock client when given this directory.
            QVERIFY(QFile::link(
                program, stockDirectory.filePath(QLatin1String(WsTunnelHandler::programName))));
            // QTemporaryDir makes a directory only its owner may enter, and the child is started
            // after the drop to the test user.
            QVERIFY(TestUser::ownTree(stockDirectory.path()));
            applicationDirectory = stockDirectory.path();
        }

        const QString server = NetworkLab::serverAddresses()[0];
        const bool udp = protocol == "udp";
        const int port = udp ? NetworkLab::udpPort() : NetworkLab::tcpPort();
        // Taken as root and before the row touches the network, so the comparison at the end shows
        // whatever the row left behind.
        const QString before = NetworkLab::snapshot();
        TemporaryHome home;
        ConfigDirectory::pointSettingsAt(m_lab->configDirectory().path());
        // Must come before the ids are dropped, as only root can give files away.
        QVERIFY(TestUser::ownTree(home.path()));
        LogCapture log;
        // From here on the row acts as the test user, except where it takes root back. Destroying
        // the object restores the ids.
        auto user = std::make_unique<ScopedUserIds>();
        QVERIFY(user->isDropped());
        {
            BackendSettings settings;
            settings.setPreventIpv6Leak(false);
            settings.setAutoLoginOnConnect(false);
            settings.setProxyStealthProxyId(stealthId);
        }
        m_os = createOsAbstraction();
        OsAbstraction *os = m_os.get();
        QStringList osErrors;
        connect(os, &OsAbstraction::errorMessage,
            [&](const QString &title, const QString &info) { osErrors << title + ": " + info; });
        BlackHoleRouteManager blackHoleRoutes(*os, {});
        // Declared out here to keep the blackhole routes in place for the whole connection. It is
        // released after termination, before the routes are compared.
        QSharedPointer<BlackHoleRoute> lock;
        if (locked) {
            lock = blackHoleRoutes.acquireRoute(true, false, {});
            QVERIFY(lock->isActive());
        }
        const QSharedPointer<VpnInterface> interface = os->createOpenVpnInterface();
        const auto parameters = QSharedPointer<OpenVpnConnectionParameters>::create(m_site,
            udp ? ConnectVia::udp() : ConnectVia::tcp(), "AES-256-GCM", port, QList<int> { port },
            "SHA512", 0, ObfuscationPeers::shadowSocksPort(), wsTunnelPort, false);
        IpPoolList pools;
        pools.append(
            QSharedPointer<StaticIpPool>::create(QList<QHostAddress> { QHostAddress(server) }));
        RecordingFrontend frontend;
        NullVpnStateTracker tracker;

        // The driver gets the list while it is still empty, because CredentialsHandler needs a
        // reference to the driver. The handlers are appended below, and all of them must be in
        // before startVPN().
        const auto handlers = QSharedPointer<HandlerList>::create();
        ManagementSocket driver(
            os, parameters, handlers, nullptr, m_lab->applicationDirectory().path());
        const auto recorder = QSharedPointer<RecordingHandler>::create();
        recorder->prepareAction = [&](AbstractVpnCommand &command) {
            command.setCipherOptions(parameters->cipherSettings());
            command.enableUpDownNotification();
        };
        QStringList routesAtRemote;
        // Keeps the route table as it stands when the remote is handled, so the check can tell
        // that the route to the peer was there by then and not just later.
        recorder->remoteAction = [&](Remote &) { routesAtRemote << run("ip", { "-4", "route" }); };
        // With deleteLater as deleter, dropping the last reference only queues the deletion; it
        // happens when deferred deletions are next processed.
        QSharedPointer<ObfuscationTunnelHandler> tunnel;
        if (kind == "stunnel") {
            tunnel.reset(new STunnelHandler(*os, interface, parameters, pools, frontend, tracker,
                             BackendSettings::STunnel542, applicationDirectory),
                &QObject::deleteLater);
        } else if (kind == "ws") {
            tunnel.reset(new WsTunnelHandler(*os, interface, parameters, pools, frontend, tracker,
                             applicationDirectory),
                &QObject::deleteLater);
        } else {
            // One handler serves both "ss" and "stealth"; the flag tells them apart.
            tunnel.reset(new ShadowSocksHandler(*os, interface, parameters, frontend, pools,
                             tracker, kind == "stealth", applicationDirectory),
                &QObject::deleteLater);
        }
        handlers->append(
            QSharedPointer<IpPoolHandler>(new IpPoolHandler(pools, 0), &QObject::deleteLater));
        handlers->append(QSharedPointer<CredentialsHandler>(
            new CredentialsHandler(frontend, interface, driver, parameters, NetworkLab::user(),
                NetworkLab::password()),
            &QObject::deleteLater));
        handlers->append(QSharedPointer<TunManagerHandler>(
            new TunManagerHandler(*os, interface, parameters, pools, 0, frontend),
            &QObject::deleteLater));
        // The kill switch, armed at the server query: the child must reach
        // its peer through it.
        handlers->append(QSharedPointer<FireWallHandler>::create(interface, parameters));
        handlers->append(tunnel);
        handlers->append(recorder);

        driver.startVPN();
        QTRY_VERIFY2_WITH_TIMEOUT(!recorder->events.filter("state CONNECTED").isEmpty(),
            qPrintable(recorder->events.join('\n') + '\n' + texts(frontend.calls).join('\n') + '\n'
                + log.timeline()),
            60000);
        // Only the first remote counts. With none recorded, value(0) yields an empty string and
        // the comparison fails instead of crashing.
        const QString remote = recorder->events.filter(QRegularExpression("^remote ")).value(0);
        // stunnel and the WebSocket client stand in for the server, so OpenVPN's remote is their
        // loopback port. For the ShadowSocks kinds the remote stays the real server and port, as
        // ss-local is a SOCKS proxy on the way there.
        const QString openVpnProtocol = udp ? "udp" : "tcp-client";
        // OpenVPN talks to the child, which reaches its peer past the tunnel.
        QCOMPARE(remote,
            kind == "stunnel" || kind == "ws"
                ? QStringLiteral("remote 127.0.0.1 %1 %2")
                      .arg(tunnel->localPort())
                      .arg(openVpnProtocol)
                : QStringLiteral("remote %1 %2 %3").arg(server).arg(port).arg(openVpnProtocol));
        QVERIFY2(
            routesAtRemote.value(0).contains(hostRoute(peer)), qPrintable(routesAtRemote.value(0)));
        if (kind == "ss" || kind == "stealth") {
            // The first hold waited for ss-local's listening line: it is
            // released after it, not when ss-local started.
            const QStringList lines = log.lines();
            // indexOf() with an expression must match the entire line, hence the ".*" at both
            // ends.
            const int ready
                = lines.indexOf(QRegularExpression(".*ShadowSocks started successfully.*"));
            QVERIFY(ready >= 0);
            QVERIFY2(!lines.mid(ready).filter("Hold: releasing a HoldLock").isEmpty(),
                qPrintable(lines.filter(QRegularExpression("Hold|ShadowSocks")).join('\n')));
        }
        QCOMPARE(seteuid(0), 0); // to see the sockets of every process
        const QStringList listeners = openListeners();
        const QString childIds = listenerIds(tunnel->localPort());
        // Dropped again before any further check can return and before events are processed, so
        // the driver does no work as root.
        QCOMPARE(seteuid(TestUser::uid()), 0);
        // All four ids must be the test user's. A saved id of 0 would let the child become root
        // again.
        QCOMPARE(childIds, QStringLiteral("%1 %1 %1 %1").arg(TestUser::uid()));
        QVERIFY2(listeners.isEmpty(), qPrintable(listeners.join('\n')));
        user.reset(); // iptables-save needs all of root
        const QString firewall = run("/usr/sbin/iptables-save", {});
        // The waits below run the event loop, so the driver's work must be back under the test
        // user first.
        user = std::make_unique<ScopedUserIds>();
        QVERIFY2(firewall.contains("-A KELVORAN_LANBLOCKER_OUTPUT -d " + peer + "/32 -j ACCEPT"),
            qPrintable(firewall));
        // A loaded machine may lay the split routes long after the state was
        // seen; a ping before them would meet the black-hole routes.
        QTRY_VERIFY2_WITH_TIMEOUT(
            run("ip", { "route", "get", NetworkLab::target() }).contains("dev tun"),
            qPrintable(log.timeline()), 180000);
        int pingExit = -1;
        // One lost echo on a loaded machine is no failure; none coming back is.
        run("ping", { "-c", "3", "-i", "0.5", "-W", "5", NetworkLab::target() }, &pingExit);
        QCOMPARE(pingExit, 0);

        driver.sendSigTerm();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->count("terminated"), 1, 20000);
        // The blackhole routes must be gone before the final comparison, as the first snapshot was
        // taken without them.
        lock.reset();
        QVERIFY(!tunnel->isChildRunning());
        // The route to the peer was needed only while the child ran. On failure the message keeps
        // the last 8000 characters of related log lines; "oute" matches both "Route" and "route".
        QVERIFY2(!run("ip", { "-4", "route" }).contains(hostRoute(peer)),
            qPrintable(log.text()
                           .split('\n')
                           .filter(QRegularExpression("oute|WsTunnel|Remote"))
                           .join('\n')
                           .right(8000)));
        QVERIFY2(osErrors.isEmpty(), qPrintable(osErrors.join('\n')));
        QCOMPARE(texts(frontend.calls).filter("error"), QStringList());
        // Both secrets are searched for in every completed row, whatever its kind.
        QVERIFY(!log.text().contains(ObfuscationPeers::shadowSocksSecret())
            && !log.text().contains(stealthSecret));
        tunnel.reset();
        user.reset(); // the snapshot needs root
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ObfuscationPeers> m_obfuscation;
    QList<LabProcess> m_peers;
    KelvoranServerSite m_site;
    // A member rather than a local, so that it outlives the test function: handlers whose deletion
    // is still queued hold a reference to it.
    std::unique_ptr<OsAbstraction> m_os;
};

// The rows drop from root and return to it, so the process has to start as root.
KELVORAN_ROOT_TEST_MAIN(TestObfuscationTunnels)
#include "tst_obfuscationtunnels.moc"
