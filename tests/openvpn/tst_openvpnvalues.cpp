/*
 * Pins down how two value types read text from OpenVPN: a state report, made into an OpenVpnState,
 * and the name=value lines of an up or down event, collected in an UpDownEnvironment. Apart from
 * the gap test, the tests are tables, where a data function fills rows and the function of the
 * same name runs once for each row. Environments are filled line by line and then judged through
 * their getters, not by looking inside. The tests share no state, so their order is free.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "events/OpenVpnState.h"
#include "events/UpDownEnvironment.h"

#include <QHostAddress>

using kelvoran::test::LogCapture;

namespace {

UpDownEnvironment environmentOf(const QStringList &assignments)
{
    UpDownEnvironment environment;
    for (const QString &assignment : assignments)
        environment.addVariable(assignment);
    return environment;
}

} // namespace

class TestOpenVpnValues : public QObject {
    Q_OBJECT

private slots:
    void reportedStates_data();
    void reportedStates();

    void variables_data();
    void variables();
    void foreignOptionsEndAtTheFirstGap();
    void deviceName_data();
    void deviceName();
    void routeVpnGateway_data();
    void routeVpnGateway();
    void dnsServersAreAddressesOnly_data();
    void dnsServersAreAddressesOnly();
};

void TestOpenVpnValues::reportedStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    // Name, cause, local IP and remote IP of the value made for a report with
    // cause "why", local IP 192.0.2.6 and remote IP 203.0.113.5.
    QTest::addColumn<QStringList>("value");

    // Stands for an empty cause, local IP and remote IP. In the rows, + binds tighter than <<, so
    // the name and these three reach the column as one list of four.
    const QStringList bare { "", "", "" };
    QTest::newRow("CONNECTING") << "CONNECTING" << 0 << QStringList { "CONNECTING" } + bare;
    QTest::newRow("TCP_CONNECT") << "TCP_CONNECT" << 1 << QStringList { "TCP_CONNECT" } + bare;
    QTest::newRow("RESOLVE") << "RESOLVE" << 2 << QStringList { "RESOLVE" } + bare;
    QTest::newRow("WAIT") << "WAIT" << 3 << QStringList { "WAIT" } + bare;
    QTest::newRow("AUTH") << "AUTH" << 4 << QStringList { "AUTH" } + bare;
    QTest::newRow("GET_CONFIG") << "GET_CONFIG" << 5 << QStringList { "GET_CONFIG" } + bare;
    // The local IP moves into the cause and its own field stays empty, so code that wants the
    // assigned address in this state must read cause().
    QTest::newRow("ASSIGN_IP carries the address as its cause")
        << "ASSIGN_IP" << 6 << QStringList { "ASSIGN_IP", "192.0.2.6", "", "" };
    QTest::newRow("ADD_ROUTES") << "ADD_ROUTES" << 7 << QStringList { "ADD_ROUTES" } + bare;
    QTest::newRow("CONNECTED") << "CONNECTED" << 8
                               << QStringList { "CONNECTED", "why", "192.0.2.6", "203.0.113.5" };
    QTest::newRow("RECONNECTING keeps its cause only")
        << "RECONNECTING" << 9 << QStringList { "RECONNECTING", "why", "", "" };
    QTest::newRow("EXITING keeps no cause") << "EXITING" << 10 << QStringList { "EXITING" } + bare;
    // Names are matched with their case. Type 11 is the answer for a name that matches none of 0
    // to 10, and such a state loses nothing: name, cause and both addresses stay as reported.
    QTest::newRow("lower-case name is another state")
        << "connected" << 11 << QStringList { "connected", "why", "192.0.2.6", "203.0.113.5" };
    QTest::newRow("unknown name") << "GOING_SIDEWAYS" << 11
                                  << QStringList { "GOING_SIDEWAYS", "why", "192.0.2.6",
                                         "203.0.113.5" };
}

void TestOpenVpnValues::reportedStates()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QStringList, value);

    const OpenVpnState state = OpenVpnState::reported(name, "why", "192.0.2.6", "203.0.113.5");
    QCOMPARE(state.type(), type);
    QCOMPARE(
        QStringList({ state.name(), state.cause(), state.localIp(), state.remoteIp() }), value);
}

void TestOpenVpnValues::variables_data()
{
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QString>("device");

    // Read back through "dev", with "TUNDEV" behind it: the fallback shows
    // that no "dev" was stored.
    QTest::newRow("plain") << QStringList { "dev=tun0" } << "tun0";
    QTest::newRow("value with =") << QStringList { "dev=b=c" } << "b=c";
    // The = signs directly after the name are skipped as a run, so dev===b stores b and not ==b. A
    // value can therefore not begin with =.
    QTest::newRow("= right after the first dropped") << QStringList { "dev===b" } << "b";
    QTest::newRow("doubled = inside the value kept") << QStringList { "dev=b==c" } << "b==c";
    QTest::newRow("empty value") << QStringList { "dev=" } << "";
    // Leading = signs are skipped before the name is read, which leaves dev without a value. The
    // empty result, not tun9, shows that it was stored.
    QTest::newRow("leading = signs") << QStringList { "==dev" } << "";
    QTest::newRow("no = at all") << QStringList { "dev" } << "";
    QTest::newRow("only = signs store nothing") << QStringList { "===" } << "tun9";
    QTest::newRow("empty line stores nothing") << QStringList { "" } << "tun9";
    QTest::newRow("later value replaces") << QStringList { "dev=tun0", "dev=tun1" } << "tun1";
}

void TestOpenVpnValues::variables()
{
    QFETCH(QStringList, assignments);
    QFETCH(QString, device);

    // TUNDEV goes in first and under another name, so the rows can't overwrite it, and tun9 comes
    // back just when the row stored no dev.
    QCOMPARE(environmentOf(QStringList { "TUNDEV=tun9" } + assignments).deviceName(), device);
}

void TestOpenVpnValues::foreignOptionsEndAtTheFirstGap()
{
    // Given as 3, 1, 4 to show that the numbers count and not the order of arrival. Reading starts
    // at 1 and ends at the missing 2, so 3 and 4 are left out, of the name servers too.
    const UpDownEnvironment environment
        = environmentOf({ "foreign_option_3=dhcp-option DNS 192.0.2.3",
            "foreign_option_1=dhcp-option DNS 192.0.2.1",
            "foreign_option_4=dhcp-option DNS 192.0.2.4" });
    QCOMPARE(environment.foreignOptions(), QStringList { "dhcp-option DNS 192.0.2.1" });
    QCOMPARE(environment.dnsServers(), QStringList { "192.0.2.1" });
    QVERIFY(UpDownEnvironment().foreignOptions().isEmpty());
}

void TestOpenVpnValues::deviceName_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("device");

    // dev wins over TUNDEV, and TUNDEV over TUNIDX, whatever the order of the lines; here the
    // lines come in the reverse of that rank.
    QTest::newRow("all three") << QStringList { "TUNIDX=7", "TUNDEV=tun1", "dev=tun0" } << "tun0";
    QTest::newRow("TUNDEV before TUNIDX") << QStringList { "TUNIDX=7", "TUNDEV=tun1" } << "tun1";
    QTest::newRow("TUNIDX last") << QStringList { "TUNIDX=7" } << "7";
    QTest::newRow("none") << QStringList { "ifconfig_local=192.0.2.6" } << "";
}

void TestOpenVpnValues::deviceName()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, device);

    QCOMPARE(environmentOf(variables).deviceName(), device);
}

void TestOpenVpnValues::routeVpnGateway_data()
{
    QTest::addColumn<QStringList>("variables");
    // Empty for a null address.
    QTest::addColumn<QString>("gateway");

    QTest::newRow("IPv4") << QStringList { "route_vpn_gateway=192.0.2.1" } << "192.0.2.1";
    QTest::newRow("IPv6") << QStringList { "route_vpn_gateway=2001:db8::1" } << "2001:db8::1";
    QTest::newRow("absent") << QStringList { "dev=tun0" } << "";
    QTest::newRow("not an address")
        << QStringList { "route_vpn_gateway=gateway.example.org" } << "";
    QTest::newRow("empty") << QStringList { "route_vpn_gateway=" } << "";
}

void TestOpenVpnValues::routeVpnGateway()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, gateway);

    const QHostAddress read = environmentOf(variables).routeVpnGateway();
    QCOMPARE(read.isNull(), gateway.isEmpty());
    QCOMPARE(read.toString(), gateway);
}

void TestOpenVpnValues::dnsServersAreAddressesOnly_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<int>("rejected");

    QTest::newRow("IPv4") << QStringList { "dhcp-option DNS 192.0.2.53" }
                          << QStringList { "192.0.2.53" } << 0;
    QTest::newRow("IPv6") << QStringList { "dhcp-option DNS6 2001:db8::53" }
                          << QStringList { "2001:db8::53" } << 0;
    QTest::newRow("other options between") << QStringList { "dhcp-option DNS 192.0.2.1",
        "dhcp-option DOMAIN office", "dhcp-option DNS 192.0.2.2" }
                                           << QStringList { "192.0.2.1", "192.0.2.2" } << 0;
    QTest::newRow("host name") << QStringList { "dhcp-option DNS ns.example.org" } << QStringList()
                               << 1;
    QTest::newRow("empty tail") << QStringList { "dhcp-option DNS " } << QStringList() << 1;
    // A line break after the address rejects the whole entry, even though its first part is a
    // valid address. Were the text written to a resolver file as it stands, the rest would become
    // a line of its own.
    QTest::newRow("resolver options smuggled in") << QStringList {
        "dhcp-option DNS 192.0.2.1\noptions\tndots:15", "dhcp-option DNS 192.0.2.2\nnameserver"
    } << QStringList() << 2;
    QTest::newRow("short and octal forms")
        << QStringList { "dhcp-option DNS 192.0.2", "dhcp-option DNS 0192.0.2.1" } << QStringList()
        << 2;
    QTest::newRow("cut short by a zero character")
        << QStringList { QStringLiteral("dhcp-option DNS 192.0.2.1") + QChar(0) + "junk" }
        << QStringList() << 1;
    QTest::newRow("scoped address")
        << QStringList { "dhcp-option DNS6 fe80::1%eth0" } << QStringList() << 1;
    QTest::newRow("bad entries do not hide good ones")
        << QStringList { "dhcp-option DNS bad", "dhcp-option DNS 192.0.2.9" }
        << QStringList { "192.0.2.9" } << 1;
    // With dns in lower case it is no name-server option at all, so nothing is added and nothing
    // is counted as rejected.
    QTest::newRow("case matters") << QStringList { "dhcp-option dns 192.0.2.1" } << QStringList()
                                  << 0;
}

void TestOpenVpnValues::dnsServersAreAddressesOnly()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, servers);
    QFETCH(int, rejected);

    UpDownEnvironment environment;
    // Numbered from 1 without gaps, or foreignOptions() would stop early. The number is filled in
    // before the option text, so a % in the text, as in fe80::1%eth0, is not searched for a place
    // marker by a later arg().
    for (int i = 0; i < options.size(); ++i)
        environment.addVariable(QStringLiteral("foreign_option_%1=%2").arg(i + 1).arg(options[i]));

    LogCapture log;
    QCOMPARE(environment.dnsServers(), servers);
    // Called before the warnings are counted: if it logged as well, the host name row would give 2
    // instead of 1.
    QCOMPARE(environment.hasDnsServers(), !servers.isEmpty());
    // Each rejected option is logged once, by dnsServers only.
    QCOMPARE(log.lines(QtWarningMsg).size(), rejected);
}

KELVORAN_TEST_MAIN(TestOpenVpnValues)
#include "tst_openvpnvalues.moc"
