/*
 * Drives the real engine into a start-up that the lab holds at a chosen point, stops it there and
 * measures how soon "disconnected" arrives. A data row names the moment to hold, the stop command
 * and the event or child process that shows the point has been reached. The row then compares
 * child processes and network snapshots with those taken before. The held state lives in the lab,
 * not in the engine, so the row, its timer and the cleanup all release it through hold().
 */
#include "ConfigDirectory.h"
#include "NamespaceSandbox.h"
#include "OpenConnectFixture.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ObfuscationPeers.h"

#include "model/ConnectVia.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <memory>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

// The processes this one started, by their ids.
QStringList childProcesses()
{
    // This kernel list is kept per thread: it is the main thread's, whose id equals the process
    // id, so a child forked by another thread would not appear.
    QFile file(QString("/proc/%1/task/%1/children").arg(getpid()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(' ', Qt::SkipEmptyParts);
}

// Goes by the executable link, so a child that has forked but not yet executed the program still
// shows this test's binary and is not counted. The leading slash makes the whole file name match,
// not just its end.
QStringList childrenRunning(const QString &program)
{
    QStringList found;
    for (const QString &child : childProcesses()) {
        if (QFileInfo("/proc/" + child + "/exe").symLinkTarget().endsWith('/' + program))
            found << child;
    }
    return found;
}

// The lab's site as the row connects to it.
QSharedPointer<ConnectionPreferences> preferencesFor(const QString &moment)
{
    const ServerSiteDetails site = toServerSiteDetails(NetworkLab::site());
    if (moment == "proxy") {
        return QSharedPointer<OpenVpnConnectionPreferences>::create(site,
            ConnectVia::tcpWithCustomProxy(), QStringLiteral("AES-256-GCM"),
            QStringLiteral("SHA512"), NetworkLab::tcpPort(), QList<int> { NetworkLab::tcpPort() },
            SecureTunnelNone, 0, 0);
    }
    if (moment == "stunnel") {
        return QSharedPointer<OpenVpnConnectionPreferences>::create(site, ConnectVia::tcp(),
            QStringLiteral("AES-256-GCM"), QStringLiteral("SHA512"), NetworkLab::tcpPort(),
            QList<int> { NetworkLab::tcpPort() }, SecureTunnelSTunnel, 0, 0);
    }
    if (moment == "openconnect")
        return QSharedPointer<OpenConnectConnectionPreferences>::create(site, ConnectVia::udp());
    // Reached by "route", "name", "openvpn" and "silent", which differ in what is held or awaited,
    // not in the preferences.
    return EngineLab::openVpnPreferences("udp");
}

// The client namespace's IPv4 default route, as "ip route" prints it.
QStringList defaultRoute()
{
    ScopedRoot root;
    QString output;
    NamespaceSandbox::run("ip", { "-4", "route", "show", "default" }, &output);
    // Split into words so that hold() can append them unchanged to an "ip route" add or del; an
    // empty list means there is no default route.
    return output.trimmed().split(' ', Qt::SkipEmptyParts);
}

// Kept without -I or -D, since iptables deletes a rule by the same specification that inserted it.
const QStringList dnsDrop { "INPUT", "-d", NetworkLab::ispResolver(), "-j", "DROP" };
const QStringList serverDrop { "INPUT", "-p", "udp", "--dport",
    QString::number(NetworkLab::udpPort()), "-j", "DROP" };

} // namespace

// A stop that comes while a connection starts, at each moment the start-up
// can wait at, through the real engine in the lab: it is acted on at once,
// the tunnel programs end, and the machine is left as it was.
class TestEngineStopWhileStarting : public QObject {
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
        QVERIFY(
            !EngineLab::installProgram(KELVORAN_APPLICATION_DIRECTORY "/stunnel_5_42").isEmpty());
        openconnecttest::trustCertificates(m_lab->configDirectory(), { m_lab->openConnectPin() });
        // Loaded once here, so that the first chain does not show in a snapshot.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        // Must be read while the route exists: the "route" row deletes it, and these words are
        // then what restores it.
        m_route = defaultRoute();
        QVERIFY(!m_route.isEmpty());
    }

    void cleanupTestCase()
    {
        // The peers were built on the lab, so they go first.
        m_obfuscation.reset();
        m_lab.reset();
    }

    void stopWhileStarting_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("command");
        // The event at which the start-up is there; "child:" names the
        // tunnel program whose start is.
        QTest::addColumn<QString>("at");

        QTest::newRow("waiting for a default route") << "route"
                                                     << "stopVpn"
                                                     << "progress:CHECKING_DEFAULT_ROUTE";
        QTest::newRow("looking up the server's name, the resolver silent")
            << "name"
            << "stopVpn"
            << "progress:LOOKUP_HOSTNAME_BEFORE_CONNECTING";
        QTest::newRow("looking up the proxy's name inside the tunnel's start")
            << "proxy"
            << "stopVpn"
            << "progress:OPENVPN_STARTING";
        QTest::newRow("OpenVPN started, before its management connection")
            << "openvpn"
            << "stopVpn"
            << "result:RESULT_TYPE_RUNNING";
        // "connected" is the message that carries state changes, not proof of a finished tunnel;
        // with the server's packets dropped, it comes while the connection is still pending.
        QTest::newRow("OpenVPN managed, the server silent") << "silent"
                                                            << "abortConnection"
                                                            << "connected";
        QTest::newRow("stunnel starting, the remote held for its readiness")
            << "stunnel"
            << "stopVpn"
            << "child:stunnel_5_42";
        QTest::newRow("OpenConnect starting") << "openconnect"
                                              << "stopVpn"
                                              << "result:RESULT_TYPE_RUNNING";
    }

    void stopWhileStarting()
    {
        QFETCH(QString, moment);
        QFETCH(QString, command);
        QFETCH(QString, at);

        // Taken before hold(), so the hold has to be undone again before any comparison with it.
        const QString before = EngineLab::snapshot();
        const QStringList childrenBefore = childProcesses();
        auto engine = std::make_unique<EngineLab>([&moment](BackendSettings &settings) {
            settings.setLookupHostnameBeforeConnecting(moment == "name");
            // The settings outlive the row's engine.
            settings.setProxySettings(ProxySettings::DIRECT);
            if (moment == "proxy") {
                settings.setProxySettings(ProxySettings::CUSTOM);
                settings.setProxyCustomProtocol(BackendSettings::HTTP);
                settings.setProxyCustomAddress(NetworkLab::proxyName());
                settings.setProxyCustomPort("3128");
            }
        });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        // Held only once the engine is ready, so that its construction still has the full network.
        hold(moment, true);

        QElapsedTimer sinceStop;
        qint64 stoppedAfter = -1;
        bool sent = false;
        // A stop that goes unheard must fail the row, not hang it in the start request.
        QTimer letGo;
        letGo.setSingleShot(true);
        connect(&letGo, &QTimer::timeout, this, [&] { hold(moment, false); });
        const auto sendStop = [&] {
            // Set before the command goes out, so an event raised during the command already
            // counts as coming after the stop.
            sent = true;
            sinceStop.start();
            letGo.start(scaled(5000));
            commandFor(command)(engine->backend());
        };
        engine->onEvent = [&](const RecordedCall &call) {
            // Before the stop, events only serve to find the moment; after it, only the first
            // "disconnected" sets the time.
            if (sent) {
                if (call.text == "disconnected" && stoppedAfter < 0)
                    stoppedAfter = sinceStop.elapsed();
                return;
            }
            // As a frontend's command, from the event loop.
            if (EngineLab::matches(call, at))
                QTimer::singleShot(0, [&] {
                    // The awaited event can come again before the queued call runs; only the first
                    // one sends a stop.
                    if (!sent)
                        sendStop();
                });
        };
        const int from = engine->calls().size();
        engine->start(preferencesFor(moment));
        // No event marks this moment, so the process list is polled; mid(6) drops "child:" and
        // leaves "stunnel_5_42".
        if (at.startsWith("child:")) {
            QTRY_VERIFY_WITH_TIMEOUT(!childrenRunning(at.mid(6)).isEmpty(), 30000);
            sendStop();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            stoppedAfter >= 0, qPrintable(describe(engine->calls().mid(from))), 30000);
        letGo.stop();
        // A stop that is acted on only after letGo releases the hold takes at least 5000 scaled
        // milliseconds, so it fails this limit of 1000.
        QVERIFY2(stoppedAfter <= scaled(1000), qPrintable(QString::number(stoppedAfter)));
        // Before the tunnel's start the attempt ends as aborted, without a tunnel.
        QCOMPARE(engine->waitFor("result:RESULT_TYPE_ABORTED", from, 0) >= 0,
            moment == "route" || moment == "name");

        // Checked while the engine still exists, so the programs must have ended through the stop
        // and not through its destruction.
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), childrenBefore, 1000);
        hold(moment, false);
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 1000);
        // The second comparison shows that destroying the engine changes nothing either.
        engine.reset();
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    void cleanup()
    {
        // A failed row must not leave the next one held.
        if (m_lab) {
            // These three cover all that hold() changes, as "proxy" shares the rule of "name".
            // Releasing what is not held does nothing.
            for (const char *moment : { "route", "name", "silent" })
                hold(moment, false);
        }
    }

private:
    // Makes the lab hold the start-up at the moment, or lets it go again.
    void hold(const QString &moment, bool on)
    {
        ScopedRoot root;
        if (moment == "route") {
            // Acts only on a difference: on with a route deletes it, off without one adds it back,
            // and a repeated call changes nothing.
            const bool present = !defaultRoute().isEmpty();
            if (on == present)
                NamespaceSandbox::run(
                    "ip", QStringList { "-4", "route", on ? "del" : "add" } + m_route);
        } else if (moment == "name" || moment == "proxy") {
            // Deletes until iptables finds no match, so a rule inserted twice goes too: two
            // deletions succeed and the third ends the loop. Dropping the queries, unlike refusing
            // them, keeps the lookup waiting.
            while (!on && m_lab->isp().run("iptables", QStringList { "-D" } + dnsDrop) == 0) { }
            if (on)
                m_lab->isp().run("iptables", QStringList { "-I" } + dnsDrop);
        } else if (moment == "silent") {
            while (!on && m_lab->vpn().run("iptables", QStringList { "-D" } + serverDrop) == 0) { }
            if (on)
                m_lab->vpn().run("iptables", QStringList { "-I" } + serverDrop);
        }
    }

    // Declared before the peers, so it outlives them even without cleanupTestCase().
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ObfuscationPeers> m_obfuscation;
    QStringList m_route;
};

KELVORAN_ROOT_TEST_MAIN(TestEngineStopWhileStarting)
#include "tst_enginestopwhilestarting.moc"
