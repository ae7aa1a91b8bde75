/*
 * Runs the start-up of a VPN attempt against the real Linux layer in a network sandbox and
 * compares the kernel's routes before, during and after it. Each test drops to the user's ids and
 * then builds its own OS layer, DnsStack and black-hole manager; where the middle of an attempt
 * matters, the routes are read inside the tracker's progress callback. The lab network is made
 * once and shared, so what a test changes in it has to be undone before the next one. Changing the
 * network takes root, so it is done before the ids are dropped or through a helper that takes root
 * back for one command.
 */
#include "ConfigDirectory.h"
#include "KernelRefusal.h"
#include "LogCapture.h"
#include "StartupFixture.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"
#include "lab/SystemFileOverride.h"
#include "lab/provider/ProviderTestKeys.h"

#include "backend/NullVpnStartupSupport.h"
#include "model/ConnectVia.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/DnsJson.h"
#include "protection/createOsAbstraction.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/StartupProductCreator.h"
#include "serverlist/StoredServerSites.h"
#include "serverlist/WireGuardConnectionParameters.h"
#include "web/SecureNetworkAccessManager.h"

#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

// Runs a tool as root while the test has the program's ids.
int asRoot(const QString &program, const QStringList &arguments, PeerNamespace *peer = nullptr)
{
    // Only the effective id changes hands, which works as long as root is still the real or the
    // saved id. A result of -1 from the first step means that root was not regained and nothing
    // was run.
    const uid_t uid = geteuid();
    if (seteuid(0) != 0)
        return -1;
    const int code
        = peer ? peer->run(program, arguments) : NamespaceSandbox::run(program, arguments);
    // Without the abort the rest of the test would go on as root and could pass where the program,
    // with the user's ids, would fail.
    if (seteuid(uid) != 0)
        abort();
    return code;
}

// The client's IPv4 routes of the main table, as ip prints them.
QStringList routes()
{
    // Empty parts are skipped, so the line break at the end adds no entry and an empty table gives
    // an empty list.
    QString output;
    NamespaceSandbox::run("ip", { "-4", "route", "show" }, &output);
    return output.split('\n', Qt::SkipEmptyParts);
}

// Joins the IPv4 lines that open with a black-hole type and the IPv6 routes of type unreachable.
// One line is one entry, so the size of the list is the number of routes laid in both families
// together.
QStringList blackHoles()
{
    return routes().filter(QRegularExpression("^(blackhole|unreachable) ")) + [] {
        QString output;
        NamespaceSandbox::run("ip", { "-6", "route", "show", "type", "unreachable" }, &output);
        return output.split('\n', Qt::SkipEmptyParts);
    }();
}

// WireGuard without an interface: the attempt goes on past the key wait and
// ends at the interface step, without a tunnel.
class InterfacelessWireGuardCreator : public StartupSupportCreator {
public:
    // A null object and not an empty pointer: an empty pointer ends the start at once, as a tunnel
    // type that is not available, and the key wait would not be reached.
    QSharedPointer<VpnStartupSupport> createWireGuardStartupSupport(OsAbstraction *) const override
    {
        return QSharedPointer<NullVpnStartupSupport>::create();
    }
};

} // namespace

// The start-up against the real OS layer in the lab, with black-hole routes on.
class TestStartupLab : public QObject {
    Q_OBJECT

private slots:
    // The order matters: the user has to exist before a tree can be given to it, and the lab has
    // to be up before its site and directory are read. A check that fails here keeps the tests
    // from running at all.
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_site = NetworkLab::site();
        QCOMPARE(m_site.serverSiteId(), NetworkLab::siteId());
        // The program reads its configuration with the user's ids.
        QVERIFY(TestUser::ownTree(m_lab->configDirectory().path()));
        StartupProductCreator::install(std::make_unique<StartupSupportCreator>());
    }

    void init()
    {
        {
            // The inner block ends this object before the home directory changes hands below.
            // Routes managed in house and the IPv6 leak protection bring the black holes into the
            // attempt; the look-up before connecting is off because hostnameWait calls that step
            // itself.
            BackendSettings settings;
            settings.setManageRoutesInHouse(true);
            settings.setPreventIpv6Leak(true);
            settings.setLookupHostnameBeforeConnecting(false);
        }
        // hostnameWait judges by this file whether a look-up got an answer, so a file left by an
        // earlier test would falsify both of its rows.
        DnsJson::removeLocalFile();
        // The program reads and writes them with the user's ids.
        QVERIFY(TestUser::ownTree(QDir::homePath()));
    }

    // Runs once the test's ScopedUserIds has gone out of scope, since the commands below need
    // root. Objects waiting for their deletion go first, so that the routes they hold are taken
    // back by their owners before the rest is flushed. The default route is set with replace,
    // which works whether defaultRouteWait left one or not.
    void cleanup()
    {
        releaseDeferred();
        // Nothing a failed test left behind reaches the next one.
        NamespaceSandbox::run(
            "ip", { "route", "replace", "default", "via", NetworkLab::ispGateway() });
        NamespaceSandbox::run("ip", { "route", "flush", "type", "blackhole" });
        NamespaceSandbox::run("ip", { "-6", "route", "flush", "type", "unreachable" });
        // Takes away the DROP rule of hostnameWait, which would keep the resolver silent in later
        // tests. The whole chain is emptied, so a rule that must last for the run cannot be put
        // there.
        if (m_lab)
            m_lab->isp().run("iptables", { "-F", "INPUT" });
        // wireGuardKeyWait installs a creator without an interface, which must not reach another
        // test.
        StartupProductCreator::install(std::make_unique<StartupSupportCreator>());
    }

    // Goes backwards through the order of making: the provider lab was built on a reference to the
    // network lab, so the network lab has to go last.
    void cleanupTestCase()
    {
        StartupProductCreator::install(nullptr);
        m_manager.reset();
        m_provider.reset();
        m_lab.reset();
    }

    void defaultRouteWait_data()
    {
        // Both rows end as RESULT_TYPE_ABORTED, so it is the text that tells an attempt that got
        // to the interface step from one stopped in the wait.
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QString>("outcome");

        // The null parameters go on until the interface step.
        QTest::newRow("the route comes back")
            << false << "RESULT_TYPE_ABORTED It was not possible to set up the VPN interface.";
        QTest::newRow("aborted while waiting")
            << true << "RESULT_TYPE_ABORTED Aborted by the user.";
    }

    // Starts without a default route and changes the situation at the third poll, from inside the
    // progress report: the route comes back or an abort is queued. The wait must notice either one
    // by itself.
    void defaultRouteWait()
    {
        QFETCH(bool, abort);
        QFETCH(QString, outcome);

        QCOMPARE(NamespaceSandbox::run("ip", { "route", "del", "default" }), 0);
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
        StartupPeers peers;
        DnsStack dnsStack(os.get());
        BlackHoleRouteManager blackHoleRoutes(*os, {});
        const auto startup
            = peers.startup(makeNullConnectionParameters(), *os, dnsStack, { 20, 10 });
        int polls = 0;
        QStringList blackHolesWhileWaiting;
        // The count rises only for the waiting text, because the first condition cuts the second
        // one off for other texts. Polls 1 and 2 return, poll 3 acts, and poll 4 and later ones
        // return again, so the change is made once.
        peers.tracker.onProgress = [&](const QString &text) {
            if (text != "CHECKING_DEFAULT_ROUTE PROGRESSING" || ++polls != 3)
                return;
            blackHolesWhileWaiting = blackHoles();
            // Queued, so that abort() runs from the event loop and not inside the report the start
            // is just making. Putting the route back needs root, which the test has given up by
            // now, hence asRoot().
            if (abort)
                QMetaObject::invokeMethod(
                    startup.get(), [&] { startup->abort(); }, Qt::QueuedConnection);
            else
                asRoot("ip", { "route", "add", "default", "via", NetworkLab::ispGateway() });
        };

        const QSharedPointer<VpnProcess> process = peers.start(*startup, blackHoleRoutes);
        QCOMPARE(peers.outcome(*process), outcome);
        // Both families count here: two IPv4 routes, which unprotectedAttemptEnds finds alone, and
        // two IPv6 routes.
        QCOMPARE(blackHolesWhileWaiting.size(), 4);
        // At least three and not exactly three, as another poll may be reported before the abort
        // or the new route takes effect.
        QVERIFY(peers.tracker.progress.count("CHECKING_DEFAULT_ROUTE PROGRESSING") >= 3);
        QVERIFY(peers.tracker.progress.contains(
            abort ? "CHECKING_DEFAULT_ROUTE FAILED" : "CHECKING_DEFAULT_ROUTE SUCCESS"));
        QCOMPARE(
            peers.tracker.progress.contains("PREPARE_GENERIC_VPN_ENVIRONMENT ONGOING"), !abort);
        // The attempt's routes went with it.
        QCOMPARE(peers.tracker.progress.mid(peers.tracker.progress.size() - 4),
            QStringList(
                { "DISABLE_SEAMLESS_RECONNECT ONGOING", "DISABLE_SEAMLESS_RECONNECT SUCCESS",
                    "DISABLE_IPV6_PROTECTION ONGOING", "DISABLE_IPV6_PROTECTION SUCCESS" }));
        QCOMPARE(blackHoles(), QStringList());
    }

    void hostnameWait_data()
    {
        QTest::addColumn<bool>("silentResolver");
        QTest::addColumn<QString>("end");

        QTest::newRow("names resolved") << false << "LOOKUP_HOSTNAME_BEFORE_CONNECTING SUCCESS";
        QTest::newRow("skipped while the resolver is silent")
            << true << "LOOKUP_HOSTNAME_BEFORE_CONNECTING SKIPPED";
    }

    // Calls the look-up step alone, without a start around it, while the black holes already
    // stand. An answer can then come in only by a route that the step lays for the resolver, so
    // the table is read before, during and after the step.
    void hostnameWait()
    {
        QFETCH(bool, silentResolver);
        QFETCH(QString, end);

        // Set while the test is still root. DROP gives the sender neither an answer nor an error,
        // so the step keeps waiting until it is skipped; a rejection could end the look-up early.
        if (silentResolver)
            QCOMPARE(m_lab->isp().run(
                         "iptables", { "-I", "INPUT", "-p", "udp", "--dport", "53", "-j", "DROP" }),
                0);
        // The count runs on through the whole lab, so only a rise above this value shows that this
        // look-up reached the resolver.
        const int queriesBefore = m_lab->ispQueries(NetworkLab::serverName());
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
        StartupPeers peers;
        DnsStack dnsStack(os.get());
        BlackHoleRouteManager blackHoleRoutes(*os, {});
        // There is no attempt to lay the black holes, so the test lays them and holds them to its
        // end.
        const QSharedPointer<BlackHoleRoute> route = blackHoleRoutes.acquireRoute(true, true, {});
        QVERIFY(route->isActive());
        const auto parameters = QSharedPointer<OpenVpnConnectionParameters>::create(m_site,
            ConnectVia::udp(), "AES-256-GCM", NetworkLab::udpPort(),
            QList<int> { NetworkLab::udpPort() }, "SHA512", 0, 0, 0, false);
        // The parameters must name a host and not an address, or there would be nothing to look
        // up.
        QCOMPARE(parameters->remoteHosts(), QStringList(NetworkLab::serverName()));
        const auto startup = peers.startup(parameters, *os, dnsStack, { 20, 1000 });

        // The blank at the end closes the gateway's address: without it a gateway ending in .1
        // would also match a line with one ending in .10.
        const QString resolverRoute
            = QStringLiteral("%1 via %2 ").arg(NetworkLab::ispResolver(), NetworkLab::ispGateway());
        const QStringList before = routes();
        QStringList during;
        peers.tracker.onProgress = [&](const QString &text) {
            if (!during.isEmpty()
                || text != "LOOKUP_HOSTNAME_BEFORE_CONNECTING PROGRESSING_SKIPPABLE")
                return;
            during = routes();
            if (silentResolver)
                QMetaObject::invokeMethod(
                    startup.get(), [&] { startup->skip(); }, Qt::QueuedConnection);
        };
        // True is expected in both rows: a skipped look-up is no failure and lets an attempt go
        // on.
        QVERIFY(startup->lookupHostnameBeforeConnecting());
        const QStringList after = routes();

        QCOMPARE(peers.tracker.progress.last(), end);
        // Only the wait's own route lets the look-up past the black holes.
        QVERIFY2(before.filter(resolverRoute).isEmpty(), qPrintable(before.join('\n')));
        QVERIFY2(!during.filter(resolverRoute).isEmpty(), qPrintable(during.join('\n')));
        QVERIFY2(after.filter(resolverRoute).isEmpty(), qPrintable(after.join('\n')));
        QCOMPARE(after, before);
        if (silentResolver) {
            QVERIFY(!DnsJson::localFileExists());
        } else {
            QVERIFY(m_lab->ispQueries(NetworkLab::serverName()) > queriesBefore);
            QStringList cached;
            for (const QHostAddress &address :
                DnsJson::hostAddresses(DnsJson::loadLocal(), NetworkLab::serverName()))
                cached << address.toString();
            // Sorted because the order of the addresses in the file is not under test; the lab's
            // list has to be in sorted order too.
            cached.sort();
            QCOMPARE(cached, NetworkLab::serverAddresses());
        }
    }

    // With the IPv6 routes refused the IPv4 ones still go in, but half a protection counts as
    // none: the attempt ends before the default-route check and takes the IPv4 routes back.
    void unprotectedAttemptEnds()
    {
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        // The kernel refuses the IPv6 route changes, as it does without IPv6.
        LinuxAbstractionOptions options;
        // The pattern catches the route changes that begin with -6; the others still reach the
        // kernel, which is why two IPv4 black holes are found below.
        options.routeExchange = refusingChanges(QStringLiteral("-6 *"));
        LinuxAbstractionImpl os(std::make_unique<LinuxNetworkProtectionFactory>(), options);
        StartupPeers peers;
        DnsStack dnsStack(&os);
        BlackHoleRouteManager blackHoleRoutes(os, {});
        const auto startup = peers.startup(makeNullConnectionParameters(), os, dnsStack);
        QStringList blackHolesLaid;
        // Read at the report of the failure, as the routes already laid are gone again by the time
        // the outcome is known.
        peers.tracker.onProgress = [&](const QString &text) {
            if (text == "ENABLE_IPV6_PROTECTION FAILED")
                blackHolesLaid = blackHoles();
        };

        const QSharedPointer<VpnProcess> process = peers.start(*startup, blackHoleRoutes);
        QCOMPARE(peers.outcome(*process),
            QString("RESULT_TYPE_ABORTED The network could not be protected while connecting: "
                    "the black-hole routes could not be set."));
        QCOMPARE(blackHolesLaid.size(), 2);
        QVERIFY(!peers.tracker.progress.contains("CHECKING_DEFAULT_ROUTE ONGOING"));
        QVERIFY(peers.tracker.progress.contains("DISABLE_SEAMLESS_RECONNECT SUCCESS"));
        QCOMPARE(blackHoles(), QStringList());
    }

    // Without the wg tool a WireGuard attempt stops at the preliminary checks
    // and says why, before any route is touched.
    void wireGuardWithoutItsTool()
    {
        // Hidden before the ids are dropped, and held in a variable so that the tool stays away
        // for the whole test.
        const QSharedPointer<SystemFileOverride> hidden = SystemFileOverride::hide("/usr/bin/wg");
        QVERIFY(hidden && hidden->isActive());
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
        StartupPeers peers;
        DnsStack dnsStack(os.get());
        BlackHoleRouteManager blackHoleRoutes(*os, {});
        const auto startup = peers.startup(
            QSharedPointer<WireGuardConnectionParameters>::create(m_site, 0, false), *os, dnsStack);
        const QStringList before = routes();

        const QSharedPointer<VpnProcess> process = peers.start(*startup, blackHoleRoutes);
        QCOMPARE(
            peers.outcome(*process), QString("RESULT_TYPE_TRY_AGAIN Preliminary checks failed!"));
        // The bit of the WireGuard check alone. The same bit together with 0x04 for tun/tap makes
        // the 0x0c in preliminaryChecks, so another value here would mean that a further check had
        // failed.
        QCOMPARE(peers.lastFlags(), 0x08);
        QCOMPARE(routes(), before);
        QCOMPARE(blackHoles(), QStringList());
    }

    // A dedicated WireGuard site the provider manages gets its key from the
    // real key service behind the attempt's black-hole routes; the routes the
    // refresher lays for it go when the wait ends, by a key or by a skip.
    void wireGuardKeyWait_data()
    {
        QTest::addColumn<bool>("skip");

        QTest::newRow("key from the service") << false;
        QTest::newRow("skipped while the service is silent") << true;
    }

    void wireGuardKeyWait()
    {
        QFETCH(bool, skip);

        // Made by whichever row runs first and kept for the other, so a row also works when it is
        // run alone. The tree is handed to the user again once the provider is up, before the
        // manager opens the directory with the user's ids.
        if (!m_provider) {
            m_provider = std::make_unique<ProviderLab>(*m_lab);
            QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
            QVERIFY(TestUser::ownTree(m_lab->configDirectory().path()));
            // Replies a skip leaves unanswered are deleted after the test, with
            // the manager still there, as the process's manager always is.
            ScopedUserIds user;
            m_manager = std::make_unique<SecureNetworkAccessManager>(
                QDir(m_lab->configDirectory().path()),
                QByteArray::fromBase64(providerkeys::signingPublicKey));
        }
        // Otherwise the request could travel over a connection left open by the row before, and
        // nothing would have to be looked up or connected through the routes under test.
        m_manager->clearConnectionCache();
        const QString keyPath = QStringLiteral("/wgapi.php");
        QVERIFY(m_provider->clearFaults());
        if (skip) {
            // The service takes the request and counts it but sends no reply, so the wait lasts
            // until the skip.
            ProviderFault silent;
            silent.hang = true;
            QVERIFY(m_provider->setFault(keyPath, silent));
        }
        const ProviderSettings &provider = m_provider->settings();
        const QJsonObject dedicated = provider.account.value("ips").toArray().at(0).toObject();
        // The key the service hands out. The site below starts with "old-key", so the two can be
        // told apart at the end.
        const QByteArray freshKey = dedicated.value("wireguard-privatekey").toString().toUtf8();
        StartupProductCreator::install(std::make_unique<InterfacelessWireGuardCreator>());

        ScopedUserIds user;
        QVERIFY(user.isDropped());
        const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
        StartupPeers peers;
        peers.settings.setLoginCredentials(provider.user, provider.password);
        peers.settings.setSecurityToken(provider.account.value("security-token").toString());
        QSettings().setValue("preferences/web-host-key-service", "keys." + NetworkLab::webHost());
        const KelvoranServerSite site = makeServerDedicatedIpSite("USA", "lab office",
            dedicated.value("Dedicated").toString(), peers.settings.configDir(), "udp",
            NetworkLab::udpPort(), true, NetworkLab::wireGuardPort(), false, 0, false, "old-key");
        // The site is stored as well as given to the parameters, because a new key has to arrive
        // in both places.
        setDedicatedIps(peers.settings, { site });
        const auto parameters = QSharedPointer<WireGuardConnectionParameters>::create(
            site, NetworkLab::wireGuardPort(), true);
        DnsStack dnsStack(os.get());
        BlackHoleRouteManager blackHoleRoutes(*os, {});
        const auto startup
            = peers.startup(parameters, *os, dnsStack, { 20, 1000 }, m_manager.get());

        const QString step = "WIREGUARD_PRIVATE_KEY_REFRESH_BEFORE_CONNECTING ";
        // The refresher needs two ways past the black holes: one to the resolver for the service's
        // name and one to the service itself.
        const QStringList refresherRoutes {
            QStringLiteral("%1 via %2 ").arg(NetworkLab::ispResolver(), NetworkLab::ispGateway()),
            QStringLiteral("%1 via %2 ").arg(NetworkLab::webAddress(), NetworkLab::ispGateway())
        };
        const int requestsBefore = m_provider->requests(keyPath).size();
        const QStringList before = routes();
        QStringList protectedBefore;
        QStringList whilePosted;
        QStringList protectedAfter;
        // Reads the table at the last report before the wait and at the first one after it. The
        // skip row also reads it inside the wait, but not before the service has counted the
        // request; an earlier skip could fall into the look-up, with the request not yet sent.
        peers.tracker.onProgress = [&](const QString &text) {
            if (text == "CHECKING_DEFAULT_ROUTE SUCCESS")
                protectedBefore = routes();
            else if (text == parameters->prepareStepId() + " ONGOING")
                protectedAfter = routes();
            else if (skip && whilePosted.isEmpty() && text == step + "PROGRESSING_SKIPPABLE"
                && m_provider->requests(keyPath).size() > requestsBefore) {
                whilePosted = routes();
                QMetaObject::invokeMethod(
                    startup.get(), [&] { startup->skip(); }, Qt::QueuedConnection);
            }
        };

        LogCapture log;
        const QSharedPointer<VpnProcess> process = peers.start(*startup, blackHoleRoutes);
        // The start went on past the wait, to the interface this test has not.
        QCOMPARE(peers.outcome(*process),
            QString("RESULT_TYPE_ABORTED It was not possible to set up the VPN interface."));
        // A missing report gives -1 and fails here with the whole progress printed, instead of
        // comparing the wrong neighbour below.
        const int waitEnd = peers.tracker.progress.indexOf(step + (skip ? "SKIPPED" : "SUCCESS"));
        QVERIFY2(waitEnd > 0, qPrintable(peers.tracker.progress.join('\n')));
        QCOMPARE(
            peers.tracker.progress.value(waitEnd + 1), parameters->prepareStepId() + " ONGOING");
        // Exactly one request: the wait neither repeats it nor sends another after the skip.
        QCOMPARE(m_provider->requests(keyPath).size(), requestsBefore + 1);

        // Enciphered in the settings file, for that site, and the attempt's own.
        const QByteArray key = skip ? QByteArray("old-key") : freshKey;
        QCOMPARE(dedicatedIps(peers.settings).value(0).wireGuardKeyData(), key);
        QCOMPARE(parameters->serverSite().wireGuardKeyData(), key);
        // Brings pending changes into the file first, so that the search for the plain key reads
        // the final contents.
        QSettings().sync();
        QVERIFY(!TemporaryHome::readFile(QSettings().fileName()).contains(freshKey));
        QVERIFY(!log.text().contains(QString::fromUtf8(freshKey)));

        if (skip) {
            for (const QString &route : refresherRoutes)
                QVERIFY2(!whilePosted.filter(route).isEmpty(), qPrintable(whilePosted.join('\n')));
        }
        // Shows that the black holes stood when the wait began; without them the absence of the
        // refresher's routes would prove nothing.
        QVERIFY(!protectedBefore.filter(QRegularExpression("^(blackhole|unreachable) ")).isEmpty());
        for (const QString &route : refresherRoutes)
            QVERIFY2(protectedBefore.filter(route).isEmpty(), qPrintable(route));
        QCOMPARE(blackHoles().size(), 0);
        // Equal tables show that the refresher's routes were gone before the next step began, and
        // not just at the end of the attempt.
        QCOMPARE(protectedAfter, protectedBefore);
        QCOMPARE(routes(), before);
    }

private:
    // Members are destroyed from last to first, so this order keeps the lab alive until the
    // provider that refers to it is gone.
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
    std::unique_ptr<SecureNetworkAccessManager> m_manager;
    KelvoranServerSite m_site;
};

KELVORAN_ROOT_TEST_MAIN(TestStartupLab)
#include "tst_startuplab.moc"
