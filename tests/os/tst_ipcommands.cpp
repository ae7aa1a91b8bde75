/*
 * Changes routes and links in a network sandbox through IpRoute and IpLink, then reads the
 * kernel's state back with the ip tool's JSON output. Before each row a veth link with an address
 * is set up and the main table is saved in m_before; the tests compare later readings with that
 * list, so it must be taken after the setup. Data rows carry their operation as a Change, which
 * asProgram runs with the program's ids and, on request, without the right to change the network.
 * Cleanup removes links and routes so that rows do not see each other's leftovers.
 */
#include "KernelRefusal.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/linux/IpLink.h"
#include "os/linux/IpRoute.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <optional>

using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using kelvoran::test::withoutNetAdmin;

namespace {

// The link the routes go through, and a gateway on it.
const QString outer = "kvouter0";
const QHostAddress gateway("198.51.100.1");

QJsonArray ipJson(const QStringList &arguments)
{
    // The -d option adds the linkinfo object, from which link() takes the kind.
    QString output;
    if (NamespaceSandbox::run("ip", QStringList { "-j", "-d" } + arguments, &output) != 0)
        return {};
    // Output that is no JSON array gives an empty array, just as a failed command does; callers
    // cannot tell the two from an empty table.
    return QJsonDocument::fromJson(output.toUtf8()).array();
}

// The main table as "type destination [via gateway] [dev device]", IPv4 then IPv6.
QStringList routes()
{
    QStringList found;
    for (const QStringList &family : { QStringList { "-4" }, QStringList { "-6" } }) {
        for (const QJsonValue &route : ipJson(family + QStringList { "route", "show" })) {
            const QString device = route["dev"].toString();
            // The kernel's own routes of the links.
            if (route["protocol"].toString() == "kernel" || route["dst"].toString() == "fe80::/64"
                || route["dst"].toString() == "multicast")
                continue;
            QString text = route["type"].toString("unicast") + " " + route["dst"].toString();
            if (route["gateway"].isString())
                text += " via " + route["gateway"].toString();
            // Blackhole and unreachable routes lead to no link, yet ip may name one for them, such
            // as lo for IPv6. Leaving it out keeps their text to "unreachable ::/1".
            if (route["type"].toString("unicast") == "unicast")
                text += " dev " + device;
            found.append(text);
        }
    }
    found.sort();
    return found;
}

// A link as "kind mtu flags addresses", empty when there is none.
QString link(const QString &name)
{
    // For a name that does not exist ip fails, ipJson() gives an empty array and the caller gets
    // an empty string; that is how the tests see that a link is gone.
    const QJsonArray shown = ipJson({ "addr", "show", "dev", name });
    if (shown.isEmpty())
        return QString();
    const QJsonObject object = shown.first().toObject();
    QStringList words { object["linkinfo"].toObject()["info_kind"].toString("none"),
        QString::number(object["mtu"].toInt()) };
    // This flag tells whether the link was switched on, not whether it has a carrier: a bridge
    // without ports still counts as UP.
    words << (object["flags"].toArray().contains("UP") ? "UP" : "DOWN");
    // Link-scope addresses are left out because the kernel gives a link its fe80 address by itself
    // once it is up, at a moment the tests do not control.
    for (const QJsonValue &info : object["addr_info"].toArray()) {
        if (info["scope"].toString() == "link")
            continue;
        QString text = info["local"].toString();
        if (info["address"].isString())
            text += " peer " + info["address"].toString();
        words << text + "/" + QString::number(info["prefixlen"].toInt());
    }
    return words.join(' ');
}

// Runs the operation as the program does: root kept only as saved id. With
// the right withheld, the kernel itself refuses.
template<typename Operation> auto asProgram(const Operation &operation, bool withRight = true)
{
    // Lives until the function returns, so the operation runs entirely under the changed ids, and
    // the tests' own ip calls outside asProgram() do not.
    ScopedUserIds user;
    if (withRight)
        return operation();
    // The result has to leave the inner lambda, and its type need not be default constructible,
    // hence the optional. Reading it below relies on withoutNetAdmin() having run the lambda by
    // the time it returns.
    std::optional<decltype(operation())> result;
    withoutNetAdmin([&] { result = operation(); });
    return *result;
}

using Change = std::function<IpOutcome()>;

} // namespace

// Lets the data tables hold a Change in a QVariant. The macro specialises a Qt template, so it
// must stand in the global namespace, ahead of the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(Change)

// The ip wrappers change the sandbox's own routes and links for real; each
// row reads the kernel's state back.
class TestIpCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    // Qt Test calls this before each data row, not just once per function, so each row starts from
    // a fresh link and a fresh m_before.
    void init()
    {
        QCOMPARE(NamespaceSandbox::run(
                     "ip", { "link", "add", outer, "type", "veth", "peer", "name", "kvouter1" }),
            0);
        // A veth end has a carrier only while the other end is up too.
        QCOMPARE(NamespaceSandbox::run("ip", { "link", "set", "kvouter1", "up" }), 0);
        QCOMPARE(
            NamespaceSandbox::run("ip", { "addr", "add", "198.51.100.20/24", "dev", outer }), 0);
        QCOMPARE(NamespaceSandbox::run("ip", { "link", "set", outer, "up" }), 0);
        // Has to come last, so that whatever the setup itself brought into the table counts as the
        // starting state.
        m_before = routes();
    }

    // Results are ignored, since a row usually leaves only some of these behind. Deleting the
    // outer link takes its veth peer and the routes through it along; blackhole and unreachable
    // routes hang on no such link and have to be flushed by type.
    void cleanup()
    {
        NamespaceSandbox::run("ip", { "link", "del", outer });
        NamespaceSandbox::run("ip", { "link", "del", "kvtest0" });
        NamespaceSandbox::run("ip", { "route", "flush", "type", "blackhole" });
        NamespaceSandbox::run("ip", { "-6", "route", "flush", "type", "unreachable" });
    }

    void routeChanges_data()
    {
        // "added" holds the new routes in the form of routes(), "logged" the commands in the order
        // they are carried out, without their "Netlink: " prefix.
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("logged");

        const QHostAddress server("203.0.113.7");
        QTest::newRow("host route")
            << Change([=] { return IpRoute().addRouteToHost(server, gateway, outer); })
            << QStringList { "unicast 203.0.113.7 via 198.51.100.1 dev kvouter0" }
            << QStringList { "ip route add 203.0.113.7/32 via 198.51.100.1 dev kvouter0" };
        // The four /2 blocks start at 0, 64, 128 and 192 and together cover all of IPv4. Being
        // more specific than a default route they win over it without replacing it. The kernel
        // finds the device from the gateway, so it shows in the table but not in the logged
        // command.
        QTest::newRow("four splitted via gateway")
            << Change([=] { return IpRoute().addFourSplittedRoutes(gateway); })
            << QStringList { "unicast 0.0.0.0/2 via 198.51.100.1 dev kvouter0",
                   "unicast 128.0.0.0/2 via 198.51.100.1 dev kvouter0",
                   "unicast 192.0.0.0/2 via 198.51.100.1 dev kvouter0",
                   "unicast 64.0.0.0/2 via 198.51.100.1 dev kvouter0" }
            << QStringList { "ip route add 0.0.0.0/2 via 198.51.100.1",
                   "ip route add 64.0.0.0/2 via 198.51.100.1",
                   "ip route add 128.0.0.0/2 via 198.51.100.1",
                   "ip route add 192.0.0.0/2 via 198.51.100.1" };
        QTest::newRow("four splitted to device")
            << Change([=] { return IpRoute().addFourSplittedRoutesToDevice(outer); })
            << QStringList { "unicast 0.0.0.0/2 dev kvouter0", "unicast 128.0.0.0/2 dev kvouter0",
                   "unicast 192.0.0.0/2 dev kvouter0", "unicast 64.0.0.0/2 dev kvouter0" }
            << QStringList { "ip route add 0.0.0.0/2 dev kvouter0",
                   "ip route add 64.0.0.0/2 dev kvouter0", "ip route add 128.0.0.0/2 dev kvouter0",
                   "ip route add 192.0.0.0/2 dev kvouter0" };
        // Two /1 blocks cover all of IPv4 as well, but are less specific than the /2 routes: where
        // both are present, traffic follows the /2 routes.
        QTest::newRow("blackhole halves")
            << Change([] { return IpRoute().addSimpleProtectiveSplittedRoutes(); })
            << QStringList { "blackhole 0.0.0.0/1", "blackhole 128.0.0.0/1" }
            << QStringList { "ip route add blackhole 0.0.0.0/1",
                   "ip route add blackhole 128.0.0.0/1" };
        // The log keeps the spelling 0000::/1, while ip shows the same network as ::/1.
        QTest::newRow("unreachable ipv6 halves")
            << Change([] { return IpRoute().addSimpleProtectiveSplittedIpv6Routes(); })
            << QStringList { "unreachable 8000::/1", "unreachable ::/1" }
            << QStringList { "ip -6 route add unreachable 0000::/1",
                   "ip -6 route add unreachable 8000::/1" };
        // The three calls must succeed yet leave both the table and the log untouched, so both
        // lists are empty.
        QTest::newRow("ipv6 four splitted change nothing") << Change([] {
            return IpRoute()
                .addFourSplittedIpv6Routes(QHostAddress("2001:db8::1"))
                .followedBy(IpRoute().addFourSplittedIpv6RoutesToDevice(outer))
                .followedBy(IpRoute().removeFourSplittedIpv6Routes());
        }) << QStringList {} << QStringList {};
    }

    // Each route is named in the log; the removal takes exactly what was
    // added, and removing again changes nothing and is no failure.
    void routeChanges()
    {
        QFETCH(Change, change);
        QFETCH(QStringList, added);
        QFETCH(QStringList, logged);

        // Must exist before the change runs, or its log lines would be missed.
        LogCapture capture;
        const IpOutcome outcome = asProgram(change);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.error()));
        QStringList expected = m_before + added;
        expected.sort();
        QCOMPARE(routes(), expected);
        // Compares the complete filtered list, so a missing, extra or misplaced command fails. It
        // is read before the change runs a second time, so only the first run counts. The pattern
        // "^" puts the prefix in front of each expected entry.
        QCOMPARE(capture.defaultLines(QtDebugMsg).filter("Netlink: "),
            QStringList(logged).replaceInStrings(QRegularExpression("^"), "Netlink: "));
        // The second run meets routes that are there already, which must count as success without
        // a change. The IPv6 row adds nothing, so it is let through by its empty list.
        QVERIFY(asProgram(change).changedNothing() || added.isEmpty());

        // Round 0 takes away what the row added, round 1 finds nothing left. For the IPv6 row both
        // rounds must report that nothing changed.
        for (int round = 0; round < 2; ++round) {
            // The chain names each kind of route the rows add, though a row has at most one kind
            // in place. The joined outcome may claim "changed nothing" only when no step changed
            // anything, so a single real removal among the four shows in it.
            const IpOutcome removed = asProgram([] {
                IpRoute ip;
                return ip.deleteRouteToHost(QHostAddress("203.0.113.7"))
                    .followedBy(ip.removeFourSplittedRoutes())
                    .followedBy(ip.removeSimpleProtectiveSplittedRoutes())
                    .followedBy(ip.removeSimpleProtectiveSplittedIpv6Routes());
            });
            QVERIFY2(removed.succeeded(), qPrintable(removed.error()));
            QCOMPARE(removed.changedNothing(), round == 1 || added.isEmpty());
            QCOMPARE(routes(), m_before);
        }
    }

    // A refused change fails with the kernel's reason and changes nothing;
    // the other routes of its step still go in. A route that is there
    // already is no failure, and its text says so.
    void refusals_data()
    {
        // "planted" is put in after m_before was taken, so a planted route that stays must be
        // listed in "added" too.
        QTest::addColumn<QStringList>("planted");
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("withRight");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("added");

        const QHostAddress server("203.0.113.7");
        const QString hostRoute = "unicast 203.0.113.7 via 198.51.100.1 dev kvouter0";
        QTest::newRow("route through a missing device")
            << QStringList()
            << Change([=] { return IpRoute().addRouteToHost(server, gateway, "kvmissing0"); })
            << true << false << "Cannot find device \"kvmissing0\"" << QStringList();
        QTest::newRow("gateway on no link")
            << QStringList() << Change([=] {
                   return IpRoute().addRouteToHost(server, QHostAddress("192.0.2.1"), outer);
               })
            << true << false
            << "RTNETLINK answers: Network is unreachable (Nexthop has invalid gateway)"
            << QStringList();
        QTest::newRow("four splitted through a gateway on no link")
            << QStringList()
            << Change([=] { return IpRoute().addFourSplittedRoutes(QHostAddress("192.0.2.1")); })
            << true << false
            << "RTNETLINK answers: Network is unreachable (Nexthop has invalid gateway)"
            << QStringList();
        // Success and an error text go together here: the route wanted is in place, and the text
        // still carries the kernel's answer.
        QTest::newRow("duplicate host route")
            << QStringList { "203.0.113.7/32", "via", "198.51.100.1", "dev", outer }
            << Change([=] { return IpRoute().addRouteToHost(server, gateway, outer); }) << true
            << true << "RTNETLINK answers: File exists" << QStringList { hostRoute };
        QTest::newRow("host route gone already")
            << QStringList() << Change([=] { return IpRoute().deleteRouteToHost(server); }) << true
            << true << "RTNETLINK answers: No such process" << QStringList();
        // A missing right is a real failure, unlike "File exists" or "No such process", where the
        // wanted state is already reached.
        QTest::newRow("no right to change routes")
            << QStringList() << Change([] { return IpRoute().addSimpleProtectiveSplittedRoutes(); })
            << false << false << "RTNETLINK answers: Operation not permitted" << QStringList();
        // One half is planted so that there is something to lose; it must still be in the table
        // after the refused removal.
        QTest::newRow("no right to remove them")
            << QStringList { "blackhole", "128.0.0.0/1" }
            << Change([] { return IpRoute().removeSimpleProtectiveSplittedRoutes(); }) << false
            << false << "RTNETLINK answers: Operation not permitted"
            << QStringList { "blackhole 128.0.0.0/1" };
    }

    void refusals()
    {
        QFETCH(QStringList, planted);
        QFETCH(Change, change);
        QFETCH(bool, withRight);
        QFETCH(bool, succeeded);
        QFETCH(QString, error);
        QFETCH(QStringList, added);

        // Runs outside asProgram(), so withholding the right from the change does not affect the
        // planting.
        if (!planted.isEmpty())
            QCOMPARE(NamespaceSandbox::run("ip", QStringList { "route", "add" } + planted), 0);
        LogCapture capture;
        const IpOutcome outcome = asProgram(change, withRight);
        QCOMPARE(outcome.succeeded(), succeeded);
        // Each successful row here finds its goal already met, so it reports no change. A failed
        // outcome must not report "changed nothing", even though the table check below shows the
        // routes as they were.
        QCOMPARE(outcome.changedNothing(), succeeded);
        QCOMPARE(outcome.error(), error);
        // At least one line, not exactly one, because a change of several routes can log the same
        // reason for each of them.
        QVERIFY2(capture.defaultLines(QtDebugMsg).filter("==>> " + error).size() >= 1,
            "the log says what failed and why");
        QStringList expected = m_before + added;
        expected.sort();
        QCOMPARE(routes(), expected);
    }

    void defaultRoute_data()
    {
        QTest::addColumn<QStringList>("route");
        QTest::addColumn<bool>("hasDefault");

        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("via a gateway")
            << QStringList { "default", "via", "198.51.100.1", "metric", "100" } << true;
        QTest::newRow("on a link") << QStringList { "default", "dev", outer } << true;
        // Only the main table counts: a default route in table 100 must not be taken for one.
        QTest::newRow("in another table")
            << QStringList { "default", "via", "198.51.100.1", "table", "100" } << false;
        // A /1 route covers half the addresses and is not a default route, which has prefix length
        // 0.
        QTest::newRow("blackhole halves only") << QStringList { "blackhole", "0.0.0.0/1" } << false;
    }

    void defaultRoute()
    {
        QFETCH(QStringList, route);
        QFETCH(bool, hasDefault);

        if (!route.isEmpty())
            QCOMPARE(NamespaceSandbox::run("ip", QStringList { "route", "add" } + route), 0);
        QCOMPARE(asProgram([] { return IpRoute().hasDefaultRoute(); }), hasDefault);
        // Most rows have only one of these or neither, so failures are ignored. If the comparison
        // above fails, these lines are skipped, but the planted default routes run over the outer
        // link and go when cleanup() deletes it.
        NamespaceSandbox::run("ip", { "route", "flush", "table", "100" });
        NamespaceSandbox::run("ip", { "route", "del", "default" });
    }

    // A recorded route goes only while it still runs through its gateway and
    // device; one that went with its device is gone already.
    void recordedRouteRemoval()
    {
        const QHostAddress server("203.0.113.7");
        QVERIFY(asProgram([&] {
            return IpRoute().addRouteToHost(server, gateway, outer);
        }).succeeded());
        const IpOutcome otherGateway = asProgram([&] {
            return IpRoute().deleteRouteToHostVia(server, QHostAddress("198.51.100.2"), outer);
        });
        QVERIFY(otherGateway.succeeded() && otherGateway.changedNothing());
        QVERIFY(routes().contains("unicast 203.0.113.7 via 198.51.100.1 dev kvouter0"));
        QVERIFY(asProgram([&] {
            return IpRoute().deleteRouteToHostVia(server, gateway, outer);
        }).succeeded());
        QCOMPARE(routes(), m_before);
        // A missing device counts as "gone already" when removing, whereas addRouteToHost() fails
        // on the same name.
        const IpOutcome goneDevice = asProgram(
            [&] { return IpRoute().deleteRouteToHostVia(server, gateway, "kvmissing0"); });
        QVERIFY(goneDevice.succeeded() && goneDevice.changedNothing());
    }

    void linksAndAddresses()
    {
        // The name cleanup() deletes, so the link does not survive a check that fails halfway.
        const QString name = "kvtest0";
        const QHostAddress v4("192.0.2.6");
        const QHostAddress peer("192.0.2.5");
        const QHostAddress v6("2001:db8:8::6");
        QVERIFY(asProgram([&] {
            IpLink ip;
            // Each step runs before its outcome is handed to followedBy(), and from left to right,
            // so the link exists before its MTU and addresses are set. A failed step does not hold
            // back the later ones; it shows in the joined outcome.
            return ip.addLink(name, "bridge")
                .followedBy(ip.setMtu(name, 1400))
                .followedBy(ip.setInterfaceUp(name))
                .followedBy(ip.addAddress(name, QHostAddress("198.51.100.66"), 24))
                .followedBy(ip.addAddressWithPeer(name, v4, 32, peer))
                .followedBy(ip.addIpv6Address(name, v6, 128));
        }).succeeded());
        QCOMPARE(link(name),
            QString(
                "bridge 1400 UP 198.51.100.66/24 192.0.2.6 peer 192.0.2.5/32 2001:db8:8::6/128"));
        QCOMPARE(
            asProgram([&] { return IpLink().linkKind(name); }), std::optional<QString>("bridge"));
        // A link that does not exist gives no value at all, not an empty kind.
        QCOMPARE(asProgram([&] { return IpLink().linkKind("kvmissing0"); }), std::nullopt);

        // Present already: no failure, and nothing changed.
        QVERIFY(asProgram([&] {
            return IpLink().addAddress(name, QHostAddress("198.51.100.66"), 24);
        }).changedNothing());

        // Each deletion repeats the prefix length, and where there was one the peer, with which
        // the address was added.
        QVERIFY(asProgram([&] {
            IpLink ip;
            return ip.deleteAddress(name, QHostAddress("198.51.100.66"), 24)
                .followedBy(ip.deleteAddressWithPeer(name, v4, 32, peer))
                .followedBy(ip.deleteIpv6Address(name, v6, 128));
        }).succeeded());
        // Removing the addresses must leave the link's kind, MTU and state alone.
        QCOMPARE(link(name), QString("bridge 1400 UP"));
        QVERIFY(asProgram([&] { return IpLink().deleteLink(name); }).succeeded());
        QCOMPARE(link(name), QString());
        // Switching on a missing link is a failure, unlike removing a route that is gone, because
        // the wanted state is not reached.
        QVERIFY(!asProgram([&] { return IpLink().setInterfaceUp(name); }).succeeded());
    }

    // Nothing malformed reaches the kernel: the change is refused with a
    // warning, and the routes and links stay as they were.
    void refusesInvalidArguments_data()
    {
        QTest::addColumn<Change>("change");

        const QHostAddress v4("192.0.2.6");
        const QHostAddress v6("2001:db8:8::6");

        QTest::newRow("empty link name") << Change([] { return IpLink().setInterfaceUp(""); });
        // Linux keeps link names in 16 bytes including the closing zero, so 15 is the longest name
        // and this one is a byte too long.
        QTest::newRow("link name of 16 bytes")
            << Change([] { return IpLink().deleteLink("kelvoran-wg-0123"); });
        QTest::newRow("link name with a blank")
            << Change([] { return IpLink().addWireGuardLink("kv 0"); });
        QTest::newRow("link name with a slash")
            << Change([] { return IpLink().deleteWireGuardLink("../x"); });
        QTest::newRow("link name ..") << Change([] { return IpLink().deleteLink(".."); });
        QTest::newRow("link name with a line break")
            << Change([] { return IpLink().setInterfaceUp("tun0\nup"); });
        QTest::newRow("link type with a blank")
            << Change([] { return IpLink().addLink("kv0", "bridge mtu"); });
        // In Perl-style patterns "$" also matches before a final line break, so a check built on
        // it would let this type through.
        QTest::newRow("link type with a trailing line break")
            << Change([] { return IpLink().addLink("kv0", "bridge\n"); });
        // Linux itself allows "+" in a link name, but iptables reads "kvouter+" as every link
        // whose name starts with kvouter.
        QTest::newRow("link name with a wildcard")
            << Change([] { return IpLink().deleteLink("kvouter+"); });
        QTest::newRow("MTU 0") << Change([] { return IpLink().setMtu(outer, 0); });
        // One more than 16 bits can hold; together with 0 it tries both ends of the range.
        QTest::newRow("MTU 65536") << Change([] { return IpLink().setMtu(outer, 65536); });
        QTest::newRow("null address")
            << Change([] { return IpLink().addAddress(outer, QHostAddress(), 24); });
        // One above the longest IPv4 prefix, as 129 below is one above the longest for IPv6.
        QTest::newRow("IPv4 prefix 33")
            << Change([=] { return IpLink().deleteAddress(outer, v4, 33); });
        QTest::newRow("negative prefix")
            << Change([=] { return IpLink().addAddress(outer, v4, -1); });
        QTest::newRow("IPv6 prefix 129")
            << Change([=] { return IpLink().addIpv6Address(outer, v6, 129); });
        // The length 32 is valid in both families, so only the address family can be the reason
        // for the refusal.
        QTest::newRow("IPv4 address given as IPv6")
            << Change([=] { return IpLink().deleteIpv6Address(outer, v4, 32); });
        QTest::newRow("peer of the other family") << Change([=] {
            return IpLink().addAddressWithPeer(outer, v4, 32, QHostAddress("2001:db8::5"));
        });
        QTest::newRow("null peer") << Change(
            [=] { return IpLink().deleteAddressWithPeer(outer, v4, 32, QHostAddress()); });
        QTest::newRow("IPv6 host route")
            << Change([=] { return IpRoute().addRouteToHost(v6, gateway, outer); });
        QTest::newRow("host route without gateway")
            << Change([=] { return IpRoute().addRouteToHost(v4, QHostAddress(), outer); });
        QTest::newRow("host route on an unnamed link")
            << Change([=] { return IpRoute().addRouteToHost(v4, gateway, ""); });
        QTest::newRow("delete a null host route")
            << Change([] { return IpRoute().deleteRouteToHost(QHostAddress()); });
        QTest::newRow("four splitted via a null gateway")
            << Change([] { return IpRoute().addFourSplittedRoutes(QHostAddress()); });
        QTest::newRow("four splitted to a bad device")
            << Change([] { return IpRoute().addFourSplittedRoutesToDevice("kvouter0 x"); });
    }

    void refusesInvalidArguments()
    {
        QFETCH(Change, change);

        const QString before = link(outer);
        // Has to be set before the call. Qt Test fails the row if no such warning arrives, so this
        // demands the message as well as hiding it.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("^Not running ip with an invalid argument: "));
        const IpOutcome outcome = asProgram(change);
        QVERIFY(!outcome.succeeded());
        // The wrapper's own text, not one starting with "RTNETLINK answers", shows that the kernel
        // was not asked.
        QCOMPARE(outcome.error(), QString("Not run: an argument is invalid"));
        QCOMPARE(routes(), m_before);
        QCOMPARE(link(outer), before);
    }

    void missingIpIsReportedWithItsMessage()
    {
        const QString message = "Error: \"ip\" command not found in /sbin nor in /bin folder.\n"
                                "Check the existence of the \"ip\" utility and try again";
        // Neither path exists, so the search for the tool ends without a result. The message names
        // /sbin and /bin whatever paths were given.
        const QStringList nowhere { "/nonexistent/sbin/ip", "/nonexistent/bin/ip" };
        try {
            // The exception may come from the constructor or the call, both are inside the try.
            // Reaching QFAIL means none was thrown, and an exception of another type is not caught
            // here.
            IpLink(nowhere).setInterfaceUp(outer);
            QFAIL("IpLink without ip");
        } catch (const IpLinkNotFound &error) {
            QCOMPARE(error.message(), message);
        }
        try {
            IpRoute(nowhere).addSimpleProtectiveSplittedRoutes();
            QFAIL("IpRoute without ip");
        } catch (const IpRouteNotFound &error) {
            QCOMPARE(error.message(), message);
        }
        QCOMPARE(routes(), m_before);
    }

private:
    // The main table as init() left it, sorted by routes(); expected lists are built by appending
    // to it and sorting again.
    QStringList m_before;
};

// The class is defined in a source file, so the code moc generates for it has to be included after
// the definition.
KELVORAN_ROOT_TEST_MAIN(TestIpCommands)
#include "tst_ipcommands.moc"
