/*
 * Changes links, addresses and routes with IpRoute and IpLink inside a network namespace of its
 * own, and checks the outcome with ip's JSON output, with ping and with readRoutes4(). The
 * operations under test run while a ScopedUserIds object has dropped the user ids; its scope ends
 * before the checks, which run with the test's own ids. Peer namespaces stand in for other hosts.
 * Within a test the steps build on each other, since each route is judged by how it changes
 * traffic over those already set.
 */
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/linux/IpLink.h"
#include "os/linux/IpRoute.h"
#include "os/linux/readRoutes4.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// A failing ip command gives an empty array, which the tests also use to see that a link is gone.
QJsonArray ipJson(const QStringList &arguments)
{
    QString output;
    if (NamespaceSandbox::run("ip", QStringList { "-j" } + arguments, &output) != 0)
        return {};
    return QJsonDocument::fromJson(output.toUtf8()).array();
}

// Routes of the main table as "type destination dev".
QStringList routes(const QStringList &family = {})
{
    QStringList found;
    for (const QJsonValue &route : ipJson(family + QStringList { "route", "show" }))
        found.append(QStringLiteral("%1 %2 %3")
                         .arg(route["type"].toString("unicast"), route["dst"].toString(),
                             route["dev"].toString()));
    return found;
}

// Addresses of a link as "local/prefix" or "local peer address/prefix".
QStringList addresses(const QString &link)
{
    QStringList found;
    const QJsonArray links = ipJson({ "addr", "show", "dev", link });
    // With no such link, at(0) is undefined and the loop simply does not run.
    for (const QJsonValue &info : links.at(0)["addr_info"].toArray()) {
        QString text = info["local"].toString();
        if (info["address"].isString())
            text += " peer " + info["address"].toString();
        found.append(text + "/" + QString::number(info["prefixlen"].toInt()));
    }
    return found;
}

// One packet and a wait of at most two seconds, so an expected failure does not hold up the test
// for long.
bool pings(const QString &address)
{
    return NamespaceSandbox::run("ping", { "-c", "1", "-W", "2", address }) == 0;
}

} // namespace

// The ip layer changes the namespace's links and routes for real, started the
// way the program starts it: from a process that keeps root only as saved id.
class TestRouting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    // A host behind the peer, reached through the default route over the veth.
    void blackholeDropsTrafficAndHostRouteLetsItThrough()
    {
        PeerNamespace peer("rtpeer", "198.51.100.31/24", "198.51.100.32/24");
        QVERIFY(peer.isUp());
        // The address lies outside the link's own /24 network, so traffic to it depends on the
        // routes this test changes.
        QCOMPARE(peer.run("ip", { "addr", "add", "203.0.113.7/32", "dev", "lo" }), 0);
        QCOMPARE(
            NamespaceSandbox::run("ip", { "route", "add", "default", "via", peer.peerAddress() }),
            0);
        const QString host = "203.0.113.7";
        // Proves that the path works, so that later failures can be put down to the blackhole.
        QVERIFY2(pings(host), "the host must be reachable before the blackhole is set");

        // Drops the ids for one operation and takes them back on return. A QVERIFY that fails in
        // here leaves the lambda, not the test function.
        auto asUser = [](const std::function<void(IpRoute &)> &operation) {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            IpRoute ipRoute;
            operation(ipRoute);
        };

        // The two /1 routes together cover all of IPv4 and are more specific than the /0 default
        // route, so they win while the default route stays in place.
        asUser([](IpRoute &ip) { ip.addSimpleProtectiveSplittedRoutes(); });
        QVERIFY(routes().contains("blackhole 0.0.0.0/1 "));
        QVERIFY(routes().contains("blackhole 128.0.0.0/1 "));
        QVERIFY(!pings(host));

        // A route to one host is a /32 and beats the /1 blackhole; deleting it further down blocks
        // the host again.
        asUser([&](IpRoute &ip) {
            ip.addRouteToHost(
                QHostAddress(host), QHostAddress(peer.peerAddress()), peer.localInterface());
        });
        QVERIFY(routes().contains("unicast 203.0.113.7 " + peer.localInterface()));
        QVERIFY(pings(host));

        asUser([&](IpRoute &ip) { ip.deleteRouteToHost(QHostAddress(host)); });
        QVERIFY(!pings(host));

        // The four /2 routes beat the /1 blackholes.
        asUser([&](IpRoute &ip) { ip.addFourSplittedRoutes(QHostAddress(peer.peerAddress())); });
        for (const char *quarter : { "0.0.0.0/2", "64.0.0.0/2", "128.0.0.0/2", "192.0.0.0/2" })
            QVERIFY(routes().contains(QString("unicast %1 ").arg(quarter) + peer.localInterface()));
        QVERIFY(pings(host));
        asUser([](IpRoute &ip) { ip.removeFourSplittedRoutes(); });
        QVERIFY(!pings(host));

        asUser([&](IpRoute &ip) { ip.addFourSplittedRoutesToDevice(peer.localInterface()); });
        // The space after "/2" matters: without it the link's own /24 route would be counted too.
        QCOMPARE(routes().filter("/2 " + peer.localInterface()).size(), 4);
        asUser([](IpRoute &ip) {
            ip.removeFourSplittedRoutes();
            ip.removeSimpleProtectiveSplittedRoutes();
            // Already gone: ip fails quietly.
            ip.removeSimpleProtectiveSplittedRoutes();
        });
        QVERIFY(routes().filter("/2 ").isEmpty());
        QVERIFY(routes().filter("blackhole").isEmpty());
        // The default route was never removed, so taking away the more specific routes is enough
        // to restore the traffic.
        QVERIFY(pings(host));
    }

    void ipv6UnreachableHalves()
    {
        {
            // The inner block gives the ids back before the routes are checked.
            ScopedUserIds user;
            IpRoute().addSimpleProtectiveSplittedIpv6Routes();
        }
        // ip shows unreachable IPv6 routes with the loopback device, hence "lo" here, where the
        // IPv4 blackholes show none.
        QVERIFY(routes({ "-6" }).contains("unreachable ::/1 lo"));
        QVERIFY(routes({ "-6" }).contains("unreachable 8000::/1 lo"));
        {
            ScopedUserIds user;
            IpRoute().removeSimpleProtectiveSplittedIpv6Routes();
        }
        QVERIFY(routes({ "-6" }).filter("unreachable").isEmpty());
    }

    void linksAndAddresses()
    {
        const QString link = "kvtest0";
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            IpLink ip;
            // A bridge can exist without hardware or a partner link, so it can be made and deleted
            // freely.
            ip.addLink(link, "bridge");
            ip.setMtu(link, 1400);
            ip.setInterfaceUp(link);
            ip.addAddress(link, QHostAddress("192.0.2.1"), 24);
            // Already present: ip fails quietly.
            ip.addAddress(link, QHostAddress("192.0.2.1"), 24);
            ip.addAddressWithPeer(
                link, QHostAddress("198.51.100.6"), 32, QHostAddress("198.51.100.5"));
            ip.addIpv6Address(link, QHostAddress("2001:db8:66::1"), 64);
        }
        const QJsonObject shown = ipJson({ "link", "show", "dev", link }).at(0).toObject();
        QCOMPARE(shown["mtu"].toInt(), 1400);
        QVERIFY(shown["flags"].toArray().contains("UP"));
        // The kernel may add a link-local IPv6 address of its own, so the list is searched for the
        // expected entries and not compared whole.
        const QStringList added = addresses(link);
        QVERIFY2(added.contains("192.0.2.1/24"), qPrintable(added.join(", ")));
        QVERIFY2(added.contains("198.51.100.6 peer 198.51.100.5/32"), qPrintable(added.join(", ")));
        QVERIFY2(added.contains("2001:db8:66::1/64"), qPrintable(added.join(", ")));

        {
            ScopedUserIds user;
            IpLink ip;
            // The prefix length, and below also the peer, are the same as when the address was
            // added.
            ip.deleteAddress(link, QHostAddress("192.0.2.1"), 24);
            ip.deleteAddressWithPeer(
                link, QHostAddress("198.51.100.6"), 32, QHostAddress("198.51.100.5"));
            ip.deleteIpv6Address(link, QHostAddress("2001:db8:66::1"), 64);
        }
        // Looks just for the networks used here, so a link-local address still on the link does no
        // harm.
        QCOMPARE(addresses(link).filter(
                     QRegularExpression("^(192\\.0\\.2\\.|198\\.51\\.100\\.|2001:db8:)")),
            QStringList());
        {
            ScopedUserIds user;
            IpLink().deleteLink(link);
        }
        // Asking for a link that no longer exists makes ip fail, which ipJson() turns into an
        // empty array.
        QVERIFY(ipJson({ "link", "show", "dev", link }).isEmpty());
    }

    void twoDefaultRoutesLowestMetricFirst()
    {
        PeerNamespace wired("rta", "198.51.100.41/24", "198.51.100.42/24");
        PeerNamespace wireless("rtb", "203.0.113.41/24", "203.0.113.42/24");
        QVERIFY(wired.isUp() && wireless.isUp());
        // The test needs a table without a default route to start from; both ways of asking,
        // readRoutes4() and IpRoute, have to agree on that.
        QVERIFY(!readRoutes4().hasDefaultRoute());
        {
            ScopedUserIds user;
            QVERIFY(!IpRoute().hasDefaultRoute());
        }
        // The route with the higher metric is added first, so the order in which they were added
        // cannot pass for the sorted one.
        QCOMPARE(NamespaceSandbox::run(
                     "ip", { "route", "add", "default", "via", "198.51.100.42", "metric", "600" }),
            0);
        QCOMPARE(NamespaceSandbox::run(
                     "ip", { "route", "add", "default", "via", "203.0.113.42", "metric", "100" }),
            0);
        {
            ScopedUserIds user;
            QVERIFY(IpRoute().hasDefaultRoute());
        }

        Routes4 table = readRoutes4();
        // The kernel adds this network route itself when the link gets its /24 address, with no
        // gateway and metric 0.
        QVERIFY(table.entries().contains(Route4Entry(wired.localInterface(),
            QHostAddress("198.51.100.0"), 0xFFFFFF00, QHostAddress("0.0.0.0"), 0, false)));
        table.keepOnlyDefaultRoutes();
        table.sortByMetric();
        // The parentheses around the list keep its commas from being read as separators of the
        // macro's arguments.
        QCOMPARE(table.entries(),
            (QList<Route4Entry> { Route4Entry(wireless.localInterface(), QHostAddress("0.0.0.0"), 0,
                                      QHostAddress("203.0.113.42"), 100, false),
                Route4Entry(wired.localInterface(), QHostAddress("0.0.0.0"), 0,
                    QHostAddress("198.51.100.42"), 600, false) }));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestRouting)
#include "tst_routing.moc"
