/*
 * Checks that routes which stop traffic appear in the kernel's tables and leave them together with
 * the objects that stand for them. A BlackHoleRouteImpl adds its routes when constructed and
 * removes them when destroyed; a BlackHoleRouteManager holds a lasting installation or hands out
 * shared ones to connections. The cases read the tables through the ip tool and compare them, and
 * the steps kept by ProgressLog, with fixed lists. Destructors report steps too, so a log and the
 * layer must outlive the installations using them. The cases share the namespace's tables, which
 * cleanup() flushes after each.
 */
#include "KernelRefusal.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/BlackHoleRouteImpl.h"
#include "os/BlackHoleRouteManager.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "os/linux/ToolLocator.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::refusingChanges;

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// The protective routes in the namespace's main tables, as "type destination".
QStringList protectiveRoutes()
{
    QStringList found;
    // Plain "route show" lists IPv4 alone, so IPv6 needs a second call. Empty output parses to an
    // empty array and adds nothing.
    for (const QStringList &family : { QStringList(), QStringList { "-6" } }) {
        QString output;
        NamespaceSandbox::run(
            "ip", QStringList { "-j" } + family + QStringList { "route", "show" }, &output);
        for (const QJsonValue &route : QJsonDocument::fromJson(output.toUtf8()).array()) {
            const QString type = route["type"].toString();
            // Filtering by type keeps ordinary routes of the namespace out of the lists and the
            // counts.
            if (type == "blackhole" || type == "unreachable")
                found.append(type + " " + route["dst"].toString());
        }
    }
    // Callers compare with fixed lists, so the order in which ip prints the routes must not
    // matter.
    found.sort();
    return found;
}

// Two /1 halves cover the whole address space. The longest prefix wins, so they beat a /0 default
// route without replacing it, while a more specific route such as a /24 still gets its traffic.
const QStringList ipv4Routes { "blackhole 0.0.0.0/1", "blackhole 128.0.0.0/1" };
// Already in the order protectiveRoutes() returns: '8' sorts before ':', so 8000::/1 precedes
// ::/1. The "IPv6 only" row uses this list as it stands, so the order must be kept.
const QStringList ipv6Routes { "unreachable 8000::/1", "unreachable ::/1" };

// Works on a copy, so the shared constants stay unchanged when cases join them.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Records each reported step with the number of protective routes that exist
// at that moment, which shows whether it came before or after the commands.
struct ProgressLog {
    // The callback keeps a bare pointer to this log, so the log must stay in place and outlive the
    // installations that report to it. The tables are read during the report itself:
    // "ENABLE_IPV6_PROTECTION ONGOING 2" says that the IPv4 pair was there and no IPv6 route yet.
    BlackHoleRouteProgress progress()
    {
        return [this](const QString &stepId, BlackHoleRouteStepState state) {
            const char *name = state == BlackHoleRouteStepState::Ongoing ? "ONGOING"
                : state == BlackHoleRouteStepState::Success              ? "SUCCESS"
                                                                         : "FAILED";
            steps.append(
                QStringLiteral("%1 %2 %3").arg(stepId, name).arg(protectiveRoutes().size()));
        };
    }
    QStringList steps;
};

// The program's own OS layer, with ip looked for in the given places and
// the kernel refusing the route changes that match the pattern.
std::unique_ptr<LinuxAbstractionImpl> linuxLayer(
    const QStringList &ipCandidates, const QString &refused = QString())
{
    // With an empty pattern routeExchange keeps its default. The cases here pass "*" to have each
    // change refused and "-6 *" to have just the IPv6 ones refused.
    LinuxAbstractionOptions options;
    options.ipCandidates = ipCandidates;
    if (!refused.isEmpty())
        options.routeExchange = refusingChanges(refused);
    return std::make_unique<LinuxAbstractionImpl>(
        std::make_unique<LinuxNetworkProtectionFactory>(), options);
}

// Places that do not exist, so no ip tool is found even on a machine that has one.
const QStringList noIpTool { "/nonexistent/sbin/ip", "/nonexistent/bin/ip" };

} // namespace

// The protective routes are added and removed for real in the namespace, by a
// process with the program's ids (root kept only as saved id).
class TestBlackHoleRoutes : public QObject {
    Q_OBJECT

private slots:
    // The guard stands here and not in each case because they all work on the namespace's routes.
    // If initTestCase() skips or fails, QtTest runs none of them.
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    // QtTest calls this after each data row, also after a failed one. The results are ignored,
    // since there is usually nothing to flush.
    void cleanup()
    {
        // Nothing a failed test left behind reaches the next one.
        NamespaceSandbox::run("ip", { "route", "flush", "type", "blackhole" });
        // A separate call, because ip flushes one family at a time and the IPv6 routes have the
        // other type.
        NamespaceSandbox::run("ip", { "-6", "route", "flush", "type", "unreachable" });
    }

    void installationAddsAndRemovesItsRoutes_data()
    {
        QTest::addColumn<bool>("ipv4");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QStringList>("addSteps");
        QTest::addColumn<QStringList>("removeSteps");

        // IPv4 comes first both when adding and when removing. The numbers run 0, 2, 2, 4 and then
        // 4, 2, 2, 0, which holds only if ONGOING is reported before the change and the result
        // after it.
        QTest::newRow("IPv4 and IPv6")
            << true << true << sorted(ipv4Routes + ipv6Routes)
            << QStringList { "ENABLE_SEAMLESS_RECONNECT ONGOING 0",
                   "ENABLE_SEAMLESS_RECONNECT SUCCESS 2", "ENABLE_IPV6_PROTECTION ONGOING 2",
                   "ENABLE_IPV6_PROTECTION SUCCESS 4" }
            << QStringList { "DISABLE_SEAMLESS_RECONNECT ONGOING 4",
                   "DISABLE_SEAMLESS_RECONNECT SUCCESS 2", "DISABLE_IPV6_PROTECTION ONGOING 2",
                   "DISABLE_IPV6_PROTECTION SUCCESS 0" };
        QTest::newRow("IPv4 only") << true << false << ipv4Routes
                                   << QStringList { "ENABLE_SEAMLESS_RECONNECT ONGOING 0",
                                          "ENABLE_SEAMLESS_RECONNECT SUCCESS 2" }
                                   << QStringList { "DISABLE_SEAMLESS_RECONNECT ONGOING 2",
                                          "DISABLE_SEAMLESS_RECONNECT SUCCESS 0" };
        QTest::newRow("IPv6 only") << false << true << ipv6Routes
                                   << QStringList { "ENABLE_IPV6_PROTECTION ONGOING 0",
                                          "ENABLE_IPV6_PROTECTION SUCCESS 2" }
                                   << QStringList { "DISABLE_IPV6_PROTECTION ONGOING 2",
                                          "DISABLE_IPV6_PROTECTION SUCCESS 0" };
        // The routes are not managed in-house: still an installation, silently empty.
        QTest::newRow("neither") << false << false << QStringList() << QStringList()
                                 << QStringList();
    }

    void installationAddsAndRemovesItsRoutes()
    {
        QFETCH(bool, ipv4);
        QFETCH(bool, ipv6);
        QFETCH(QStringList, routes);
        QFETCH(QStringList, addSteps);
        QFETCH(QStringList, removeSteps);

        ScopedUserIds user;
        QVERIFY(user.isDropped());
        LinuxAbstractionImpl layer(std::make_unique<LinuxNetworkProtectionFactory>());
        ProgressLog log;
        // Stands for the connection attempt that the backend binds into the reports.
        auto attempt = QSharedPointer<int>::create(1);
        // Observes the attempt without keeping it alive. After the reset below, the copy captured
        // in the installation's callback is the last strong one; progress itself does not hold it.
        QWeakPointer<int> attemptAlive = attempt;
        BlackHoleRouteProgress progress = log.progress();
        auto route = QSharedPointer<BlackHoleRouteImpl>::create(
            [progress, attempt](
                const QString &stepId, BlackHoleRouteStepState state) { progress(stepId, state); },
            layer, ipv4, ipv6);
        attempt.reset();

        // Holds in the "neither" row as well: an installation that was asked for no routes is
        // missing none.
        QVERIFY(route->isActive());
        QCOMPARE(protectiveRoutes(), routes);
        QCOMPARE(log.steps, addSteps);
        QVERIFY(!attemptAlive.isNull());

        log.steps.clear();
        // This is the last holder, so the destructor runs right here: it removes the routes,
        // reports its steps and lets go of the callback.
        route.reset();
        QCOMPARE(protectiveRoutes(), QStringList());
        QCOMPARE(log.steps, removeSteps);
        QVERIFY2(attemptAlive.isNull(), "the installation keeps its attempt until it goes");
    }

    // The user blocks the internet while no tunnel runs: one installation for
    // the backend's whole life, which every connection shares.
    void lastingInstallationOutlivesConnections()
    {
        ScopedUserIds user;
        LinuxAbstractionImpl layer(std::make_unique<LinuxNetworkProtectionFactory>());
        ProgressLog installLog;
        ProgressLog connectionLog;
        {
            // The inner block destroys the manager while the logs and the layer still exist, so
            // the steps of its destructor can be checked afterwards.
            BlackHoleRouteManager manager(layer, installLog.progress());
            QVERIFY(!manager.isActive());
            QCOMPARE(protectiveRoutes(), QStringList());

            manager.install(false);
            QVERIFY(manager.isActive());
            QCOMPARE(protectiveRoutes(), ipv4Routes);
            QCOMPARE(installLog.steps,
                QStringList({ "ENABLE_SEAMLESS_RECONNECT ONGOING 0",
                    "ENABLE_SEAMLESS_RECONNECT SUCCESS 2" }));

            // A connection that starts, is aborted, starts again and ends.
            for (int attempt = 0; attempt < 2; ++attempt) {
                // The lasting installation answers for the connection. IPv6 is asked for, yet no
                // route is added and connectionLog stays empty. Dropping the reference must change
                // nothing either, as the manager keeps its own installation.
                QSharedPointer<BlackHoleRoute> route
                    = manager.acquireRoute(true, true, connectionLog.progress());
                QVERIFY(route->isActive());
                QCOMPARE(protectiveRoutes(), ipv4Routes);
                route.reset();
                QCOMPARE(protectiveRoutes(), ipv4Routes);
            }
            QCOMPARE(connectionLog.steps, QStringList());
            QVERIFY(manager.isActive());

            // A second installation takes the place of the first; the routes
            // stay, now with their IPv6 half.
            installLog.steps.clear();
            // The expected steps fix the order: the old routes go first, from 2 to 0, then the new
            // ones come, from 0 to 2 to 4. Removing the old ones last would delete the same
            // destinations just added.
            manager.install(true);
            QCOMPARE(protectiveRoutes(), sorted(ipv4Routes + ipv6Routes));
            QCOMPARE(installLog.steps,
                QStringList({ "DISABLE_SEAMLESS_RECONNECT ONGOING 2",
                    "DISABLE_SEAMLESS_RECONNECT SUCCESS 0", "ENABLE_SEAMLESS_RECONNECT ONGOING 0",
                    "ENABLE_SEAMLESS_RECONNECT SUCCESS 2", "ENABLE_IPV6_PROTECTION ONGOING 2",
                    "ENABLE_IPV6_PROTECTION SUCCESS 4" }));
            // Leaves in the log just what the manager's destructor reports at the end of the
            // block.
            installLog.steps.clear();
        }
        QCOMPARE(protectiveRoutes(), QStringList());
        QCOMPARE(installLog.steps,
            QStringList(
                { "DISABLE_SEAMLESS_RECONNECT ONGOING 4", "DISABLE_SEAMLESS_RECONNECT SUCCESS 2",
                    "DISABLE_IPV6_PROTECTION ONGOING 2", "DISABLE_IPV6_PROTECTION SUCCESS 0" }));
    }

    // Without the lasting installation the routes live exactly as long as the
    // connection attempt's holders.
    void connectionRoutesGoWithTheirLastHolder()
    {
        ScopedUserIds user;
        LinuxAbstractionImpl layer(std::make_unique<LinuxNetworkProtectionFactory>());
        // The manager gets an empty callback, since install() is not used here and the connections
        // bring their own.
        BlackHoleRouteManager manager(layer, {});
        ProgressLog first;
        ProgressLog second;

        QSharedPointer<BlackHoleRoute> startup = manager.acquireRoute(true, true, first.progress());
        QCOMPARE(protectiveRoutes(), sorted(ipv4Routes + ipv6Routes));
        QCOMPARE(first.steps.size(), 4);
        // The started tunnel takes the start-up's reference.
        QSharedPointer<BlackHoleRoute> tunnel = manager.acquireRoute(true, true, second.progress());
        // The second request joins the installation already in place. Its own callback goes
        // unused, and the later removal is still reported to first.
        QCOMPARE(tunnel, startup);
        QCOMPARE(second.steps, QStringList());
        QVERIFY2(!manager.isActive(), "only the lasting installation protects globally");

        // Two holders exist, so dropping one changes nothing. Dropping the other removes the
        // routes although the manager is still alive, so the manager must not hold a strong
        // reference to a connection's installation.
        startup.reset();
        QCOMPARE(protectiveRoutes(), sorted(ipv4Routes + ipv6Routes));
        tunnel.reset();
        QCOMPARE(protectiveRoutes(), QStringList());
        // Skips the four ENABLE entries, which leaves the removal.
        QCOMPARE(first.steps.mid(4),
            QStringList(
                { "DISABLE_SEAMLESS_RECONNECT ONGOING 4", "DISABLE_SEAMLESS_RECONNECT SUCCESS 2",
                    "DISABLE_IPV6_PROTECTION ONGOING 2", "DISABLE_IPV6_PROTECTION SUCCESS 0" }));

        // The next connection start adds them again, reporting to its own attempt.
        QSharedPointer<BlackHoleRoute> next = manager.acquireRoute(true, false, second.progress());
        // tunnel is null by now, so this checks that a route was handed out at all. next is
        // declared after second and is destroyed before it, so its removal still finds a living
        // log.
        QVERIFY(next != tunnel);
        QCOMPARE(protectiveRoutes(), ipv4Routes);
        QCOMPARE(second.steps,
            QStringList(
                { "ENABLE_SEAMLESS_RECONNECT ONGOING 0", "ENABLE_SEAMLESS_RECONNECT SUCCESS 2" }));
    }

    // A step that did not take effect is reported as failed, and an
    // installation without its routes does not count as protection.
    void failedStepsAreReported_data()
    {
        QTest::addColumn<bool>("ipToolMissing");
        QTest::addColumn<QStringList>("installSteps");
        QTest::addColumn<QStringList>("removeSteps");

        // A refused removal is a failure too: the layer cannot tell that nothing was there.
        QTest::newRow("no ip tool")
            << true
            << QStringList { "ENABLE_SEAMLESS_RECONNECT ONGOING 0",
                   "ENABLE_SEAMLESS_RECONNECT FAILED 0", "ENABLE_IPV6_PROTECTION ONGOING 0",
                   "ENABLE_IPV6_PROTECTION FAILED 0" }
            << QStringList { "DISABLE_SEAMLESS_RECONNECT ONGOING 0",
                   "DISABLE_SEAMLESS_RECONNECT FAILED 0", "DISABLE_IPV6_PROTECTION ONGOING 0",
                   "DISABLE_IPV6_PROTECTION FAILED 0" };
        // Both kinds of failure must look alike from outside. IPv6 is tried although IPv4 failed,
        // and the removal is tried although nothing was added, so the number stays 0 throughout.
        QTest::newRow("ip not permitted")
            << false
            << QStringList { "ENABLE_SEAMLESS_RECONNECT ONGOING 0",
                   "ENABLE_SEAMLESS_RECONNECT FAILED 0", "ENABLE_IPV6_PROTECTION ONGOING 0",
                   "ENABLE_IPV6_PROTECTION FAILED 0" }
            << QStringList { "DISABLE_SEAMLESS_RECONNECT ONGOING 0",
                   "DISABLE_SEAMLESS_RECONNECT FAILED 0", "DISABLE_IPV6_PROTECTION ONGOING 0",
                   "DISABLE_IPV6_PROTECTION FAILED 0" };
    }

    void failedStepsAreReported()
    {
        QFETCH(bool, ipToolMissing);
        QFETCH(QStringList, installSteps);
        QFETCH(QStringList, removeSteps);

        ScopedUserIds user;
        // Without the right to change routes, the kernel refuses every one.
        const std::unique_ptr<LinuxAbstractionImpl> osLayer = ipToolMissing
            ? linuxLayer(noIpTool)
            : linuxLayer(ToolLocator::ipCandidates(), QStringLiteral("*"));
        // The manager and the installation work through this interface, while the spy needs the
        // concrete object. osLayer remains the owner.
        ProtectiveRoutes *routes = osLayer.get();
        QSignalSpy errors(osLayer.get(), &OsAbstraction::errorMessage);

        ProgressLog log;
        {
            BlackHoleRouteManager manager(*routes, log.progress());
            manager.install(true);
            QCOMPARE(log.steps, installSteps);
            QVERIFY2(!manager.isActive(), "no routes, no global protection");
            QCOMPARE(protectiveRoutes(), QStringList());
            // One message for each family, not for each of the four routes. The count is taken
            // before the manager goes, so the removal has no part in it.
            QCOMPARE(errors.size(), 2);
            log.steps.clear();
        }
        QCOMPARE(log.steps, removeSteps);

        // A connection's own installation answers the same.
        QSharedPointer<BlackHoleRoute> route = QSharedPointer<BlackHoleRouteImpl>::create(
            BlackHoleRouteProgress(), *routes, true, false);
        // A refused IPv4 pair is enough when IPv6 was not asked for. The callback is empty, so the
        // installation has to cope with having nobody to report to.
        QVERIFY(!route->isActive());
    }

    // Half of an installation in place is no protection either.
    void installationWithoutItsIpv6HalfIsInactive()
    {
        ScopedUserIds user;
        const std::unique_ptr<LinuxAbstractionImpl> layer
            = linuxLayer(ToolLocator::ipCandidates(), QStringLiteral("-6 *"));
        ProgressLog log;
        {
            BlackHoleRouteImpl route(log.progress(), *layer, true, true);
            // The IPv4 pair is not rolled back when the IPv6 step fails. It stays until the object
            // is destroyed at the end of the block.
            QCOMPARE(protectiveRoutes(), ipv4Routes);
            QVERIFY(!route.isActive());
        }
        QCOMPARE(protectiveRoutes(), QStringList());
        // The number stays at 2 through the failed IPv6 step and drops to 0 with the IPv4 removal.
        // The refused IPv6 removal then fails at 0.
        QCOMPARE(log.steps,
            QStringList(
                { "ENABLE_SEAMLESS_RECONNECT ONGOING 0", "ENABLE_SEAMLESS_RECONNECT SUCCESS 2",
                    "ENABLE_IPV6_PROTECTION ONGOING 2", "ENABLE_IPV6_PROTECTION FAILED 2",
                    "DISABLE_SEAMLESS_RECONNECT ONGOING 2", "DISABLE_SEAMLESS_RECONNECT SUCCESS 0",
                    "DISABLE_IPV6_PROTECTION ONGOING 0", "DISABLE_IPV6_PROTECTION FAILED 0" }));
    }

    void leftoverRoutesAreRemovedUnconditionally_data()
    {
        QTest::addColumn<bool>("crashed");
        QTest::newRow("left by a crashed run") << true;
        // Every delete fails quietly.
        QTest::newRow("nothing left") << false;
    }

    void leftoverRoutesAreRemovedUnconditionally()
    {
        QFETCH(bool, crashed);
        // Adds the routes with ip directly, so no object knows of them, just as after a crash.
        // This comes before the ids are dropped.
        if (crashed) {
            for (const char *half : { "0.0.0.0/1", "128.0.0.0/1" })
                QCOMPARE(NamespaceSandbox::run("ip", { "route", "add", "blackhole", half }), 0);
            for (const char *half : { "::/1", "8000::/1" })
                QCOMPARE(
                    NamespaceSandbox::run("ip", { "-6", "route", "add", "unreachable", half }), 0);
            QCOMPARE(protectiveRoutes(), sorted(ipv4Routes + ipv6Routes));
        }

        ScopedUserIds user;
        LinuxAbstractionImpl layer(std::make_unique<LinuxNetworkProtectionFactory>());
        ProgressLog log;
        QSignalSpy reports(&layer, &OsAbstraction::errorMessage);
        LogCapture capture(LogCapture::Forwarding::On);
        {
            // This manager has installed nothing, so it has to delete by the known destinations
            // instead of from its own state, and it stays inactive.
            BlackHoleRouteManager cleanUp(layer, log.progress());
            cleanUp.removeLeftoverRoutes();
            QVERIFY(!cleanUp.isActive());
        }
        // One conversation for each family, every route named in the log,
        // and the kernel's answer beside each route that was gone.
        const QStringList lines = capture.defaultLines(QtDebugMsg).filter("Netlink: ");
        const QStringList removals { "Netlink: ip route delete blackhole 0.0.0.0/1",
            "Netlink: ip route delete blackhole 128.0.0.0/1",
            "Netlink: ip -6 route delete unreachable 0000::/1",
            "Netlink: ip -6 route delete unreachable 8000::/1" };
        // The lookahead keeps the lines without an answer, which are the requests themselves; they
        // are logged whether or not a route was there. The log writes 0000::/1 for the prefix that
        // ip lists as ::/1.
        QCOMPARE(QStringList(lines).filter(QRegularExpression("^(?!.*==>>)")), removals);
        QCOMPARE(lines.filter(" ==>> "),
            crashed ? QStringList()
                    : QStringList(removals).replaceInStrings(
                        QRegularExpression("$"), " ==>> RTNETLINK answers: No such process"));
        // Routes already gone are no failure.
        QCOMPARE(reports.count(), 0);
        QCOMPARE(protectiveRoutes(), QStringList());
        // Clearing leftovers reports no progress, neither from the call nor from the manager's
        // destructor.
        QCOMPARE(log.steps, QStringList());
        // One line for each family, not for each route, and the same two in both rows.
        QCOMPARE(capture.defaultLines(QtDebugMsg).filter("BlackHoleRoutes"),
            QStringList({ "Removing BlackHoleRoutes", "Removing IPv6 BlackHoleRoutes" }));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestBlackHoleRoutes)
#include "tst_blackholeroutes.moc"
