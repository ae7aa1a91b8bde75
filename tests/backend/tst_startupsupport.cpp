/*
 * Asks the start-up supports for OpenVPN, OpenConnect, WireGuard and the null connection for their
 * VPN interface, proxy, pool and route handlers, and tunnel, then checks which classes come back.
 * The machine is played by a recording StartupOs, whose flags steer the problem checks and whose
 * call record shows what an interface or handler did. Tests take the interface first, because the
 * handler and tunnel factories receive it. Tunnels that cannot start are started on purpose, with
 * a counting handler in their list to see the failure arrive. The WireGuard tests also write to
 * the backend settings and put them back at their end.
 */
#include "StartupFixture.h"
#include "TestMain.h"

#include "LogCapture.h"
#include "backend/NullTunnelImpl.h"
#include "backend/NullVpnStartupSupport.h"
#include "backend/OpenConnectVpnStartupSupport.h"
#include "backend/WireGuardVpnStartupSupport.h"
#include "events/OpenVpnState.h"
#include "model/ConnectVia.h"
#include "model/WireGuardConfig.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/ManagementSocket.h"
#include "protection/VpnInterface.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/WireGuardConnectionParameters.h"
#include "tunnels/openconnect/OpenConnectManagementSocket.h"
#include "tunnels/wireguard/WireGuardTunnelImpl.h"

#include "ParametersFixture.h"

using namespace kelvoran::test;

// QtTest carries column values in a QVariant, so this pointer type has to be registered before a
// data function names it in addColumn or a test fetches it. The macro must stand outside any
// namespace.
Q_DECLARE_METATYPE(const ConnectVia *)

namespace {

// Counts the events that say a tunnel could not start.
class FailureCounter : public NullHandler {
public:
    // Counts calls instead of setting a flag, so a comparison with 1 also catches a failure that
    // is reported twice.
    void onOpenVpnFailedToStart() override { ++failures; }
    int failures = 0;
};

// A pool that counts how often it is told to draw anew.
class CountingPool : public IpPoolInterface {
public:
    // The pool always has the same usable address, so the number of resets is the only thing about
    // it that changes.
    CountingPool() : IpPoolInterface(STATIC_IP) { }
    bool hasUsableIp() const override { return true; }
    QHostAddress getIp() const override { return QHostAddress("198.51.100.10"); }
    void reset() override { ++resets; }
    QString toString() const override { return QString(); }
    int resets = 0;
};

// Names the WireGuard interface it was asked for ("custom 203.0.113.9",
// "key a2V5", "provider", "public site") and makes a recording one.
class WireGuardOs : public StartupOs {
public:
    // Each factory below leaves a different text in the asked list, which is how a test tells
    // which one the support chose.
    QSharedPointer<VpnInterface> createWireGuardInterface() override { return made("provider"); }
    QSharedPointer<VpnInterface> createWireGuardInterfaceForPublicSite() override
    {
        return made("public site");
    }
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomKey(
        const QByteArray &key) override
    {
        return made("key " + QString::fromLatin1(key));
    }
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomConfig(
        const WireGuardConfig &config) override
    {
        return made("custom " + config.endpointHost());
    }
    bool isWireGuardProblemDetected() override { return wireGuardProblem; }

    QStringList asked;
    bool wireGuardProblem = false;

private:
    // Records the request before making the interface. The interface is given a pointer to this
    // object's call record, so the WireGuardOs should outlive the interfaces it makes; the tests
    // declare it first, and locals are destroyed in reverse order.
    QSharedPointer<VpnInterface> made(const QString &kind)
    {
        asked << kind;
        return QSharedPointer<RecordingVpnInterface>::create("kelvoran-wg", &calls);
    }
};

WireGuardConfig customConfig()
{
    QFile typical(ConfigDirectory::fixturePath(QStringLiteral("wireguard-typical.conf")));
    if (!typical.open(QIODevice::ReadOnly))
        qFatal("cannot read the WireGuard fixture");
    return WireGuardConfig("USA", "home",
        QString::fromUtf8(typical.readAll())
            .replace(QLatin1String("vpn.example.net"), QLatin1String("203.0.113.9")));
}

// Fixes everything about a dedicated site except its address and key data, the two things the
// WireGuard interface rows vary.
KelvoranServerSite typedDedicatedSite(const QString &address, const QByteArray &key)
{
    return makeUserDedicatedIpSite(
        "USA", "office", address, QDir(), QString(), 0, true, 51820, false, 0, false, key);
}

} // namespace

// The start-up supports of OpenVPN, OpenConnect, WireGuard and the null connection.
class TestStartupSupport : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and after each data row, so objects queued for
    // deletion by one row are gone before the next begins.
    void cleanup()
    {
        // Drivers and handlers go with deleteLater.
        releaseDeferred();
    }

    // Three calls are made on the tunnel, yet exactly one failure is expected in total: sending
    // credentials or a termination signal must not add another, and none of them may leave the
    // tunnel running.
    void nullTunnelFailsOnceAndNeverRuns()
    {
        const auto handlers = QSharedPointer<HandlerList>::create();
        const auto counter = QSharedPointer<FailureCounter>::create();
        handlers->append(counter);
        NullTunnelImpl tunnel(handlers);
        QVERIFY(!tunnel.isRunning());
        tunnel.startVPN();
        tunnel.sendUsernamePassword("user", "password");
        tunnel.sendSigTerm();
        QCOMPARE(counter->failures, 1);
        QVERIFY(!tunnel.isRunning());
    }

    // Expects harmless objects instead of null pointers, so that a caller can use the results as
    // it would those of a real connection.
    void nullSupportMakesNothing()
    {
        StartupOs os;
        os.tunTapProblem = true;
        RecordingFrontend frontend;
        RecordingStateTracker tracker;
        IpPoolList pools;
        NullVpnStartupSupport support;
        // Whatever the machine has, the null connection needs neither.
        QVERIFY(!support.isTunTapProblemDetected());
        QVERIFY(!support.isWireGuardProblemDetected());
        const QSharedPointer<VpnInterface> interface = support.createVpnInterface(fixtureSite());
        // The arrow asks the interface object itself whether it is null, so a null object is
        // expected here and not an empty pointer. The weak pointer in the OS staying empty shows
        // that the OS was not asked to make one.
        QVERIFY(interface->isNull());
        QVERIFY(os.interface.isNull());

        HandlerList handlers;
        const auto parameters = makeNullConnectionParameters();
        support.addProxyHandler(handlers);
        support.addStealthProxyHandler(
            handlers, os, interface, parameters, frontend, pools, tracker);
        handlers.append(support.createIpPoolHandler(pools));
        handlers.append(support.createTunManagerHandler(interface, parameters, pools, frontend));
        // Both proxy calls ran on the same list before the two appends, so exactly two names also
        // proves that they added nothing.
        QCOMPARE(classNames(handlers), QStringList({ "NullHandler", "NullHandler" }));

        const auto list = QSharedPointer<HandlerList>::create();
        const auto counter = QSharedPointer<FailureCounter>::create();
        list->append(counter);
        const QSharedPointer<AbstractManagementSocket> tunnel
            = support.createTunnel(interface, frontend, parameters, list, nullptr);
        QVERIFY(tunnel.dynamicCast<NullTunnelImpl>());
        // Starting the tunnel shows that it reports to the very list passed to createTunnel.
        tunnel->startVPN();
        QCOMPARE(counter->failures, 1);
    }

    void openVpnSupportHandlers_data()
    {
        // The second column holds the class names expected after both proxy calls together. Plain
        // UDP and TCP expect an empty list, and the two proxy transports expect one handler each.
        QTest::addColumn<const ConnectVia *>("connectVia");
        QTest::addColumn<QStringList>("appended");

        QTest::newRow("UDP") << ConnectVia::udp() << QStringList();
        QTest::newRow("TCP") << ConnectVia::tcp() << QStringList();
        QTest::newRow("stealth proxy")
            << ConnectVia::tcpWithStealthProxy() << QStringList { "ShadowSocksHandler" };
        QTest::newRow("custom proxy")
            << ConnectVia::tcpWithCustomProxy() << QStringList { "ProxyConfigurator" };
    }

    void openVpnSupportHandlers()
    {
        QFETCH(const ConnectVia *, connectVia);
        QFETCH(QStringList, appended);

        StartupOs os;
        RecordingFrontend frontend;
        RecordingStateTracker tracker;
        IpPoolList pools;
        OpenVpnVpnStartupSupport support(&os, connectVia);
        const QSharedPointer<VpnInterface> interface = support.createVpnInterface(fixtureSite());
        // The OS keeps only a weak pointer to the interface it made. Comparing it with the
        // returned one shows that the support passes that same object on and does not wrap or
        // replace it.
        QCOMPARE(interface, os.interface.toStrongRef());
        const auto parameters = QSharedPointer<OpenVpnConnectionParameters>::create(fixtureSite(),
            connectVia, "AES-128-GCM", 443, QList<int> { 443 }, "SHA256", 0, 0, 0, false);

        HandlerList handlers;
        support.addStealthProxyHandler(
            handlers, os, interface, parameters, frontend, pools, tracker);
        support.addProxyHandler(handlers);
        // Both calls are made for each transport and only their joint result is checked. For the
        // custom proxy row that is a single ProxyConfigurator, so the stealth call must have left
        // the list alone.
        QCOMPARE(classNames(handlers), appended);

        // The returned handlers go into a list of their own, because the first one is reserved for
        // what the proxy calls append.
        HandlerList made;
        made.append(support.createIpPoolHandler(pools));
        made.append(support.createTunManagerHandler(interface, parameters, pools, frontend));
        QCOMPARE(classNames(made), QStringList({ "IpPoolHandler", "TunManagerHandler" }));
        const QSharedPointer<AbstractManagementSocket> tunnel = support.createTunnel(
            interface, frontend, parameters, QSharedPointer<HandlerList>::create(), nullptr);
        QVERIFY(tunnel.dynamicCast<ManagementSocket>());
        // Creating the tunnel must not start it; that is left to startVPN.
        QVERIFY(!tunnel->isRunning());
    }

    void openVpnSupportAsksTheMachineForTunTapOnly()
    {
        StartupOs os;
        OpenVpnVpnStartupSupport support(&os, ConnectVia::udp());
        QVERIFY(!support.isTunTapProblemDetected());
        // The flag changes after the support was built, so the second answer is right only if the
        // support asks the OS on each call and does not keep an earlier result.
        os.tunTapProblem = true;
        QVERIFY(support.isTunTapProblemDetected());
        QVERIFY(!support.isWireGuardProblemDetected());
    }

    // A driver reading OpenVPN fields from other parameters would misread them.
    void openVpnSupportGivenOtherParameters()
    {
        StartupOs os;
        RecordingFrontend frontend;
        OpenVpnVpnStartupSupport support(&os, ConnectVia::udp());
        const auto list = QSharedPointer<HandlerList>::create();
        const auto counter = QSharedPointer<FailureCounter>::create();
        list->append(counter);
        // Null parameters make the OpenVPN support return a tunnel that reports a failed start.
        // The caller still gets a usable object and learns of the problem through its handlers, as
        // with other start failures.
        const QSharedPointer<AbstractManagementSocket> tunnel
            = support.createTunnel(support.createVpnInterface(fixtureSite()), frontend,
                makeNullConnectionParameters(), list, nullptr);
        QVERIFY(tunnel.dynamicCast<NullTunnelImpl>());
        tunnel->startVPN();
        QCOMPARE(counter->failures, 1);
    }

    // The transport adds the same handlers to either tunnel.
    void openConnectSupport_data() { openVpnSupportHandlers_data(); }

    // The OS's tun interface, the proxy handler of the transport, the pool
    // and route handlers told the tunnel is OpenConnect (its script runs lay
    // the split routes, so the route handler leaves them alone), and the
    // OpenConnect driver.
    void openConnectSupport()
    {
        QFETCH(const ConnectVia *, connectVia);
        QFETCH(QStringList, appended);

        StartupOs os;
        RecordingFrontend frontend;
        RecordingStateTracker tracker;
        IpPoolList pools;
        OpenConnectVpnStartupSupport support(&os, connectVia);
        QVERIFY(!support.isTunTapProblemDetected());
        // As with OpenVPN, the flag is raised after construction to show that the answer is read
        // from the OS at the time of the call.
        os.tunTapProblem = true;
        QVERIFY(support.isTunTapProblemDetected());
        QVERIFY(!support.isWireGuardProblemDetected());
        const QSharedPointer<VpnInterface> interface = support.createVpnInterface(fixtureSite());
        QCOMPARE(interface, os.interface.toStrongRef());
        QCOMPARE(interface->interfaceName(), QString("kelvoran-oc"));
        const auto parameters = QSharedPointer<OpenConnectConnectionParameters>::create(
            fixtureSite(), connectVia, false);

        HandlerList handlers;
        support.addStealthProxyHandler(
            handlers, os, interface, parameters, frontend, pools, tracker);
        support.addProxyHandler(handlers);
        QCOMPARE(classNames(handlers), appended);

        HandlerList made;
        made.append(support.createIpPoolHandler(pools));
        made.append(support.createTunManagerHandler(interface, parameters, pools, frontend));
        QCOMPARE(classNames(made), QStringList({ "IpPoolHandler", "TunManagerHandler" }));
        // The OpenVPN support's route and pool handlers, beside them, do lay
        // the routes and draw the pools anew after failed reconnects.
        OpenVpnVpnStartupSupport openVpn(&os, ConnectVia::udp());
        const auto pool = QSharedPointer<CountingPool>::create();
        pools.append(pool);
        const QSharedPointer<OpenVpnLifeCycleHandler> openVpnPool
            = openVpn.createIpPoolHandler(pools);
        // The first pass takes the OpenConnect pool handler and the second the OpenVPN one. The
        // loop holds raw pointers; the made list and openVpnPool keep the handlers alive
        // meanwhile.
        for (OpenVpnLifeCycleHandler *handler :
            { made.handlers().at(0).data(), openVpnPool.data() }) {
            // Both handlers are judged by the same pool, so its count starts from zero in each
            // pass.
            pool->resets = 0;
            // The bound is inclusive, so the handler sees one reconnect more than the limit: with
            // a limit of 3 it would get four states. Fewer might not trigger a reset, and the
            // OpenVPN pass would fail.
            for (int i = 0; i <= IpPoolHandler::reconnectsBeforeReset; ++i) {
                OpenVpnState reconnecting = OpenVpnState::reconnecting(QString());
                handler->onState(reconnecting);
            }
            // The right side is the expected value: false while the OpenConnect handler is under
            // test, true for the OpenVPN one. How often the pool was reset does not matter, only
            // whether it was.
            QCOMPARE(pool->resets > 0, handler == openVpnPool.data());
        }
        const QSharedPointer<OpenVpnLifeCycleHandler> openVpnRoutes
            = openVpn.createTunManagerHandler(interface, parameters, pools, frontend);
        for (OpenVpnLifeCycleHandler *routes :
            { made.handlers().at(1).data(), openVpnRoutes.data() }) {
            // Both handlers work on the same interface and so share one call record. Without
            // clearing it, calls from one pass could be taken for those of the next.
            os.calls.clear();
            OpenVpnState reconnecting = OpenVpnState::reconnecting(QString());
            routes->onState(reconnecting);
            OpenVpnState connected
                = OpenVpnState::connected(QString(), "203.0.113.200", "198.51.100.10");
            routes->onState(connected);
            // A recorded "if del routes" is the sign that a handler manages routes itself. It must
            // be absent for the OpenConnect handler and present for the OpenVPN one after the same
            // two states.
            QCOMPARE(os.calls.contains("if del routes"), routes == openVpnRoutes.data());
        }

        const QSharedPointer<AbstractManagementSocket> tunnel = support.createTunnel(
            interface, frontend, parameters, QSharedPointer<HandlerList>::create(), nullptr);
        QVERIFY(tunnel.dynamicCast<OpenConnectManagementSocket>());
        QVERIFY(!tunnel->isRunning());
    }

    void wireGuardInterfaceForTheSite_data()
    {
        // The asked column is the text WireGuardOs records for the chosen factory, and logLine is
        // the message expected for the same choice.
        QTest::addColumn<KelvoranServerSite>("site");
        QTest::addColumn<bool>("configurationStored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("logLine");

        const QString custom = "Create WireGuard interface with custom configuration";
        // The configuration's own site is a dedicated site with key data:
        // the configuration text.
        QTest::newRow("custom configuration")
            << customWireGuardSite(customConfig()) << true << "custom 203.0.113.9" << custom;
        // This site has key data and a stored configuration for its address, 203.0.113.9. The
        // configuration must win, so the key is not what reaches the OS.
        QTest::newRow("dedicated site with a stored configuration")
            << typedDedicatedSite("203.0.113.9", "a2V5") << true << "custom 203.0.113.9" << custom;
        // The same site with nothing stored falls back to its key data, which has to reach the OS
        // unchanged.
        QTest::newRow("dedicated site with key data")
            << typedDedicatedSite("203.0.113.9", "a2V5") << false << "key a2V5"
            << "Create WireGuard interface with custom WireGuard key";
        QTest::newRow("dedicated site without key data")
            << typedDedicatedSite("203.0.113.10", QByteArray()) << true << "provider"
            << "Create WireGuard interface with Kelvoran configuration";
        // A stored configuration must not affect a public site, which has a factory of its own.
        QTest::newRow("public site")
            << fixtureSite() << true << "public site"
            << "Create WireGuard interface with Kelvoran configuration for public site (always "
               "ask for dynamic local ip)";
    }

    void wireGuardInterfaceForTheSite()
    {
        QFETCH(KelvoranServerSite, site);
        QFETCH(bool, configurationStored);
        QFETCH(QString, asked);
        QFETCH(QString, logLine);

        // The settings seal the configurations only while they name a
        // configuration directory.
        ConfigDirectory directory;
        // The configuration is stored before the support exists, so it is in place whenever the
        // support looks it up. Rows without one write an empty list and do not rely on what an
        // earlier row left.
        BackendSettings().setWireGuardCustomConfigs(configurationStored
                ? QList<WireGuardConfig> { customConfig() }
                : QList<WireGuardConfig>());
        WireGuardOs os;
        WireGuardVpnStartupSupport support(&os);
        // Capturing starts just before the call under test, so messages from the setup stay out of
        // it.
        LogCapture log;
        const QSharedPointer<VpnInterface> interface = support.createVpnInterface(site);
        // Comparing the whole list also proves that the OS was asked once, with no second factory
        // tried along the way.
        QCOMPARE(os.asked, QStringList(asked));
        QCOMPARE(interface->interfaceName(), QString("kelvoran-wg"));
        // The filter keeps each line that contains the common beginning of these messages, so a
        // single match means that one choice was logged and no other.
        QCOMPARE(log.lines().filter("Create WireGuard interface"), QStringList(logLine));
        // The settings outlive this function, so the list is emptied for the tests that follow,
        // while the configuration directory still exists.
        BackendSettings().setWireGuardCustomConfigs({});
    }

    void wireGuardSupportHandlers()
    {
        // The proxy choices of the settings mean nothing to WireGuard.
        BackendSettings().setProxySettings(ProxySettings::CUSTOM);
        WireGuardOs os;
        RecordingFrontend frontend;
        RecordingStateTracker tracker;
        IpPoolList pools;
        WireGuardVpnStartupSupport support(&os);
        QVERIFY(!support.isTunTapProblemDetected());
        QVERIFY(!support.isWireGuardProblemDetected());
        // Both flags are raised together, so the two answers show that WireGuard reports its own
        // problem and ignores the one with tun/tap, the reverse of the OpenVPN support.
        os.wireGuardProblem = true;
        os.tunTapProblem = true;
        QVERIFY(support.isWireGuardProblemDetected());
        QVERIFY(!support.isTunTapProblemDetected());

        const QSharedPointer<VpnInterface> interface = support.createVpnInterface(fixtureSite());
        const auto parameters
            = QSharedPointer<WireGuardConnectionParameters>::create(fixtureSite(), 1443, false);
        HandlerList handlers;
        // The list starts with one handler, so the check below shows that the proxy calls neither
        // add to a list in use nor remove from it, even with a custom proxy set.
        handlers.append(QSharedPointer<NullHandler>::create());
        support.addProxyHandler(handlers);
        support.addStealthProxyHandler(
            handlers, os, interface, parameters, frontend, pools, tracker);
        QCOMPARE(classNames(handlers), QStringList("NullHandler"));

        HandlerList made;
        made.append(support.createIpPoolHandler(pools));
        made.append(support.createTunManagerHandler(interface, parameters, pools, frontend));
        QCOMPARE(classNames(made), QStringList({ "IpPoolHandler", "TunManagerHandler" }));
        const QSharedPointer<AbstractManagementSocket> tunnel = support.createTunnel(
            interface, frontend, parameters, QSharedPointer<HandlerList>::create(), nullptr);
        QVERIFY(tunnel.dynamicCast<WireGuardTunnelImpl>());
        QVERIFY(!tunnel->isRunning());
        // Nothing done so far, from making the interface to making the tunnel, may have recorded a
        // call that mentions a blackhole.
        QVERIFY(os.calls.filter("blackhole").isEmpty());
        // Later tests read the same settings, so the proxy choice goes back to direct.
        BackendSettings().setProxySettings(ProxySettings::DIRECT);
    }
};

// The test class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below,
// after the class definition. Without it the meta-object code would be missing and the program
// would not link.
KELVORAN_TEST_MAIN(TestStartupSupport)
#include "tst_startupsupport.moc"
