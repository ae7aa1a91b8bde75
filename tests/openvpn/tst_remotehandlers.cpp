/*
 * Checks where OpenVPN's packets go as the server changes or a proxy stands in between, using real
 * routes in the network lab. Both tests take a snapshot as root, drop to the test user, write
 * settings, fill a handler list and start the driver. The recorder then supplies the events to
 * wait for, along with the routing table as it was at each remote query. Device and gateway come
 * from the "up" event, and the expected routes are built from them as text and looked for in the
 * output of ip. After the SIGTERM the snapshot must match again.
 */
#include "LogCapture.h"
#include "OsLayerLabTestCase.h"
#include "RecordingHandler.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"

#include "events/AbstractVpnCommand.h"
#include "events/HandlerList.h"
#include "model/ConnectVia.h"
#include "openvpn/CredentialsHandler.h"
#include "openvpn/CustomProxy.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/ManagementSocket.h"
#include "openvpn/PinnedIPHandler.h"
#include "openvpn/ProxyConfigurator.h"
#include "openvpn/TunManagerHandler.h"
#include "protection/IpPoolList.h"
#include "protection/PinnedIpPool.h"
#include "protection/StaticIpPool.h"
#include "protection/VpnInterface.h"
#include "protection/createOsAbstraction.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>
#include <unistd.h>

using kelvoran::test::LabProcess;
using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::OsLayerLabTestCase;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;

namespace {

// Blocks until the program ends and returns its standard output alone; error output is not part of
// the result. The exit code is optional, and a crash is told apart as -1, which no normal exit
// gives.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kelvoran::test::scaled(20000));
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The client's IPv4 routes of the main table as "destination via gateway dev device".
QStringList routes()
{
    QStringList result;
    // Asks for JSON so that the parsing doesn't hang on column order. Output that isn't valid JSON
    // gives an empty array and so an empty list.
    const QJsonArray entries
        = QJsonDocument::fromJson(run("ip", { "-j", "-4", "route", "show" }).toUtf8()).array();
    for (const QJsonValue &value : entries) {
        const QJsonObject route = value.toObject();
        QString destination = route.value("dst").toString();
        if (destination != "default" && !destination.contains('/'))
            destination += "/32";
        // A route without a gateway leaves that place empty, so its text has two spaces between
        // "via" and "dev" and can't match a route that has one.
        result << QStringLiteral("%1 via %2 dev %3")
                      .arg(destination, route.value("gateway").toString(),
                          route.value("dev").toString());
    }
    return result;
}

QStringList splitRoutes(const QString &gateway, const QString &device)
{
    QStringList result;
    for (const char *destination : { "0.0.0.0/2", "64.0.0.0/2", "128.0.0.0/2", "192.0.0.0/2" })
        result << QStringLiteral("%1 via %2 dev %3").arg(destination, gateway, device);
    return result;
}

// A /32 is more specific than the /2 split routes. It keeps the tunnel's own packets to this host
// on the outer link; without it they would be sent into the tunnel they carry.
QString hostRoute(const QString &server)
{
    return QStringLiteral("%1/32 via %2 dev %3")
        .arg(server, NetworkLab::ispGateway(), NetworkLab::outerInterface());
}

// Order and further entries don't matter, and an empty wanted list gives true.
bool containsAll(const QStringList &list, const QStringList &wanted)
{
    for (const QString &item : wanted) {
        if (!list.contains(item))
            return false;
    }
    return true;
}

// Not the opposite of containsAll(): when one of two routes is present, both functions return
// false. That is why checks for removed routes use this one.
bool containsNone(const QStringList &list, const QStringList &unwanted)
{
    for (const QString &item : unwanted) {
        if (list.contains(item))
            return false;
    }
    return true;
}

} // namespace

// The remote-address handlers with the real driver, OpenVPN and OS layer.
class TestRemoteHandlers : public OsLayerLabTestCase {
    Q_OBJECT

private slots:
    // Connects to the pinned server, then changes the pin and stops that server, so OpenVPN has to
    // ask for a remote again. Host route and split routes must follow each step, and nothing may
    // be left after the disconnect.
    void routesFollowTheChosenServer()
    {
        const QString before = NetworkLab::snapshot();
        const QStringList servers = NetworkLab::serverAddresses();
        // Settings of the user's own, read and written with the user's ids.
        TemporaryHome home;
        QVERIFY(TestUser::ownTree(home.path()));
        LogCapture log;
        auto user = std::make_unique<ScopedUserIds>();
        QVERIFY(user->isDropped());
        {
            BackendSettings settings;
            settings.setPreventIpv6Leak(false);
            settings.setAutoLoginOnConnect(false);
            // The pinned address wins over the configured ones, which start
            // with the other server.
            settings.setPinnedIp(NetworkLab::siteId(), QHostAddress(servers[0]));
            settings.setPinnedIpEnabled(NetworkLab::siteId(), true);
        }
        // A pool made after the settings object is gone must already see the pinned address;
        // otherwise the connection below would test the wrong thing.
        QCOMPARE(PinnedIpPool(NetworkLab::siteId()).getIp(), QHostAddress(servers[0]));
        // Lives on in the test object: the handlers go with deleteLater.
        m_os = createOsAbstraction();
        OsAbstraction *os = m_os.get();
        QStringList osErrors;
        connect(os, &OsAbstraction::errorMessage,
            [&](const QString &title, const QString &info) { osErrors << title + ": " + info; });
        const QSharedPointer<VpnInterface> interface = os->createOpenVpnInterface();
        const auto parameters = QSharedPointer<OpenVpnConnectionParameters>::create(m_site,
            ConnectVia::udp(), "AES-256-GCM", NetworkLab::udpPort(),
            QList<int> { NetworkLab::udpPort() }, "SHA512", 0, 0, 0, false);
        IpPoolList pools;
        // The pinned pool goes in first. The static pool alone would begin with servers[1], so a
        // first remote of servers[0] shows that the pin was used.
        pools.append(QSharedPointer<PinnedIpPool>::create(NetworkLab::siteId()));
        pools.append(QSharedPointer<StaticIpPool>::create(
            QList<QHostAddress> { QHostAddress(servers[1]), QHostAddress(servers[0]) }));
        RecordingFrontend frontend;

        const auto handlers = QSharedPointer<HandlerList>::create();
        ManagementSocket driver(
            os, parameters, handlers, nullptr, m_lab->applicationDirectory().path());
        const auto recorder = QSharedPointer<RecordingHandler>::create();
        recorder->prepareAction = [](AbstractVpnCommand &command) {
            command.setCipherOptions(BackendOpenVpnConfigCipher(
                "AES-256-GCM", NetworkLab::udpPort(), "SHA512", "ta.key", "", "", "", 0));
            // The test reads the device and gateway from the "up" event, so the command has to
            // report it.
            command.enableUpDownNotification();
        };
        QStringList routesAtRemote;
        // Each remote query adds one string holding the whole table, so value(0) is the state at
        // the first query, before the connection is up.
        recorder->remoteAction = [&](Remote &) { routesAtRemote << routes().join('\n'); };
        handlers->append(
            QSharedPointer<IpPoolHandler>(new IpPoolHandler(pools, 0), &QObject::deleteLater));
        handlers->append(QSharedPointer<CredentialsHandler>(
            new CredentialsHandler(frontend, interface, driver, parameters, NetworkLab::user(),
                NetworkLab::password()),
            &QObject::deleteLater));
        handlers->append(QSharedPointer<PinnedIPHandler>::create(NetworkLab::siteId(), pools));
        handlers->append(QSharedPointer<TunManagerHandler>(
            new TunManagerHandler(*os, interface, parameters, pools, 0, frontend),
            &QObject::deleteLater));
        handlers->append(recorder);

        driver.startVPN();
        QTRY_VERIFY2_WITH_TIMEOUT(!recorder->events.filter("state CONNECTED").isEmpty(),
            qPrintable(recorder->events.join('\n') + '\n' + m_lab->serverLog("udp")), 30000);
        // Comparing the whole list also proves that there was just one remote query up to now.
        QCOMPARE(recorder->events.filter(QRegularExpression("^remote ")),
            QStringList("remote " + servers[0] + " 1194 udp"));
        // The host route has to exist by the time the recorder sees the query, as OpenVPN starts
        // sending to the server after the answer.
        QVERIFY2(routesAtRemote.value(0).split('\n').contains(hostRoute(servers[0])),
            qPrintable(routesAtRemote.value(0)));
        const QStringList up
            = recorder->events.filter(QRegularExpression("^up ")).value(0).split(' ');
        QCOMPARE(up.size(), 3);
        const QStringList split = splitRoutes(up[2], up[1]);
        // Polled, since the routes need not be complete at the moment the state is reported.
        QTRY_VERIFY2(containsAll(routes(), split + QStringList(hostRoute(servers[0]))),
            qPrintable(routes().join('\n')));

        // Traffic to the target goes through the tunnel.
        QVERIFY(run("ip", { "route", "get", NetworkLab::target() }).contains("dev " + up[1]));
        // Starts at -1 so that a value never written can't pass for success.
        int pingExit = -1;
        run("ping", { "-c", "1", "-W", "5", NetworkLab::target() }, &pingExit);
        QCOMPARE(pingExit, 0);

        // The server goes away; the next remote query finds a new pinned address.
        BackendSettings().setPinnedIp(NetworkLab::siteId(), QHostAddress(servers[1]));
        // Only the effective id changes for the stop, while the user object stays alive. It must
        // be set back before the event loop runs again, or the driver would handle the reconnect
        // as root.
        QCOMPARE(seteuid(0), 0); // the server runs as root
        m_lab->stopServer("udp");
        QCOMPARE(seteuid(TestUser::uid()), 0);
        // OpenVPN notices the server's silence after the pushed ping-restart.
        QTRY_VERIFY2_WITH_TIMEOUT(!recorder->events.filter("state RECONNECTING").isEmpty(),
            qPrintable(recorder->events.join('\n')), 90000);
        // Checked once without polling: by the time the reconnect is reported, the split routes
        // must be gone already.
        QVERIFY(containsNone(routes(), split));
        QTRY_VERIFY_WITH_TIMEOUT(
            recorder->events.contains("remote " + servers[1] + " 1194 udp"), 30000);
        // One reading serves both checks, so the new server's host route and the absence of the
        // old one are seen in the same table.
        const QStringList moved = routes();
        QVERIFY2(moved.contains(hostRoute(servers[1])) && !moved.contains(hostRoute(servers[0])),
            qPrintable(moved.join('\n')));

        driver.sendSigTerm();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->count("terminated"), 1, 20000);
        // On failure the message lists the state, up, down and remote events next to the errors,
        // which shows the step where an error came up.
        QVERIFY2(osErrors.isEmpty(),
            qPrintable(
                (osErrors + recorder->events.filter(QRegularExpression("^(state|up|down|remote)")))
                    .join('\n')));
        // The start request's credentials went once; the reconnect asked the user.
        QCOMPARE(kelvoran::test::texts(frontend.calls).filter("error"), QStringList());
        // The log is captured from before the settings are written, so the check covers the first
        // login and the reconnect.
        QVERIFY(!log.text().contains(NetworkLab::password()));
        user.reset(); // the snapshot needs root
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

    // OpenVPN reaches the TCP server through an HTTP proxy in "isp" that the
    // settings name by host name: the name is looked up through the system's
    // name server, the proxy gets a host route past the split routes, and the
    // kill switch lets the tunnel's packets to it through.
    void customProxyByName()
    {
        // The kernel keeps a filter table once a guard has used it, empty and
        // open; the snapshot is to show what the guard leaves inside it.
        for (const char *tool : { "iptables", "ip6tables" }) {
            // Creating and deleting an empty chain loads the table without leaving anything in it.
            // The chain can be removed at once because it holds no rules and none refer to it.
            int exitCode = -1;
            run(tool, { "-w", "-N", "kelvoran-lab-prime" }, &exitCode);
            QCOMPARE(exitCode, 0);
            run(tool, { "-w", "-X", "kelvoran-lab-prime" }, &exitCode);
            QCOMPARE(exitCode, 0);
        }
        const QString before = NetworkLab::snapshot();
        const QString server = NetworkLab::serverAddresses()[0];
        const QString proxyPort = QStringLiteral("3128");
        // The proxy is a Python script passed on the command line and run inside the "isp"
        // namespace. The test waits for its "ready" line, as a connection attempt before that
        // could be refused. Its output is read again later to see what was asked of it.
        LabProcess proxyPeer(m_lab->isp().start(QStringLiteral("/usr/bin/python3"),
            { "-c", QString::fromUtf8(NetworkLab::tools()), "proxy", NetworkLab::proxyAddress(),
                proxyPort }));
        QVERIFY(proxyPeer.waitFor("ready\n"));
        // The resolver's count may not start at zero, so the check after connecting compares
        // against this number.
        const int lookupsBefore = m_lab->ispQueries(NetworkLab::proxyName());
        TemporaryHome home;
        QVERIFY(TestUser::ownTree(home.path()));
        LogCapture log;
        auto user = std::make_unique<ScopedUserIds>();
        QVERIFY(user->isDropped());
        {
            BackendSettings settings;
            settings.setPreventIpv6Leak(false);
            settings.setAutoLoginOnConnect(false);
            settings.setProxySettings(ProxySettings::CUSTOM);
            settings.setProxyCustomProtocol(BackendSettings::HTTP);
            // These setters report whether the value was taken; a refused name or port must stop
            // the test here. CustomProxy::fromSettings() below reads what this block has written.
            QVERIFY(settings.setProxyCustomAddress(NetworkLab::proxyName()));
            QVERIFY(settings.setProxyCustomPort(proxyPort));
        }
        // The first test's handlers go before its OS layer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The assignment destroys the OS layer still held from a test that ran before, so pending
        // deletions had to be carried out first.
        m_os = createOsAbstraction();
        OsAbstraction *os = m_os.get();
        QStringList osErrors;
        connect(os, &OsAbstraction::errorMessage,
            [&](const QString &title, const QString &info) { osErrors << title + ": " + info; });
        const QSharedPointer<VpnInterface> interface = os->createOpenVpnInterface();
        const auto parameters = QSharedPointer<OpenVpnConnectionParameters>::create(m_site,
            ConnectVia::tcpWithCustomProxy(), "AES-256-GCM", NetworkLab::tcpPort(),
            QList<int> { NetworkLab::tcpPort() }, "SHA512", 0, 0, 0, false);
        IpPoolList pools;
        pools.append(
            QSharedPointer<StaticIpPool>::create(QList<QHostAddress> { QHostAddress(server) }));
        RecordingFrontend frontend;
        // The tun handler, the configurator and the test share this one object, so the address
        // looked up during the connection can be read from it afterwards.
        const QSharedPointer<CustomProxy> proxy = CustomProxy::fromSettings();

        const auto handlers = QSharedPointer<HandlerList>::create();
        ManagementSocket driver(
            os, parameters, handlers, nullptr, m_lab->applicationDirectory().path());
        const auto recorder = QSharedPointer<RecordingHandler>::create();
        recorder->prepareAction = [](AbstractVpnCommand &command) {
            command.setCipherOptions(BackendOpenVpnConfigCipher(
                "AES-256-GCM", NetworkLab::tcpPort(), "SHA512", "ta.key", "", "", "", 0));
            command.enableUpDownNotification();
        };
        QStringList routesAtRemote;
        // Unlike in the first test, the routes of all remote queries go into one flat list, so
        // they can be passed straight to containsAll().
        recorder->remoteAction = [&](Remote &) { routesAtRemote << routes(); };
        handlers->append(
            QSharedPointer<IpPoolHandler>(new IpPoolHandler(pools, 0), &QObject::deleteLater));
        handlers->append(QSharedPointer<CredentialsHandler>(
            new CredentialsHandler(frontend, interface, driver, parameters, NetworkLab::user(),
                NetworkLab::password()),
            &QObject::deleteLater));
        auto *manager = new TunManagerHandler(*os, interface, parameters, pools, 0, frontend);
        // The proxy is set before the handler joins the list, so it is known before the first
        // event. From the next line on the shared pointer owns the handler and deletes it through
        // the event loop.
        manager->setCustomProxy(proxy);
        handlers->append(QSharedPointer<TunManagerHandler>(manager, &QObject::deleteLater));
        handlers->append(QSharedPointer<ProxyConfigurator>::create(proxy, *os));
        handlers->append(recorder);

        driver.startVPN();
        QTRY_VERIFY2_WITH_TIMEOUT(!recorder->events.filter("state CONNECTED").isEmpty(),
            qPrintable(recorder->events.join('\n') + '\n' + proxyPeer.output() + '\n'
                + m_lab->serverLog("tcp")),
            30000);
        QVERIFY(m_lab->ispQueries(NetworkLab::proxyName()) > lookupsBefore);
        // The settings hold only the name, so a matching address shows that the look-up's result
        // was stored in the shared object.
        QCOMPARE(proxy->address(), QHostAddress(NetworkLab::proxyAddress()));
        // OpenVPN went through the proxy, to the server the pool chose.
        QVERIFY2(proxyPeer.output().contains(QStringLiteral("connect %1 %2:%3")
                                                 .arg(NetworkLab::clientAddress(), server)
                                                 .arg(NetworkLab::tcpPort())
                                                 .toUtf8()),
            proxyPeer.output().constData());
        // The server keeps its host route although the packets go to the proxy; the proxy's own
        // route is the one that keeps them out of the tunnel.
        const QStringList hostRoutes { hostRoute(server), hostRoute(NetworkLab::proxyAddress()) };
        QVERIFY2(containsAll(routesAtRemote, hostRoutes), qPrintable(routesAtRemote.join('\n')));
        const QStringList up
            = recorder->events.filter(QRegularExpression("^up ")).value(0).split(' ');
        QCOMPARE(up.size(), 3);
        const QStringList split = splitRoutes(up[2], up[1]);
        QTRY_VERIFY2(containsAll(routes(), split + hostRoutes), qPrintable(routes().join('\n')));

        // The kill switch made now passes the tunnel's packets to the proxy, and
        // only to it of the hosts outside.
        interface->setInterfaceName(up[1]);
        auto guard = interface->createLanBlocker();
        QVERIFY(guard);
        QCOMPARE(seteuid(0), 0); // ping bound to the outer link needs root
        // Each call starts from -1 and returns ping's exit code; 0 means that a reply came.
        const auto pingExit = [](const QStringList &arguments) {
            int exitCode = -1;
            run("ping", QStringList { "-c", "1", "-W", "5" } + arguments, &exitCode);
            return exitCode;
        };
        // The first ping follows the routes into the tunnel. The other two are bound to the outer
        // link: the proxy must answer, while the resolver, also outside, must not.
        QCOMPARE(pingExit({ NetworkLab::target() }), 0);
        QCOMPARE(pingExit({ "-I", NetworkLab::outerInterface(), NetworkLab::proxyAddress() }), 0);
        QVERIFY(pingExit({ "-I", NetworkLab::outerInterface(), NetworkLab::ispResolver() }) != 0);
        // The driver gets the user's ids back before it is told to stop.
        QCOMPARE(seteuid(TestUser::uid()), 0);

        driver.sendSigTerm();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->count("terminated"), 1, 20000);
        // After the disconnect the host routes to the server and the proxy must be gone along with
        // the split routes.
        QVERIFY2(containsNone(routes(), split + hostRoutes), qPrintable(routes().join('\n')));
        QVERIFY2(osErrors.isEmpty(), qPrintable(osErrors.join('\n')));
        QCOMPARE(kelvoran::test::texts(frontend.calls).filter("error"), QStringList());
        // Released before the snapshot, or the guard's rules would show up as a difference, and
        // while the user's ids still apply, as they did when it was made.
        guard.reset();
        user.reset(); // the snapshot needs root
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }
};

// The tests need to start as root: they change firewall tables, switch ids and take snapshots. The
// moc output is included after it because the Q_OBJECT class is declared in this source file and
// not in a header.
KELVORAN_ROOT_TEST_MAIN(TestRemoteHandlers)
#include "tst_remotehandlers.moc"
