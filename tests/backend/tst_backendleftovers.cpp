/*
 * Starts the engine on a machine state as a killed connection leaves it and checks that firewall
 * chains, black-hole routes and host routes are cleaned up by the real OS layer. plantLeftovers()
 * builds that state with the system's own tools; three probes read rules and routes back before
 * and after. Rules of another owner are added first and must survive. The order is fixed: foreign
 * rules, snapshot, leftovers, engine, probes. Planting and probing need root, while settings and
 * engine use the user's ids, so the code changes ids in small scopes.
 */
#include "EngineFixture.h"
#include "TestMain.h"
#include "TestUser.h"

#include "protection/SavedHostRoutes.h"
#include "protection/createOsAbstraction.h"
#include "serverlist/StartupProductCreator.h"

#include <QDir>
#include <QRegularExpression>

using namespace kelvoran::test;

namespace {

// Both families' rule sets, without counters.
QStringList firewallRules()
{
    // The lists are compared for equality at different times, so whatever changes by itself must
    // go: the comment lines of the tools and the packet counters. ":OUTPUT ACCEPT [12:840]"
    // becomes "ipt :OUTPUT ACCEPT". The first three letters of the program, "ipt" or "ip6", keep
    // the families apart.
    QStringList rules;
    for (const QString program : { "iptables-save", "ip6tables-save" }) {
        QString output;
        NamespaceSandbox::run(program, {}, &output);
        for (const QString &line : output.split('\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith('#'))
                rules << program.left(3) + ' '
                        + QString(line).remove(QRegularExpression(" \\[\\d+:\\d+\\]$"));
        }
    }
    return rules;
}

QStringList blackHoles()
{
    QStringList routes;
    // The two families use different route types, blackhole for IPv4 and unreachable for IPv6, so
    // each is asked for its own.
    for (const QStringList &arguments : { QStringList { "route", "show", "type", "blackhole" },
             QStringList { "-6", "route", "show", "type", "unreachable" } }) {
        QString output;
        NamespaceSandbox::run("ip", arguments, &output);
        routes += output.split('\n', Qt::SkipEmptyParts);
    }
    return routes;
}

QStringList hostRoutes()
{
    QString output;
    NamespaceSandbox::run("ip", { "-4", "route", "show", "dev", "kvlan0" }, &output);
    return output.split('\n', Qt::SkipEmptyParts).filter("198.51.100.99");
}

// What a process killed while connected leaves: both guards' chains with
// their rules and jumps, in both families, the WebSocket server's guard, the
// black-hole routes, and a host route to a server with its record.
bool plantLeftovers()
{
    if (NamespaceSandbox::run(
            "ip", { "link", "add", "kvlan0", "type", "veth", "peer", "name", "kvlan1" })
            != 0
        || NamespaceSandbox::run("ip", { "link", "set", "kvlan1", "up" }) != 0
        || NamespaceSandbox::run("ip", { "address", "add", "203.0.113.1/24", "dev", "kvlan0" }) != 0
        || NamespaceSandbox::run("ip", { "link", "set", "kvlan0", "up" }) != 0
        || NamespaceSandbox::run(
               "ip", { "route", "add", "198.51.100.99/32", "via", "203.0.113.2", "dev", "kvlan0" })
            != 0)
        return false;
    {
        // The record belongs to the user's settings, so it is written with the user's ids. The
        // scope ends before the firewall commands, which need root again.
        ScopedUserIds user;
        QString problem;
        if (!SavedHostRoutes().add({ QHostAddress("198.51.100.99"), QHostAddress("203.0.113.2"),
                                       QStringLiteral("kvlan0") },
                &problem)) {
            qWarning().noquote() << "cannot plant the route's record:" << problem;
            return false;
        }
    }
    // Each guard has a chain prefix and the matches of its jumps. The list with one empty match
    // gives a single jump without conditions; the DNS guard gets two, for UDP and TCP port 53.
    const QList<QPair<QString, QList<QStringList>>> guards {
        { "KELVORAN_LANBLOCKER_", { {} } },
        { "KELVORAN_DNSBLOCKER_",
            { { "-p", "udp", "--dport", "53" }, { "-p", "tcp", "--dport", "53" } } },
    };
    for (const QString program : { "iptables", "ip6tables" }) {
        for (const auto &guard : guards) {
            for (const QString hook : { "OUTPUT", "FORWARD" }) {
                // For example "KELVORAN_DNSBLOCKER_FORWARD". The chain is made before the jump,
                // because a rule cannot point to a chain that does not exist. -w waits for the
                // firewall lock and does not fail when it is taken.
                const QString chain = guard.first + hook;
                if (NamespaceSandbox::run(program, { "-w", "-N", chain }) != 0
                    || NamespaceSandbox::run(program, { "-w", "-A", chain, "-j", "REJECT" }) != 0)
                    return false;
                for (const QStringList &match : guard.second) {
                    const QStringList jump
                        = QStringList { "-w", "-I", hook } + match + QStringList { "-j", chain };
                    if (NamespaceSandbox::run(program, jump) != 0)
                        return false;
                }
            }
        }
    }
    // This guard lies in the raw table and in IPv4 only, so a clean-up that looks just at the
    // filter table would leave it behind.
    const QString webSocketChain = QStringLiteral("KELVORAN_WEBSOCKET_OUTPUT");
    for (const QStringList &command : { QStringList { "-N", webSocketChain },
             QStringList { "-A", webSocketChain, "-o", "lo", "-p", "tcp", "--dport", "47201",
                 "--syn", "-m", "owner", "!", "--uid-owner", "1000", "-j", "DROP" },
             QStringList { "-I", "OUTPUT", "-j", webSocketChain } }) {
        if (NamespaceSandbox::run("iptables", QStringList { "-w", "-t", "raw" } + command) != 0)
            return false;
    }
    // The two halves together cover all IPv4 addresses, and as /1 routes they win over a default
    // route without replacing it. The IPv6 pair below works the same way, which makes four routes.
    for (const QString half : { "0.0.0.0/1", "128.0.0.0/1" }) {
        if (NamespaceSandbox::run("ip", { "route", "add", "blackhole", half }) != 0)
            return false;
    }
    for (const QString half : { "::/1", "8000::/1" }) {
        if (NamespaceSandbox::run("ip", { "-6", "route", "add", "unreachable", half }) != 0)
            return false;
    }
    return true;
}

} // namespace

// The engine's start after a run that was killed while connected, with the
// real OS layer in a private namespace.
class TestBackendLeftovers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Comes first, because everything after it changes users, firewall rules and routes.
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // The program keeps its settings with the user's ids.
        QVERIFY(TestUser::ownTree(QDir::homePath()));
    }
    void cleanupTestCase() { StartupProductCreator::install(nullptr); }

    // Both settings start from the same leftovers: the planted routes must go in the first row and
    // routes must be present in the second.
    void startRemovesWhatACrashLeft_data()
    {
        QTest::addColumn<bool>("blockInternet");
        QTest::newRow("internet open while disconnected") << false;
        QTest::newRow("internet blocked while disconnected") << true;
    }

    void startRemovesWhatACrashLeft()
    {
        QFETCH(bool, blockInternet);

        // Someone else's rules, which must stay.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program,
                         { "-w", "-A", "OUTPUT", "-p", "udp", "--dport", "9", "-j", "ACCEPT" }),
                0);
        QCOMPARE(
            NamespaceSandbox::run("iptables",
                { "-w", "-t", "raw", "-A", "OUTPUT", "-p", "udp", "--dport", "9", "-j", "ACCEPT" }),
            0);
        // Taken after the foreign rules and before the leftovers. One comparison with it later
        // shows both that the planted rules are gone and that the foreign ones stayed, in the raw
        // table too.
        const QStringList clean = firewallRules();
        QVERIFY(plantLeftovers());
        // The probes see what was planted.
        // Four chains in each family, and the WebSocket guard's.
        QCOMPARE(firewallRules().filter(QRegularExpression("^ip[t6] :KELVORAN_")).size(), 9);
        QCOMPARE(blackHoles().size(), 4);
        QCOMPARE(hostRoutes().size(), 1);

        // Built and dropped with the program's ids; the probes look as root.
        const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
        // The stack and the engine work on the OS layer through plain references, so it is
        // declared before them and destroyed after them.
        DnsStack dnsStack(os.get());
        EnginePeers peers;
        std::unique_ptr<VpnBackendImpl> engine;
        {
            ScopedUserIds user;
            // If the ids were not dropped, the engine would run as root and the test would not
            // show that it can clean up with the user's ids.
            QVERIFY(user.isDropped());
            BackendSettings settings;
            settings.setManageRoutesInHouse(true);
            settings.setBlockInternetWhenNotConnected(blockInternet);
            settings.setPreventIpv6Leak(true);
            engine.reset(peers.build(*os, dnsStack));
        }

        QCOMPARE(firewallRules(), clean);
        QCOMPARE(hostRoutes(), QStringList());
        {
            ScopedUserIds user;
            // The record must go along with the route, or the next start would try to remove a
            // route that no longer exists.
            QCOMPARE(SavedHostRoutes().routes().size(), 0);
        }
        // Routes of its own only when asked, and then the machine is protected.
        QCOMPARE(blackHoles().size(), blockInternet ? 4 : 0);
        QCOMPARE(peers.frontend.calls.first().json.value("network-globally-protected").toBool(),
            blockInternet);

        {
            // The destructor changes routes as well, so it runs with the same ids as the
            // constructor.
            ScopedUserIds user;
            engine.reset();
        }
        // In the blocking row this goes from four routes to none: protection while disconnected
        // lasts as long as the engine does.
        QCOMPARE(blackHoles(), QStringList());
        QCOMPARE(firewallRules(), clean);
        // Deleting one end of a veth pair removes the other too, so the next row can create both
        // names again.
        QCOMPARE(NamespaceSandbox::run("ip", { "link", "delete", "kvlan0" }), 0);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestBackendLeftovers)
#include "tst_backendleftovers.moc"
