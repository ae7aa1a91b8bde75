/*
 * Checks the IPv4 route table without touching the system's own: single entries, tables parsed
 * from fixture files, ordering by metric, and conversion between netmasks and prefix lengths.
 * readRoutes4() turns a text file into a Routes4, which is then filtered, sorted and asked for its
 * first entry. The getters for the first route answer from the current order, so the default
 * routes have to be filtered out and sorted before the first one is the preferred one.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "os/NetmaskConverter.h"
#include "os/Route4Entry.h"
#include "os/Routes4.h"
#include "os/linux/readRoutes4.h"

using kelvoran::test::LogCapture;

namespace {

// Masks are numbers with the first octet in the highest byte: 0xFFFFFF00 is 255.255.255.0.
const quint32 slash24 = 0xFFFFFF00;
const quint32 slash1 = 0x80000000;

// Builds a valid entry not marked as cloned; tests that need the mark call the constructor
// themselves.
Route4Entry route(
    const char *iface, const char *destination, quint32 mask, const char *gateway, quint32 metric)
{
    return Route4Entry(
        iface, QHostAddress(destination), mask, QHostAddress(gateway), metric, false);
}

QString fixture(const char *name)
{
    // The macro must expand to a string literal, since it is joined with "/" while compiling.
    return QStringLiteral(KELVORAN_FIXTURES "/") + name;
}

// Gives "wlan0/100" for each entry in table order, so one comparison shows both which routes are
// left and how they are sorted.
QStringList ifaces(const Routes4 &routes)
{
    QStringList names;
    for (const Route4Entry &entry : routes.entries())
        names.append(entry.iface() + QLatin1Char('/') + QString::number(entry.metric()));
    return names;
}

} // namespace

// Lets a failed comparison show the routes.
char *toString(const Route4Entry &entry)
{
    // QTest releases the text with delete[], so it needs a copy made by qstrdup; a pointer into
    // the temporary string would be dangling on return.
    return qstrdup(qPrintable(entry.toString()));
}

class TestRoutes4 : public QObject {
    Q_OBJECT

private slots:
    void entryTextAndKind_data()
    {
        QTest::addColumn<Route4Entry>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isDefault");

        // A default-constructed entry has null addresses, which print as empty text, and it does
        // not count as a default route although its mask is 0.
        QTest::newRow("invalid") << Route4Entry()
                                 << "Route4Entry[isValid=false, iface=, destination=, "
                                    "mask=0.0.0.0, gateway=, metric=0, wasCloned=false]"
                                 << false;
        QTest::newRow("default via gateway")
            << route("eth0", "0.0.0.0", 0, "198.51.100.1", 100)
            << "Route4Entry[isValid=true, iface=eth0, destination=0.0.0.0, mask=0.0.0.0, "
               "gateway=198.51.100.1, metric=100, wasCloned=false]"
            << true;
        QTest::newRow("default through device")
            << route("tun0", "0.0.0.0", 0, "0.0.0.0", 0)
            << "Route4Entry[isValid=true, iface=tun0, destination=0.0.0.0, mask=0.0.0.0, "
               "gateway=0.0.0.0, metric=0, wasCloned=false]"
            << true;
        // Has the destination of a default route but a mask of one bit, so the destination alone
        // must not decide.
        QTest::newRow("lower half") << route("tun0", "0.0.0.0", slash1, "0.0.0.0", 0)
                                    << "Route4Entry[isValid=true, iface=tun0, destination=0.0.0.0, "
                                       "mask=128.0.0.0, gateway=0.0.0.0, metric=0, wasCloned=false]"
                                    << false;
        // 4294967295 is the largest 32-bit value; read as signed it would print as -1.
        QTest::newRow("cloned network")
            << Route4Entry("eth0", QHostAddress("198.51.100.0"), slash24, QHostAddress("0.0.0.0"),
                   4294967295u, true)
            << "Route4Entry[isValid=true, iface=eth0, destination=198.51.100.0, "
               "mask=255.255.255.0, gateway=0.0.0.0, metric=4294967295, wasCloned=true]"
            << false;
    }

    void entryTextAndKind()
    {
        QFETCH(Route4Entry, entry);
        QFETCH(QString, text);
        QFETCH(bool, isDefault);
        QCOMPARE(entry.toString(), text);
        QCOMPARE(entry.isDefaultRoute(), isDefault);
    }

    // Changes the metric and then the cloned mark alone, so a comparison that left out either of
    // them would fail here.
    void entriesDifferingInOneFieldAreUnequal()
    {
        const Route4Entry base = route("eth0", "0.0.0.0", 0, "198.51.100.1", 100);
        QVERIFY(base == route("eth0", "0.0.0.0", 0, "198.51.100.1", 100));
        QVERIFY(base != route("eth0", "0.0.0.0", 0, "198.51.100.1", 101));
        QVERIFY(base
            != Route4Entry(
                "eth0", QHostAddress("0.0.0.0"), 0, QHostAddress("198.51.100.1"), 100, true));
        QVERIFY(base != Route4Entry());
    }

    void readsKernelTableText_data()
    {
        QTest::addColumn<QString>("path");
        // Listed in the order of the file, not by metric: reading alone does not sort.
        QTest::addColumn<QList<Route4Entry>>("expected");

        // Down routes and lines that do not parse are left out; addresses are
        // byte-reversed from the kernel's little-endian text.
        QTest::newRow("mixed") << fixture("proc-net-route-mixed.txt")
                               << QList<Route4Entry> {
                                      route("eth0", "0.0.0.0", 0, "198.51.100.1", 600),
                                      route("wlan0", "0.0.0.0", 0, "203.0.113.1", 100),
                                      route("eth0", "198.51.100.0", slash24, "0.0.0.0", 600),
                                      route("tun0", "0.0.0.0", 0, "0.0.0.0", 4294967295u),
                                      route("tun0", "0.0.0.0", slash1, "0.0.0.0", 0),
                                      route("tun0", "128.0.0.0", slash1, "0.0.0.0", 0),
                                  };
        QTest::newRow("header only")
            << fixture("proc-net-route-header-only.txt") << QList<Route4Entry> {};
        // A file that cannot be opened gives an empty table, not an exception.
        QTest::newRow("unreadable") << fixture("no-such-route-table.txt") << QList<Route4Entry> {};
    }

    void readsKernelTableText()
    {
        QFETCH(QString, path);
        QFETCH(QList<Route4Entry>, expected);

        // Must exist before the read, which logs the routes as it accepts them.
        LogCapture log(LogCapture::Forwarding::On);
        const Routes4 routes = readRoutes4(path);
        QCOMPARE(routes.entries(), expected);
        QStringList logged;
        for (const Route4Entry &entry : expected)
            logged.append('"' + entry.toString() + '"');
        // The whole debug log is compared, so a skipped line or an unreadable file must not add a
        // message of its own.
        QCOMPARE(log.defaultLines(QtDebugMsg), logged);
    }

    void defaultRouteIsTheOneWithLowestMetric()
    {
        Routes4 routes = readRoutes4(fixture("proc-net-route-mixed.txt"));
        QVERIFY(routes.hasDefaultRoute());
        // Drops the eth0 network and both tun0 halves, leaving three of the six routes, with
        // metrics 600, 100 and 4294967295 in that order. The sort then brings 100 to the front.
        routes.keepOnlyDefaultRoutes();
        routes.sortByMetric();
        // Metrics compare unsigned: the largest one sorts last.
        QCOMPARE(ifaces(routes), QStringList({ "wlan0/100", "eth0/600", "tun0/4294967295" }));
        QCOMPARE(routes.getFirstGateway(), QHostAddress("203.0.113.1"));
        QCOMPARE(routes.getFirstInterfaceName(), QString("wlan0"));
        QCOMPARE(routes.getFirstRoute(), route("wlan0", "0.0.0.0", 0, "203.0.113.1", 100));
    }

    // The sort must be stable. "b" comes before "a" in the input, so a sort that settled ties by
    // name would be noticed.
    void equalMetricsKeepTheKernelOrder()
    {
        Routes4 routes({ route("b", "0.0.0.0", 0, "203.0.113.2", 100),
            route("a", "0.0.0.0", 0, "203.0.113.1", 100),
            route("c", "0.0.0.0", 0, "203.0.113.3", 50) });
        routes.sortByMetric();
        QCOMPARE(ifaces(routes), QStringList({ "c/50", "b/100", "a/100" }));
    }

    // The gateway and the interface name have an empty value to return, but a route does not, so
    // getFirstRoute() throws instead.
    void emptyTableHasNoFirstRoute()
    {
        Routes4 routes = readRoutes4(fixture("proc-net-route-header-only.txt"));
        QVERIFY(!routes.hasDefaultRoute());
        QVERIFY(routes.getFirstGateway().isNull());
        QVERIFY(routes.getFirstInterfaceName().isEmpty());
        try {
            routes.getFirstRoute();
            // Reached only if nothing was thrown, which would otherwise pass unnoticed.
            QFAIL("an empty table has no first route");
        } catch (const Routes4Exception &error) {
            QCOMPARE(
                error.message(), QString("Routes4::getFirstRoute failed. Info: The list is empty"));
        }
    }

    void netmaskConversions_data()
    {
        QTest::addColumn<QString>("netmask");
        // Valid lengths run from 0 to 32; 33 is the answer for a mask that cannot be used.
        QTest::addColumn<int>("prefixLength");
        // What the prefix length turns back into; empty for unusable masks.
        QTest::addColumn<QString>("canonical");

        QTest::newRow("/0") << "0.0.0.0" << 0 << "0.0.0.0";
        QTest::newRow("/1") << "128.0.0.0" << 1 << "128.0.0.0";
        QTest::newRow("/2") << "192.0.0.0" << 2 << "192.0.0.0";
        QTest::newRow("/24") << "255.255.255.0" << 24 << "255.255.255.0";
        QTest::newRow("/32") << "255.255.255.255" << 32 << "255.255.255.255";
        // The ones are interrupted by the second octet, so no prefix length describes this mask.
        QTest::newRow("holes") << "255.0.255.0" << 33 << "";
        QTest::newRow("three parts") << "255.255.255" << 33 << "";
        QTest::newRow("garbage") << "mask" << 33 << "";
        // The ones must start at the top bit.
        QTest::newRow("zeros above the ones") << "0.255.255.255" << 33 << "";
        // Has 24 ones in an unbroken run, but the top bit is zero; merely counting the ones would
        // wrongly give 24.
        QTest::newRow("127.255.255.128") << "127.255.255.128" << 33 << "";
        QTest::newRow("0.0.0.255") << "0.0.0.255" << 33 << "";
        QTest::newRow("five parts") << "255.255.255.0.0" << 33 << "";
        // The value would equal a /24 mask; it is the spelling of the last part that is refused.
        QTest::newRow("octal form") << "255.255.255.00" << 33 << "";
        QTest::newRow("empty") << "" << 33 << "";
    }

    void netmaskConversions()
    {
        QFETCH(QString, netmask);
        QFETCH(int, prefixLength);
        QFETCH(QString, canonical);

        NetmaskConverter converter;
        QCOMPARE(converter.netmaskToPrefixLength(netmask), prefixLength);
        // Unusable masks have nothing to turn back into, so prefixLengthToNetmask() is not called
        // with 33.
        if (!canonical.isEmpty())
            QCOMPARE(converter.prefixLengthToNetmask(prefixLength), QHostAddress(canonical));
    }
};

KELVORAN_TEST_MAIN(TestRoutes4)
#include "tst_routes4.moc"
