/*
 * Runs JSON entries of dedicated servers through parsing, merging and conversion to a server site,
 * and compares each result with one line of text. The two describe() overloads flatten a result
 * into that line, so a table row pins the described members at once, including the defaults it did
 * not ask for. Refusals are checked by exception message and, for parsing, by the debug log too.
 * The test functions share no state; each row builds its own objects from JSON through entry().
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "serverlist/DedicatedIp.h"
#include "serverlist/KelvoranApiException.h"
#include "serverlist/KelvoranServerSite.h"

#include <QJsonDocument>

using kelvoran::test::LogCapture;

namespace {

// Turns the JSON text of a table row into the object the parser takes. Valid JSON that is not an
// object, such as a list, would come back as an empty object.
QJsonObject entry(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Stops the whole run on a typo in a row. Without this, broken JSON would yield an empty
    // object, which is refused with "Dedicated IP not found", and a refusal row could then pass
    // for the wrong reason.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json.constData());
    return document.object();
}

// Every member on one line, so a table row states the whole expected value.
QString describe(const DedicatedIp &ip)
{
    // Each arg() call fills the lowest-numbered placeholder still left, so the order of the calls
    // must follow the numbers in the text. Flags print as 0 or 1. An empty protocol leaves two
    // blanks before "via" and an empty key leaves a blank at the end; the expected texts contain
    // both.
    return QStringLiteral("%1 port %2 %3 via %4 type %5 ovpn %6 oc %7 wg %8 wgport %9 key %10")
        .arg(ip.ip())
        .arg(ip.port())
        .arg(ip.protocol(), ip.server(), ip.type())
        .arg(ip.openVpn())
        .arg(ip.openConnect())
        .arg(ip.wireGuard())
        .arg(ip.wireGuardPort())
        .arg(QString::fromLocal8Bit(ip.wireGuardPrivateKey()));
}

QString describe(const KelvoranServerSite &site)
{
    // The directory stands in quotes to keep an empty path visible. The ports print whether or not
    // their tunnel is supported, so a row can show "oc 0 4443": OpenConnect not offered, yet port
    // 4443 reported.
    return QStringLiteral("%1 managed %2 dir '%3' ovpn %4 %5 %6 oc %7 %8 wg %9 %10 key %11")
        .arg(site.serverSiteId())
        .arg(site.isServerManaged())
        .arg(site.configDir().path())
        .arg(site.isDedicatedOpenVpnSupported())
        .arg(site.dedicatedOpenVpnProtocol())
        .arg(site.dedicatedOpenVpnPort())
        .arg(site.isDedicatedOpenConnectSupported())
        .arg(site.openConnectPort())
        .arg(site.isDedicatedWireGuardSupported())
        .arg(site.wireGuardPort())
        .arg(QString::fromLocal8Bit(site.wireGuardKeyData()));
}

} // namespace

class TestDedicatedIps : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseRefusesUnusableEntries_data();
    void parseRefusesUnusableEntries();
    void merge_data();
    void merge();
    void mergeRefusesDifferentAddresses_data();
    void mergeRefusesDifferentAddresses();
    void kinds();
    void sitesOfEntries_data();
    void sitesOfEntries();
};

// Rows pair an entry with its describe() text. The entries vary one aspect at a time: separators
// in the tunnel list, absent keys, wrong JSON types and ports at the edge of the range.
void TestDedicatedIps::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("every key")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "port": "443", "protocol": "UDP",
            "server": "dallas-7.example.net", "type": "portforward",
            "tunnel-type": "OpenConnect", "wireguard-port": "51820",
            "wireguard-privatekey": "c2VjcmV0"})")
        << "203.0.113.50 port 443 UDP via dallas-7.example.net type portforward ovpn 0 oc 1 wg 0 "
           "wgport 51820 key c2VjcmV0";
    // The tunnel types here are separated by a comma, in other rows by a blank, and both forms
    // must work. An absent WireGuard port reads as 1443, while an absent OpenVPN port reads as 0.
    QTest::newRow("two tunnel types, no WireGuard port")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "type": "dedicated",
            "tunnel-type": "OpenVPN,WireGuard"})")
        << "203.0.113.50 port 0  via 192.0.2.1 type dedicated ovpn 1 oc 0 wg 1 wgport 1443 key ";
    // Matching the tunnel names is case-sensitive: "openvpn" does not count as "OpenVPN", and the
    // entry is still accepted, with no tunnel offered.
    QTest::newRow("lower-case tunnel types offer nothing")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1",
            "tunnel-type": "openvpn wireguard openconnect"})")
        << "203.0.113.50 port 0  via 192.0.2.1 type  ovpn 0 oc 0 wg 0 wgport 1443 key ";
    // A key that is present with the wrong JSON type differs from an absent one: the number 51820
    // gives WireGuard port 0, not the default 1443. A list as tunnel type offers nothing.
    QTest::newRow("numbers instead of texts read as 0")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": 443,
            "wireguard-port": 51820, "tunnel-type": ["WireGuard"]})")
        << "203.0.113.50 port 0  via 192.0.2.1 type  ovpn 0 oc 0 wg 0 wgport 0 key ";
    QTest::newRow("ports that are no numbers mean any")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "https",
            "wireguard-port": ""})")
        << "203.0.113.50 port 0  via 192.0.2.1 type  ovpn 0 oc 0 wg 0 wgport 0 key ";
    // 65535 is the highest port accepted, and "0" is kept as 0 rather than replaced by 1443. The
    // server keeps its upper-case spelling, which matters because merging compares the spelling.
    QTest::newRow("IPv6 address, edge ports")
        << QByteArray(R"({"Dedicated": "2001:db8::5", "server": "2001:DB8::1", "port": "65535",
            "wireguard-port": "0", "tunnel-type": "WireGuard"})")
        << "2001:db8::5 port 65535  via 2001:DB8::1 type  ovpn 0 oc 0 wg 1 wgport 0 key ";
}

void TestDedicatedIps::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);

    QCOMPARE(describe(parseDedicatedIp(entry(json))), expected);
}

// Each row gives the exception message and the debug line expected with it. An empty log line
// means that nothing may be logged at debug level, as for the port errors, whose message already
// quotes the bad text.
void TestDedicatedIps::parseRefusesUnusableEntries_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");

    const QString noIp = QStringLiteral("Dedicated IP not found");
    const QString nullIp = QStringLiteral("Warning, dedicated server with null dedicated ip found");
    const QString badIp
        = QStringLiteral("Warning, dedicated server with invalid dedicated ip found");
    const QString noServer = QStringLiteral("Server IP not found");
    const QString nullServer
        = QStringLiteral("Warning, dedicated server with null server ip found");
    const QString badServer
        = QStringLiteral("Warning, dedicated server with invalid server ip found");

    QTest::newRow("null address") << QByteArray(R"({"Dedicated": null, "server": "192.0.2.1"})")
                                  << noIp << nullIp;
    QTest::newRow("address as a number")
        << QByteArray(R"({"Dedicated": 3405803826, "server": "192.0.2.1"})") << noIp << nullIp;
    QTest::newRow("no address key")
        << QByteArray(R"({"server": "192.0.2.1", "port": "443"})") << noIp << nullIp;
    // The address becomes part of settings key paths and of root command lines.
    QTest::newRow("address with a key path")
        << QByteArray(R"({"Dedicated": "203.0.113.50/../../general", "server": "192.0.2.1"})")
        << noIp << badIp;
    QTest::newRow("address with an option")
        << QByteArray(R"({"Dedicated": "203.0.113.50 --script-security 2", "server": "192.0.2.1"})")
        << noIp << badIp;
    QTest::newRow("address with a scope")
        << QByteArray(R"({"Dedicated": "fe80::1%eth0", "server": "192.0.2.1"})") << noIp << badIp;
    QTest::newRow("host name as address")
        << QByteArray(R"({"Dedicated": "vpn.example.net", "server": "192.0.2.1"})") << noIp
        << badIp;
    // Only the full four-number form: the others name another address.
    QTest::newRow("one number as address")
        << QByteArray(R"({"Dedicated": "1", "server": "192.0.2.1"})") << noIp << badIp;
    QTest::newRow("IPv4 shorthand as address")
        << QByteArray(R"({"Dedicated": "192.513", "server": "192.0.2.1"})") << noIp << badIp;
    QTest::newRow("octal IPv4 as address")
        << QByteArray(R"({"Dedicated": "0300.0.2.1", "server": "192.0.2.1"})") << noIp << badIp;
    QTest::newRow("empty address")
        << QByteArray(R"({"Dedicated": "", "server": "192.0.2.1"})") << noIp << badIp;
    QTest::newRow("null server") << QByteArray(R"({"Dedicated": "203.0.113.50", "server": null})")
                                 << noServer << nullServer;
    QTest::newRow("server as an object")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": {}})") << noServer << nullServer;
    // A missing server is logged as invalid, unlike a missing address, which is logged as null.
    // Only a server key that holds null or another non-text value gives the null line.
    QTest::newRow("no server key")
        << QByteArray(R"({"Dedicated": "203.0.113.50"})") << noServer << badServer;
    // A leading hyphen would let a command line read the server name as an option, so it is
    // refused like the names with a blank, a slash or a semicolon below.
    QTest::newRow("server as an option")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "-oProxyCommand=touch"})")
        << noServer << badServer;
    QTest::newRow("server with a blank")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "a.example b.example"})")
        << noServer << badServer;
    QTest::newRow("server with a slash")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "a.example/x"})") << noServer
        << badServer;
    QTest::newRow("server with a semicolon")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "a.example;reboot"})") << noServer
        << badServer;
    QTest::newRow("server label ending in a hyphen")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "a-.example"})") << noServer
        << badServer;
    // Unlike the address, the server may be a host name. Texts that look like an IPv4 address in a
    // short or octal form must not slip through as names.
    QTest::newRow("IPv4 shorthand as server")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.513"})") << noServer
        << badServer;
    QTest::newRow("octal IPv4 as server")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "0300.0.2.1"})") << noServer
        << badServer;
    QTest::newRow("port above the range")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "70000"})")
        << "Wrong port detected: 70000" << QString();
    QTest::newRow("negative port")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "-1"})")
        << "Wrong port detected: -1" << QString();
    // The value does not fit into 64 bits either, so a failed conversion must not be taken for
    // "any port" as it is for "https". The message repeats the original digits.
    QTest::newRow("port beyond any integer")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1",
            "port": "99999999999999999999999"})")
        << "Wrong port detected: 99999999999999999999999" << QString();
    QTest::newRow("WireGuard port above the range")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1",
            "wireguard-port": "65536"})")
        << "Wrong port detected: 65536" << QString();
}

// Checks the exception and the log of one refused entry. QFAIL returns from the function instead
// of throwing in a default Qt build, so the catch block sees only what the parser threw.
void TestDedicatedIps::parseRefusesUnusableEntries()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QFETCH(QString, logLine);

    // The capture has to exist before the parser runs, since the line it must catch is logged
    // during the call.
    LogCapture log;
    try {
        parseDedicatedIp(entry(json));
        QFAIL("the entry was accepted");
    } catch (const KelvoranApiException &error) {
        QCOMPARE(error.message(), message);
    }
    // The texts begin with "Warning" but are expected at debug level. The whole list is compared,
    // so an extra debug line fails the row as well.
    QCOMPARE(log.lines(QtDebugMsg), logLine.isEmpty() ? QStringList() : QStringList { logLine });
}

// Merging combines two entries for the same address and server. The tunnel types add up, while
// ports, protocol and key depend on which of the two entries offers the tunnel they belong to.
void TestDedicatedIps::merge_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("expected");

    // Port and protocol come from the entry with OpenVPN, so 443 UDP wins and the 1194 TCP of the
    // WireGuard entry is dropped. WireGuard port and key come from the second entry.
    QTest::newRow("OpenVPN-only with WireGuard-only")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "type": "dedicated",
            "port": "443", "protocol": "UDP", "tunnel-type": "OpenVPN"})")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "type": "dedicated",
            "port": "1194", "protocol": "TCP", "tunnel-type": "WireGuard",
            "wireguard-port": "51820", "wireguard-privatekey": "second-key"})")
        << "203.0.113.50 port 443 UDP via 192.0.2.1 type dedicated ovpn 1 oc 0 wg 1 wgport 51820 "
           "key second-key";
    // The same rule with the entries swapped: 443 TCP comes from the second entry although the
    // first names port 53. The second entry has no WireGuard port and so holds the default 1443,
    // which must not displace 51820.
    QTest::newRow("WireGuard-only with OpenVPN-only")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "53",
            "tunnel-type": "WireGuard", "wireguard-port": "51820"})")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "443",
            "protocol": "TCP", "tunnel-type": "OpenVPN OpenConnect"})")
        << "203.0.113.50 port 443 TCP via 192.0.2.1 type  ovpn 1 oc 1 wg 1 wgport 51820 key ";
    // 443 UDP and 1194 TCP cannot both be kept in one value, so the port becomes 0 and the
    // protocol empty, the same state as an entry that named neither.
    QTest::newRow("two OpenVPN entries on different ports allow any")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "443",
            "protocol": "UDP", "tunnel-type": "OpenVPN"})")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "1194",
            "protocol": "TCP", "tunnel-type": "OpenVPN"})")
        << "203.0.113.50 port 0  via 192.0.2.1 type  ovpn 1 oc 0 wg 0 wgport 1443 key ";
    // Without OpenVPN on either side there is nothing the ports 443 and 80 could belong to, so
    // neither survives.
    QTest::newRow("neither offers OpenVPN")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "443",
            "protocol": "UDP", "tunnel-type": "OpenConnect"})")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "port": "80"})")
        << "203.0.113.50 port 0  via 192.0.2.1 type  ovpn 0 oc 1 wg 0 wgport 1443 key ";
    QTest::newRow("first WireGuard port and first key win")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1",
            "tunnel-type": "WireGuard", "wireguard-port": "2000",
            "wireguard-privatekey": "first-key"})")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1",
            "tunnel-type": "WireGuard", "wireguard-port": "3000",
            "wireguard-privatekey": "second-key"})")
        << "203.0.113.50 port 0  via 192.0.2.1 type  ovpn 0 oc 0 wg 1 wgport 2000 key first-key";
    // The key is passed on without regard to WireGuard support, but the port is not: neither 2000
    // nor 3000 survives, and the result falls back to 1443.
    QTest::newRow("key of an entry without WireGuard still passes on")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1",
            "wireguard-port": "2000", "wireguard-privatekey": "first-key"})")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1",
            "wireguard-port": "3000"})")
        << "203.0.113.50 port 0  via 192.0.2.1 type  ovpn 0 oc 0 wg 0 wgport 1443 key first-key";
    QTest::newRow("dedicated with port forward is dedicated")
        << QByteArray(
               R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "type": "portforward"})")
        << QByteArray(
               R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "type": "dedicated"})")
        << "203.0.113.50 port 0  via 192.0.2.1 type dedicated ovpn 0 oc 0 wg 0 wgport 1443 key ";
    QTest::newRow("equal types stay")
        << QByteArray(
               R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "type": "portforward"})")
        << QByteArray(
               R"({"Dedicated": "203.0.113.50", "server": "192.0.2.1", "type": "portforward"})")
        << "203.0.113.50 port 0  via 192.0.2.1 type portforward ovpn 0 oc 0 wg 0 wgport 1443 key ";
}

void TestDedicatedIps::merge()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, expected);

    QCOMPARE(describe(mergeDedicatedIps(
                 parseDedicatedIp(entry(first)), parseDedicatedIp(entry(second)))),
        expected);
}

void TestDedicatedIps::mergeRefusesDifferentAddresses_data()
{
    QTest::addColumn<QByteArray>("second");

    QTest::newRow("other address")
        << QByteArray(R"({"Dedicated": "203.0.113.60", "server": "192.0.2.1"})");
    QTest::newRow("other server") << QByteArray(
        R"({"Dedicated": "203.0.113.50", "server": "192.0.2.2"})");
    // This is the IPv4-mapped IPv6 form of 192.0.2.1. The merge compares texts, not the addresses
    // they name, so the two count as different.
    QTest::newRow("server in another spelling")
        << QByteArray(R"({"Dedicated": "203.0.113.50", "server": "::ffff:192.0.2.1"})");
}

void TestDedicatedIps::mergeRefusesDifferentAddresses()
{
    QFETCH(QByteArray, second);

    const DedicatedIp first = parseDedicatedIp(entry(R"({"Dedicated": "203.0.113.50",
        "server": "192.0.2.1"})"));
    // The second entry is parsed inside the try block too, but a parse failure could not pass for
    // a refused merge: its message would differ from the one expected.
    try {
        mergeDedicatedIps(first, parseDedicatedIp(entry(second)));
        QFAIL("different entries were merged");
    } catch (const KelvoranApiException &error) {
        QCOMPARE(error.message(),
            QStringLiteral("DedicatedIp Merge failed: can not compare different ips"));
    }
}

void TestDedicatedIps::kinds()
{
    // Puts the type into the JSON text unescaped, so it must not contain a quote or a backslash.
    const auto ofType = [](const char *type) {
        return parseDedicatedIp(entry(QByteArray(R"({"Dedicated": "203.0.113.50",
            "server": "192.0.2.1", "type": ")")
            + type + "\"}"));
    };
    QVERIFY(ofType("dedicated").isDedicated());
    QVERIFY(!ofType("dedicated").isPortForward());
    QVERIFY(ofType("portforward").isPortForward());
    // The kind is compared case-sensitively: an entry of type "Dedicated" parses without error but
    // is not of the dedicated kind.
    QVERIFY(!ofType("Dedicated").isDedicated());
}

void TestDedicatedIps::sitesOfEntries_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("countryCode");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");

    // TYPE is a placeholder that each row replaces in its own copy, because replace() changes the
    // array it is called on. The search is case-sensitive and leaves the "type" key alone.
    const QByteArray allTunnels = R"({"Dedicated": "203.0.113.50", "server": "dallas-7.example",
        "type": "TYPE", "port": "443", "protocol": "tcp", "wireguard-port": "51820",
        "tunnel-type": "OpenVPN OpenConnect WireGuard", "wireguard-privatekey": "the-key"})";
    // The text after the site id is the same for every kind. The lower-case "tcp" of the entry
    // comes out as "TCP", and the directory "." is the path of a default QDir.
    const QString allTunnelsSite
        = QStringLiteral("managed 1 dir '.' ovpn 1 TCP 443 oc 1 4443 wg 1 51820 key the-key");

    // An empty country code asks for the label of the entry's kind.
    QTest::newRow("dedicated") << QByteArray(allTunnels).replace("TYPE", "dedicated") << QString()
                               << QString() << "__A-203.0.113.50 " + allTunnelsSite;
    QTest::newRow("port forward") << QByteArray(allTunnels).replace("TYPE", "portforward")
                                  << QString() << QString() << "__B-203.0.113.50 " + allTunnelsSite;
    QTest::newRow("unknown kind") << QByteArray(allTunnels).replace("TYPE", "static") << QString()
                                  << QString() << "?\?\?-203.0.113.50 " + allTunnelsSite;
    QTest::newRow("own country and comment")
        << QByteArray(allTunnels).replace("TYPE", "dedicated") << "DEU"
        << "office"
        << "DEU-203.0.113.50 " + allTunnelsSite;
    // The protocol "any" becomes UDP in a site. The ports stay filled in for tunnels that are not
    // offered: 0 for OpenVPN, 4443 for OpenConnect and 1443 for WireGuard.
    QTest::newRow("nothing offered, any protocol")
        << QByteArray(R"({"Dedicated": "2001:db8::5", "server": "192.0.2.1", "type": "dedicated",
            "protocol": "any"})")
        << QString() << QString()
        << "__A-2001:db8::5 managed 1 dir '.' ovpn 0 UDP 0 oc 0 4443 wg 0 1443 key ";
}

// Converts one parsed entry by one of two calls: with an empty country code the label is derived
// from the entry, otherwise code and comment are passed in.
void TestDedicatedIps::sitesOfEntries()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, countryCode);
    QFETCH(QString, comment);
    QFETCH(QString, expected);

    ConfigDirectory directory;
    // A dedicated entry has no key for an OpenConnect port, so the site takes it from this file.
    // It must be written before the conversion, and 4443 is what the rows expect.
    directory.write(QStringLiteral("openconnect.json"), R"({"default": {"port": 4443}})");

    const DedicatedIp ip = parseDedicatedIp(entry(json));
    const KelvoranServerSite site = countryCode.isEmpty()
        ? dedicatedIpToServerSiteWithLabel(ip)
        : dedicatedIpToServerSite(ip, countryCode, comment);
    QCOMPARE(describe(site), expected);
    // The comment takes the place of the city. Without one the server name stands in, so the city
    // is "office" in one row and "dallas-7.example" in others.
    QCOMPARE(site.city(), comment.isEmpty() ? ip.server() : comment);
}

KELVORAN_TEST_MAIN(TestDedicatedIps)
#include "tst_dedicatedips.moc"
