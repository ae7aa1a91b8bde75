#include "TestFiles.h"
#include "TestMain.h"

#include "os/linux/IpLink.h"
#include "os/linux/IpRoute.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

using kelvoran::test::recordedCalls;

namespace {

// A stand-in for the ip tool that records every call, one line per call with
// the arguments separated by 0x1F, and after a batch call each line of its
// batch as a call of "<" and the line's words; it prints a chosen text and
// exits with a chosen code. The paths are written into the script because root children
// get a clean environment.
class FakeIp {
public:
    FakeIp()
    {
        QDir(m_dir.path()).mkpath("sbin");
        QDir(m_dir.path()).mkpath("bin");
    }

    // Installs the fake at <dir>/<where>/ip.
    void install(const QString &where, const QByteArray &output = {}, int exitCode = 0,
        bool executable = true)
    {
        QFile script(path(where));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n{ printf '%s\\037' '" + where.toUtf8()
            + "' \"$@\"; printf '\\n'; } >> '" + QFile::encodeName(callsPath())
            + "'\ncase \" $* \" in *' -batch '*) while read -r line; do { printf '%s\\037' '<' "
              "$line; printf '\\n'; } >> '"
            + QFile::encodeName(callsPath()) + "'; done ;; esac\nprintf '%s' '" + output
            + "'\nexit " + QByteArray::number(exitCode) + "\n");
        script.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QVERIFY(script.setPermissions(permissions));
    }

    QString path(const QString &where) const { return m_dir.filePath(where + "/ip"); }
    QStringList candidates() const { return { path("sbin"), path("bin") }; }

    // Each call as <where> followed by its arguments.
    QList<QStringList> calls() const { return recordedCalls(callsPath()); }

private:
    QString callsPath() const { return m_dir.filePath("calls"); }

    QTemporaryDir m_dir;
};

using IpOperation = std::function<void(const QStringList &candidates)>;

QStringList fromSbin(const QStringList &arguments)
{
    return QStringList { "sbin" } + arguments;
}

} // namespace

Q_DECLARE_METATYPE(IpOperation)

class TestIpCommands : public QObject {
    Q_OBJECT

private slots:
    void buildsExactArgumentLists_data()
    {
        QTest::addColumn<IpOperation>("operation");
        QTest::addColumn<QList<QStringList>>("expected");

        const QHostAddress tunAddress("192.0.2.6");
        const QHostAddress tunPeer("192.0.2.5");
        const QHostAddress v6("2001:db8:8::6");
        const QHostAddress server("203.0.113.7");
        const QHostAddress gateway("198.51.100.1");

        QTest::newRow("link up") << IpOperation([](auto c) { IpLink(c).setInterfaceUp("tun0"); })
                                 << QList<QStringList> { { "link", "set", "dev", "tun0", "up" } };
        QTest::newRow("add link") << IpOperation([](auto c) {
            IpLink(c).addLink("kv0", "bridge");
        }) << QList<QStringList> { { "link", "add", "kv0", "type", "bridge" } };
        QTest::newRow("add wireguard link")
            << IpOperation([](auto c) { IpLink(c).addWireGuardLink("kelvoran-wg"); })
            << QList<QStringList> { { "link", "add", "kelvoran-wg", "type", "wireguard" } };
        QTest::newRow("delete link") << IpOperation([](auto c) { IpLink(c).deleteLink("kv0"); })
                                     << QList<QStringList> { { "link", "del", "kv0" } };
        QTest::newRow("delete wireguard link")
            << IpOperation([](auto c) { IpLink(c).deleteWireGuardLink("kelvoran-wg"); })
            << QList<QStringList> { { "link", "del", "kelvoran-wg" } };
        QTest::newRow("mtu") << IpOperation([](auto c) {
            IpLink(c).setMtu("kelvoran-wg", 1420);
        }) << QList<QStringList> { { "link", "set", "dev", "kelvoran-wg", "mtu", "1420" } };
        QTest::newRow("longest link name, smallest MTU")
            << IpOperation([](auto c) { IpLink(c).setMtu("kelvoran-wg-012", 68); })
            << QList<QStringList> { { "link", "set", "dev", "kelvoran-wg-012", "mtu", "68" } };
        QTest::newRow("address") << IpOperation([=](auto c) {
            IpLink(c).addAddress("kelvoran-wg", tunAddress, 24);
        }) << QList<QStringList> { { "addr", "add", "192.0.2.6/24", "dev", "kelvoran-wg" } };
        QTest::newRow("address with peer") << IpOperation(
            [=](auto c) { IpLink(c).addAddressWithPeer("tun0", tunAddress, 32, tunPeer); })
                                           << QList<QStringList> { { "addr", "add", "192.0.2.6/32",
                                                  "peer", "192.0.2.5", "dev", "tun0" } };
        QTest::newRow("delete address")
            << IpOperation([=](auto c) { IpLink(c).deleteAddress("tun0", tunAddress, 32); })
            << QList<QStringList> { { "addr", "del", "192.0.2.6/32", "dev", "tun0" } };
        QTest::newRow("delete address with peer")
            << IpOperation([=](auto c) {
                   IpLink(c).deleteAddressWithPeer("tun0", tunAddress, 32, tunPeer);
               })
            << QList<QStringList> { { "addr", "del", "192.0.2.6/32", "peer", "192.0.2.5", "dev",
                   "tun0" } };
        QTest::newRow("ipv6 address")
            << IpOperation([=](auto c) { IpLink(c).addIpv6Address("tun0", v6, 128); })
            << QList<QStringList> { { "-6", "addr", "add", "2001:db8:8::6/128", "dev", "tun0" } };
        QTest::newRow("delete ipv6 address")
            << IpOperation([=](auto c) { IpLink(c).deleteIpv6Address("tun0", v6, 128); })
            << QList<QStringList> { { "-6", "addr", "del", "2001:db8:8::6/128", "dev", "tun0" } };

        QTest::newRow("default route check")
            << IpOperation([](auto c) { IpRoute(c).hasDefaultRoute(); })
            << QList<QStringList> { { "route", "show" } };
        QTest::newRow("host route")
            << IpOperation([=](auto c) { IpRoute(c).addRouteToHost(server, gateway, "eth0"); })
            << QList<QStringList> { { "route", "add", "203.0.113.7/32", "via", "198.51.100.1",
                   "dev", "eth0" } };
        // Neither gateway nor device: whatever the route went through, it goes.
        QTest::newRow("delete host route")
            << IpOperation([=](auto c) { IpRoute(c).deleteRouteToHost(server); })
            << QList<QStringList> { { "route", "del", "203.0.113.7/32" } };
        QTest::newRow("four splitted via gateway")
            << IpOperation([=](auto c) { IpRoute(c).addFourSplittedRoutes(tunPeer); })
            << QList<QStringList> { { "-force", "-batch", "-" },
                   { "<", "route", "add", "0.0.0.0/2", "via", "192.0.2.5" },
                   { "<", "route", "add", "64.0.0.0/2", "via", "192.0.2.5" },
                   { "<", "route", "add", "128.0.0.0/2", "via", "192.0.2.5" },
                   { "<", "route", "add", "192.0.0.0/2", "via", "192.0.2.5" } };
        QTest::newRow("four splitted to device")
            << IpOperation([](auto c) { IpRoute(c).addFourSplittedRoutesToDevice("tun0"); })
            << QList<QStringList> { { "-force", "-batch", "-" },
                   { "<", "route", "add", "0.0.0.0/2", "dev", "tun0" },
                   { "<", "route", "add", "64.0.0.0/2", "dev", "tun0" },
                   { "<", "route", "add", "128.0.0.0/2", "dev", "tun0" },
                   { "<", "route", "add", "192.0.0.0/2", "dev", "tun0" } };
        QTest::newRow("remove four splitted")
            << IpOperation([](auto c) { IpRoute(c).removeFourSplittedRoutes(); })
            << QList<QStringList> { { "-force", "-batch", "-" },
                   { "<", "route", "delete", "0.0.0.0/2" },
                   { "<", "route", "delete", "64.0.0.0/2" },
                   { "<", "route", "delete", "128.0.0.0/2" },
                   { "<", "route", "delete", "192.0.0.0/2" } };
        QTest::newRow("ipv6 four splitted run nothing") << IpOperation([=](auto c) {
            IpRoute(c).addFourSplittedIpv6Routes(QHostAddress("2001:db8::1"));
            IpRoute(c).addFourSplittedIpv6RoutesToDevice("tun0");
            IpRoute(c).removeFourSplittedIpv6Routes();
        }) << QList<QStringList> {};
        QTest::newRow("blackhole halves")
            << IpOperation([](auto c) { IpRoute(c).addSimpleProtectiveSplittedRoutes(); })
            << QList<QStringList> { { "-force", "-batch", "-" },
                   { "<", "route", "add", "blackhole", "0.0.0.0/1" },
                   { "<", "route", "add", "blackhole", "128.0.0.0/1" } };
        QTest::newRow("remove blackhole halves")
            << IpOperation([](auto c) { IpRoute(c).removeSimpleProtectiveSplittedRoutes(); })
            << QList<QStringList> { { "-force", "-batch", "-" },
                   { "<", "route", "delete", "blackhole", "0.0.0.0/1" },
                   { "<", "route", "delete", "blackhole", "128.0.0.0/1" } };
        QTest::newRow("unreachable ipv6 halves")
            << IpOperation([](auto c) { IpRoute(c).addSimpleProtectiveSplittedIpv6Routes(); })
            << QList<QStringList> { { "-6", "-force", "-batch", "-" },
                   { "<", "route", "add", "unreachable", "0000::/1" },
                   { "<", "route", "add", "unreachable", "8000::/1" } };
        QTest::newRow("remove unreachable ipv6 halves")
            << IpOperation([](auto c) { IpRoute(c).removeSimpleProtectiveSplittedIpv6Routes(); })
            << QList<QStringList> { { "-6", "-force", "-batch", "-" },
                   { "<", "route", "delete", "unreachable", "0000::/1" },
                   { "<", "route", "delete", "unreachable", "8000::/1" } };
    }

    // The fake fails every command, as ip does for a route that already
    // exists: nothing is thrown and every later command still runs. A group
    // of routes goes as one batch, a line per route.
    void buildsExactArgumentLists()
    {
        QFETCH(IpOperation, operation);
        QFETCH(QList<QStringList>, expected);

        FakeIp ip;
        ip.install("sbin", "RTNETLINK answers: File exists\n", 2);
        operation(ip.candidates());
        QList<QStringList> expectedCalls;
        for (const QStringList &arguments : expected)
            expectedCalls.append(arguments.value(0) == "<" ? arguments : fromSbin(arguments));
        QCOMPARE(ip.calls(), expectedCalls);
    }

    // Nothing malformed reaches the root tool: the command is refused with a
    // warning and the operation returns as it does when ip itself fails.
    void refusesInvalidArguments_data()
    {
        QTest::addColumn<IpOperation>("operation");

        const QHostAddress v4("192.0.2.6");
        const QHostAddress v6("2001:db8:8::6");
        const QHostAddress gateway("198.51.100.1");

        QTest::newRow("empty link name")
            << IpOperation([](auto c) { IpLink(c).setInterfaceUp(""); });
        QTest::newRow("link name of 16 bytes")
            << IpOperation([](auto c) { IpLink(c).deleteLink("kelvoran-wg-0123"); });
        QTest::newRow("link name with a blank")
            << IpOperation([](auto c) { IpLink(c).addWireGuardLink("kv 0"); });
        QTest::newRow("link name with a slash")
            << IpOperation([](auto c) { IpLink(c).deleteWireGuardLink("../x"); });
        QTest::newRow("link name ..") << IpOperation([](auto c) { IpLink(c).deleteLink(".."); });
        QTest::newRow("link name with a line break")
            << IpOperation([](auto c) { IpLink(c).setInterfaceUp("tun0\nup"); });
        QTest::newRow("link type with a blank")
            << IpOperation([](auto c) { IpLink(c).addLink("kv0", "bridge mtu"); });
        QTest::newRow("link type with a trailing line break")
            << IpOperation([](auto c) { IpLink(c).addLink("kv0", "bridge\n"); });
        QTest::newRow("link name with a wildcard")
            << IpOperation([](auto c) { IpLink(c).deleteLink("tun+"); });
        QTest::newRow("MTU 0") << IpOperation([](auto c) { IpLink(c).setMtu("kv0", 0); });
        QTest::newRow("MTU 65536") << IpOperation([](auto c) { IpLink(c).setMtu("kv0", 65536); });
        QTest::newRow("null address")
            << IpOperation([](auto c) { IpLink(c).addAddress("kv0", QHostAddress(), 24); });
        QTest::newRow("IPv4 prefix 33")
            << IpOperation([=](auto c) { IpLink(c).deleteAddress("kv0", v4, 33); });
        QTest::newRow("negative prefix")
            << IpOperation([=](auto c) { IpLink(c).addAddress("kv0", v4, -1); });
        QTest::newRow("IPv6 prefix 129")
            << IpOperation([=](auto c) { IpLink(c).addIpv6Address("kv0", v6, 129); });
        QTest::newRow("IPv4 address given as IPv6")
            << IpOperation([=](auto c) { IpLink(c).deleteIpv6Address("kv0", v4, 32); });
        QTest::newRow("peer of the other family") << IpOperation([=](auto c) {
            IpLink(c).addAddressWithPeer("tun0", v4, 32, QHostAddress("2001:db8::5"));
        });
        QTest::newRow("null peer") << IpOperation(
            [=](auto c) { IpLink(c).deleteAddressWithPeer("tun0", v4, 32, QHostAddress()); });
        QTest::newRow("IPv6 host route")
            << IpOperation([=](auto c) { IpRoute(c).addRouteToHost(v6, gateway, "eth0"); });
        QTest::newRow("host route without gateway")
            << IpOperation([=](auto c) { IpRoute(c).addRouteToHost(v4, QHostAddress(), "eth0"); });
        QTest::newRow("host route on an unnamed link")
            << IpOperation([=](auto c) { IpRoute(c).addRouteToHost(v4, gateway, ""); });
        QTest::newRow("delete a null host route")
            << IpOperation([](auto c) { IpRoute(c).deleteRouteToHost(QHostAddress()); });
        QTest::newRow("four splitted via a null gateway")
            << IpOperation([](auto c) { IpRoute(c).addFourSplittedRoutes(QHostAddress()); });
        QTest::newRow("four splitted to a bad device")
            << IpOperation([](auto c) { IpRoute(c).addFourSplittedRoutesToDevice("tun0 x"); });
    }

    void refusesInvalidArguments()
    {
        QFETCH(IpOperation, operation);

        FakeIp ip;
        ip.install("sbin");
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("^Not running ip with an invalid argument: "));
        operation(ip.candidates());
        QCOMPARE(ip.calls(), QList<QStringList>());
    }

    void takesSbinBeforeBin()
    {
        FakeIp ip;
        ip.install("bin");
        IpRoute(ip.candidates()).deleteRouteToHost(QHostAddress("203.0.113.7"));
        ip.install("sbin");
        IpLink(ip.candidates()).deleteLink("kv0");
        QCOMPARE(ip.calls(),
            (QList<QStringList> {
                { "bin", "route", "del", "203.0.113.7/32" }, { "sbin", "link", "del", "kv0" } }));
    }

    void missingIpIsReportedWithItsMessage()
    {
        const QString message = "Error: \"ip\" command not found in /sbin nor in /bin folder.\n"
                                "Check the existence of the \"ip\" utility and try again";
        FakeIp ip;
        try {
            IpLink(ip.candidates()).setInterfaceUp("tun0");
            QFAIL("IpLink without ip");
        } catch (const IpLinkNotFound &error) {
            QCOMPARE(error.message(), message);
        }
        try {
            IpRoute(ip.candidates()).removeFourSplittedIpv6Routes();
            QFAIL("IpRoute without ip");
        } catch (const IpRouteNotFound &error) {
            QCOMPARE(error.message(), message);
        }
        QVERIFY(ip.calls().isEmpty());
    }

    void defaultRouteCheckReadsTheListing_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("hasDefault");

        QTest::newRow("default route")
            << QByteArray("default via 198.51.100.1 dev eth0 proto dhcp metric 100\n"
                          "198.51.100.0/24 dev eth0 proto kernel scope link src 198.51.100.20\n")
            << true << true;
        QTest::newRow("no default route")
            << QByteArray("198.51.100.0/24 dev eth0 proto kernel scope link\n") << true << false;
        QTest::newRow("word anywhere")
            << QByteArray("203.0.113.0/24 dev nodefault0 scope link\n") << true << true;
        QTest::newRow("case matters")
            << QByteArray("Default via 203.0.113.1 dev eth0\n") << true << false;
        QTest::newRow("empty") << QByteArray() << true << false;
        QTest::newRow("ip does not start")
            << QByteArray("default via 203.0.113.1 dev eth0\n") << false << false;
    }

    void defaultRouteCheckReadsTheListing()
    {
        QFETCH(QByteArray, listing);
        QFETCH(bool, executable);
        QFETCH(bool, hasDefault);

        FakeIp ip;
        ip.install("sbin", listing, 0, executable);
        QCOMPARE(IpRoute(ip.candidates()).hasDefaultRoute(), hasDefault);
    }
};

KELVORAN_TEST_MAIN(TestIpCommands)
#include "tst_ipcommands.moc"
