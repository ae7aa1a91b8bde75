/*
 * Checks the server site record: reading it from JSON and writing it back, the transports and
 * cipher options it derives from its connections, its tunnel support and its stored per-site
 * settings. Expected records are put together from Site, which starts as a plain Berlin site, and
 * are compared field by field by verifySameRecord(), because the record's own == holds even when
 * the city differs. The JSON tests that need a complete object start from one fixture and change
 * single keys in it. Where log lines are checked, a LogCapture is created before the call that may
 * write them.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "model/ConnectVia.h"
#include "model/CountryCode.h"
#include "model/ProtocolText.h"
#include "model/ServerSiteDetails.h"
#include "model/TunnelType.h"
#include "settings/Settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

using kelvoran::test::LogCapture;

Q_DECLARE_METATYPE(const ConnectVia *)
Q_DECLARE_METATYPE(ProxySettings)
Q_DECLARE_METATYPE(OpenVpnConfigCipher)

namespace {

// Every field of a record, so that table rows state only what differs.
struct Site {
    QString id = QStringLiteral("DEU-Berlin");
    QString countryCode = QStringLiteral("DEU");
    QString city = QStringLiteral("Berlin");
    OpenVpnDetails openVpn;
    OpenConnectDetails openConnect;
    WireGuardDetails wireGuard;
    // Matches what reading fills in for DEU, as a location is looked up by country code and not
    // stored. The lookup result is dereferenced at once, so the code must exist in the country
    // table.
    GeoLocation location = CountryCode::lookup(QStringLiteral("DEU"))->geoLocation();
    ProxySettings proxyType = ProxySettings::DIRECT;
    QHostAddress pinnedIp;
    bool pinnedIpEnabled = false;
    QString dedicatedIp;
    // No tunnel is supported by default. Details set without the matching flag stay in the built
    // record but are not written to JSON.
    bool openVpnSupported = false;
    bool openConnectSupported = false;
    bool wireGuardSupported = false;
    QList<int> wsTunnelPorts;
    QList<int> wsTunnelOpenVpnPorts;
    bool favorite = false;

    ServerSiteDetails make() const
    {
        // The arguments go by position, and three strings, three support flags and two port lists
        // each stand side by side, so a swap among them would compile without complaint.
        return ServerSiteDetails(id, countryCode, city, openVpn, openConnect, wireGuard, location,
            proxyType, pinnedIp, pinnedIpEnabled, dedicatedIp, openVpnSupported,
            openConnectSupported, wireGuardSupported, wsTunnelPorts, wsTunnelOpenVpnPorts,
            favorite);
    }
};

// Protocol 0 is UDP and 1 is TCP. Other numbers are passed on as they are, which
// cipherOptionsFollowTheConnections() uses with 7.
OpenVpnConnectionDetails connection(int protocol, int port, const QString &auth = QString(),
    int stunnelPort = 0, bool obfuscated = false)
{
    return OpenVpnConnectionDetails(
        protocol, { QStringLiteral("AES-256-GCM") }, port, auth, stunnelPort, obfuscated);
}

ServerSiteDetails openVpnSite(const QList<OpenVpnConnectionDetails> &connections,
    ProxySettings proxyType = ProxySettings::DIRECT)
{
    Site site;
    site.openVpnSupported = true;
    site.openVpn = OpenVpnDetails(connections, false, {});
    site.proxyType = proxyType;
    return site.make();
}

QJsonObject fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../fixtures/") + name));
    // The check macros of Qt Test return without a value, so they cannot be used in a function
    // with a result; qFatal() ends the whole run instead. A file that opens but does not parse
    // gives an empty object and no message here.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList keysOf(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

void verifySameRecord(const ServerSiteDetails &actual, const ServerSiteDetails &expected)
{
    // A failing check returns from this helper only, and the calling test goes on. A caller with
    // more steps has to ask QTest::currentTestFailed() first, as readsAndWritesTheSharedKeys()
    // does.
    QCOMPARE(actual.serverSiteId(), expected.serverSiteId());
    QCOMPARE(actual.countryCode(), expected.countryCode());
    QCOMPARE(actual.city(), expected.city());
    QCOMPARE(actual.geoLocation(), expected.geoLocation());
    QCOMPARE(actual.geoLocation().countryCode(), expected.geoLocation().countryCode());
    QCOMPARE(actual.proxyType(), expected.proxyType());
    QCOMPARE(actual.pinnedIp(), expected.pinnedIp());
    QCOMPARE(actual.isPinnedIpEnabled(), expected.isPinnedIpEnabled());
    QCOMPARE(actual.dedicatedIp(), expected.dedicatedIp());
    QCOMPARE(actual.isDedicatedIp(), expected.isDedicatedIp());
    for (const TunnelType *type : allTunnelTypes())
        QCOMPARE(actual.isTunnelTypeSupported(type), expected.isTunnelTypeSupported(type));
    QCOMPARE(actual.isStealth(), expected.isStealth());
    QCOMPARE(actual.isFavorite(), expected.isFavorite());
    QCOMPARE(actual.wsTunnelPorts(), expected.wsTunnelPorts());
    QCOMPARE(actual.wsTunnelOpenVpnPorts(), expected.wsTunnelOpenVpnPorts());

    QCOMPARE(actual.openVpn().shadowSocks(), expected.openVpn().shadowSocks());
    QCOMPARE(actual.shadowSocksPorts(), expected.shadowSocksPorts());
    const QList<OpenVpnConnectionDetails> got = actual.openVpnConnections();
    const QList<OpenVpnConnectionDetails> want = expected.openVpnConnections();
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].protocol(), want[i].protocol());
        QCOMPARE(got[i].ciphers(), want[i].ciphers());
        QCOMPARE(got[i].port(), want[i].port());
        QCOMPARE(got[i].auth(), want[i].auth());
        QCOMPARE(got[i].stunnelPort(), want[i].stunnelPort());
        QCOMPARE(got[i].obfuscated(), want[i].obfuscated());
    }
    QCOMPARE(actual.openConnectConnectVias(), expected.openConnectConnectVias());
    QCOMPARE(actual.openConnectPort(), expected.openConnectPort());
    QCOMPARE(actual.wireGuardPorts(), expected.wireGuardPorts());
    QCOMPARE(actual.wireGuardPort(), expected.wireGuardPort());
}

// Implements the interface with nothing but a fixed option list, to reach the
// group rules with options a received record never carries (scrambled ones).
class OptionsOnlySite : public ServerSiteInterface {
public:
    // The options are held by value, so the list passed in need not outlive the site. Everything
    // unrelated to options answers with false, zero or an empty value, except tunnel support,
    // which is true for any type.
    explicit OptionsOnlySite(const OpenVpnConfigCipherList &options) : m_options(options) { }
    virtual ~OptionsOnlySite() = default;

    bool isStealth() const override { return false; }
    QString serverSiteId() const override { return QString(); }
    QString countryCode() const override { return QString(); }
    QString city() const override { return QString(); }
    QHostAddress pinnedIp() const override { return QHostAddress(); }
    bool hasPinnedIp() const override { return false; }
    bool isPinnedIpEnabled() const override { return false; }
    bool isDedicatedIp() const override { return false; }
    QString dedicatedIp() const override { return QString(); }
    bool isTunnelTypeSupported(const TunnelType *) const override { return true; }
    bool isOpenConnectSupported() const override { return false; }
    bool isWireGuardSupported() const override { return false; }
    bool isWsTunnelSupported() const override { return false; }
    int openConnectPort() const override { return 0; }
    int wireGuardPort() const override { return 0; }
    bool isObfuscationSupported() const override { return false; }
    GeoLocation geoLocation() const override { return GeoLocation(); }
    QList<const ConnectVia *> openVpnConnectVias() const override { return {}; }
    QList<int> openVpnProtocols() const override { return {}; }
    QList<const ConnectVia *> openConnectConnectVias() const override { return {}; }
    // The transport is ignored here, as are the protocol and the ports in the other two list
    // getters, so the groups depend on the constructor's list alone.
    OpenVpnConfigCipherList openVpnCipherOptionsFor(const ConnectVia *) const override
    {
        return m_options;
    }
    OpenVpnConfigCipherList openVpnCipherOptions(int) const override { return m_options; }
    OpenVpnConfigCipher defaultOpenVpnCipherOption(int) const override
    {
        return OpenVpnConfigCipher();
    }
    bool hasShadowSocks() const override { return false; }
    void loadSiteSettings(SiteSettingsInterface &) override { }
    QSet<int> shadowSocksPorts() const override { return {}; }
    OpenVpnConfigCipherList openVpnCipherOptionsOnPorts(
        const ConnectVia *, const QList<int> &) const override
    {
        return m_options;
    }
    QList<int> wireGuardPorts() const override { return {}; }
    QList<int> wsTunnelPorts() const override { return {}; }
    bool isWsTunnelOpenVpnPort(int) const override { return false; }
    bool isFavorite() const override { return false; }

private:
    OpenVpnConfigCipherList m_options;
};

class UnknownTunnelType : public TunnelType {
public:
    QString name() const override { return QStringLiteral("Carrier Pigeon"); }
};

OpenVpnConfigCipher cipherOption(int port, const QString &scrambleMethod = QString())
{
    return OpenVpnConfigCipher(QString(), { QStringLiteral("AES-256-GCM") }, QStringLiteral("TCP"),
        port, QString(), QString(), QString(), false, scrambleMethod, QString(), 0, false);
}

} // namespace

class TestServerSite : public QObject {
    Q_OBJECT

private slots:
    void readsAndWritesTheSharedKeys();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void malformedRecord_data();
    void malformedRecord();
    void receivedPortsOutOfRangeAreDropped_data();
    void receivedPortsOutOfRangeAreDropped();
    void shadowSocksIsReadPerSite();
    void proxyTypeText_data();
    void proxyTypeText();
    void protocolText();
    void openVpnConnectVias_data();
    void openVpnConnectVias();
    void cipherOptionsFollowTheConnections();
    void cipherOptionGroups_data();
    void cipherOptionGroups();
    void tunnelTypeSupport();
    void defaultRecord();
    void loadSiteSettings();
    void identityAndMetaType();
};

void TestServerSite::readsAndWritesTheSharedKeys()
{
    const QJsonObject stored = fixture(QStringLiteral("server-detail-all-tunnels.json"));
    // fromJson() takes the inner object, while toJson() wraps it under server-detail, so feeding
    // the output back needs that key unwrapped first.
    const ServerSiteDetails record = ServerSiteDetails::fromJson(stored);

    Site expected;
    expected.id = QStringLiteral("DEU-Frankfurt");
    expected.city = QStringLiteral("Frankfurt");
    expected.pinnedIp = QHostAddress(QStringLiteral("198.51.100.7"));
    expected.pinnedIpEnabled = true;
    expected.favorite = true;
    expected.openVpnSupported = expected.openConnectSupported = expected.wireGuardSupported = true;
    expected.openVpn = OpenVpnDetails(
        { OpenVpnConnectionDetails(0, { "AES-256-GCM", "AES-128-GCM" }, 1194, "SHA256", 0, false),
            OpenVpnConnectionDetails(1, { "AES-256-GCM" }, 443, QString(), 8443, true) },
        true, { 8388 });
    expected.openConnect = OpenConnectDetails({ ConnectVia::udp(), ConnectVia::tcp() }, 4443);
    expected.wireGuard = WireGuardDetails({ 1443, 51820 }, 0);
    expected.wsTunnelPorts = { 8080 };
    expected.wsTunnelOpenVpnPorts = { 443 };
    verifySameRecord(record, expected.make());
    // A mismatch found by the helper does not end this test, so without this the write check would
    // still run on a record already known to be wrong.
    if (QTest::currentTestFailed())
        return;

    // Writing gives back the stored object key for key: stored files and the
    // other subsystems read these exact names.
    const QJsonObject written = record.toJson();
    QCOMPARE(written.keys(), QStringList { "server-detail" });
    QCOMPARE(written.value("server-detail").toObject(), stored);
}

void TestServerSite::jsonRoundTrip_data()
{
    QTest::addColumn<ServerSiteDetails>("record");
    QTest::addColumn<ServerSiteDetails>("expected");
    QTest::addColumn<QStringList>("blocks");

    {
        Site site;
        site.openVpnSupported = true;
        site.openVpn
            = OpenVpnDetails({ connection(0, 1194, "SHA256"), connection(1, 443, "", 8443, true) },
                true, { 8388, 8389 });
        site.proxyType = ProxySettings::STEALTH;
        site.pinnedIp = QHostAddress(QStringLiteral("2001:db8::7"));
        site.wsTunnelPorts = { 80 };
        site.wsTunnelOpenVpnPorts = { 443, 1194 };
        // Blocks of unsupported types come back empty, not with their defaults.
        Site expected = site;
        // Set only after expected was copied, so the two blocks are in the record that is written
        // but missing from the one that should come back. Moving the copy below these lines would
        // make the row expect them.
        site.wireGuard = WireGuardDetails({ 51820 }, 51820);
        site.openConnect = OpenConnectDetails({ ConnectVia::tcp() }, 443);
        // The empty list is stated because a default-constructed record has port 1443, as
        // defaultRecord() checks, while reading a record without WireGuard yields no ports.
        expected.wireGuard = WireGuardDetails({}, 0);
        QTest::newRow("OpenVPN only")
            << site.make() << expected.make() << QStringList { "openVpnConnection" };
    }
    {
        Site site;
        site.wireGuardSupported = true;
        site.wireGuard = WireGuardDetails({ 1443, 51820 }, 0);
        site.openVpn = OpenVpnDetails({ connection(0, 1194) }, true, { 8388 });
        site.favorite = true;
        Site expected = site;
        expected.openVpn = OpenVpnDetails();
        QTest::newRow("WireGuard only")
            << site.make() << expected.make() << QStringList { "wireGuardConnection" };
    }
    {
        Site site;
        site.id = QStringLiteral("USA-Dallas");
        site.countryCode = QStringLiteral("USA");
        site.city = QStringLiteral("Dallas");
        // The location always comes from the country table.
        site.location = GeoLocation(QStringLiteral("XX"), 1.5, 2.5);
        site.openConnectSupported = true;
        site.openConnect = OpenConnectDetails(
            { ConnectVia::udp(), ConnectVia::tcp(), ConnectVia::tcpWithStealthProxy() }, 4443);
        site.proxyType = ProxySettings::CUSTOM;
        Site expected = site;
        expected.location = CountryCode::lookup(QStringLiteral("USA"))->geoLocation();
        expected.wireGuard = WireGuardDetails({}, 0);
        QTest::newRow("OpenConnect")
            << site.make() << expected.make() << QStringList { "openConnectConnection" };
    }
    {
        Site site;
        site.id = QStringLiteral("__A-203.0.113.9");
        site.countryCode = QStringLiteral("__A");
        site.city = QStringLiteral("my office");
        site.location = CountryCode::dedicatedIpCountry()->geoLocation();
        site.dedicatedIp = QStringLiteral("203.0.113.9");
        site.pinnedIp = QHostAddress(QStringLiteral("203.0.113.9"));
        site.pinnedIpEnabled = true;
        site.openVpnSupported = site.wireGuardSupported = true;
        site.openVpn = OpenVpnDetails({ connection(1, 443) }, false, {});
        // An empty port list with a single port of 51820 has to survive as it is; neither value is
        // derived from the other.
        site.wireGuard = WireGuardDetails({}, 51820);
        QTest::newRow("dedicated IP") << site.make() << site.make()
                                      << QStringList { "openVpnConnection", "wireGuardConnection" };
    }
    {
        // Clears the Berlin defaults of Site. The default record has no country code, and reading
        // it back finds the location of the unknown country instead of failing.
        Site expected;
        expected.id = expected.countryCode = expected.city = QString();
        expected.location = CountryCode::unknownCountry()->geoLocation();
        expected.wireGuard = WireGuardDetails({}, 0);
        QTest::newRow("empty record") << ServerSiteDetails() << expected.make() << QStringList();
    }
}

void TestServerSite::jsonRoundTrip()
{
    QFETCH(ServerSiteDetails, record);
    QFETCH(ServerSiteDetails, expected);
    QFETCH(QStringList, blocks);

    const QJsonObject written = record.toJson();
    QCOMPARE(written.keys(), QStringList { "server-detail" });
    const QJsonObject inner = written.value("server-detail").toObject();
    // Fourteen keys are written whatever the tunnels, and one block is added for each supported
    // tunnel. The lists are compared whole, so a new, renamed or dropped key fails here.
    QStringList keys { "City", "Country", "CountryCode", "ServerId", "dedicatedIp", "favorite",
        "isOpenConnectSupported", "isOpenVpnSupported", "isWireGuardSupported", "pinnedIP",
        "pinnedIpEnabled", "proxy-type", "wstunnel-ports", "wstunnel-supported-ports" };
    keys += blocks;
    keys.sort();
    QCOMPARE(keysOf(inner), keys);
    // The Country key carries the same text as City; the country itself is found in CountryCode.
    QCOMPARE(inner.value("Country"), inner.value("City"));

    verifySameRecord(ServerSiteDetails::fromJson(inner), expected);
}

void TestServerSite::malformedRecord_data()
{
    QTest::addColumn<QString>("block"); // empty: the top level
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("message");

    // The prefix of the message tells which part refused the record. A block missing at the top
    // level is reported by the reader of that tunnel, because the fixture marks all three tunnels
    // as supported.
    QTest::newRow("Country") << ""
                             << "Country"
                             << "Skipping Json malformed";
    QTest::newRow("isOpenVpnSupported") << ""
                                        << "isOpenVpnSupported"
                                        << "Skipping Json malformed";
    QTest::newRow("favorite") << ""
                              << "favorite"
                              << "Skipping Json malformed";
    QTest::newRow("openVpnConnection") << ""
                                       << "openVpnConnection"
                                       << "OpenVPN: Skipping Json malformed";
    QTest::newRow("OpenVPN element Stealth") << "openVpnConnection"
                                             << "Stealth"
                                             << "OpenVPN: Skipping Json malformed";
    // The spelling is that of the stored key. With any other, remove() would take nothing out and
    // the record would read normally.
    QTest::newRow("OpenVPN element shodowsock-ports") << "openVpnConnection"
                                                      << "shodowsock-ports"
                                                      << "OpenVPN: Skipping Json malformed";
    QTest::newRow("openConnectConnection") << ""
                                           << "openConnectConnection"
                                           << "OpenConnect: Skipping Json malformed";
    QTest::newRow("OpenConnect port") << "openConnectConnection"
                                      << "dedicatedOpenConnectPort"
                                      << "OpenConnect: Skipping Json malformed";
    QTest::newRow("wireGuardConnection") << ""
                                         << "wireGuardConnection"
                                         << "WireGuard: Skipping Json malformed";
    QTest::newRow("WireGuard ports") << "wireGuardConnection"
                                     << "Ports"
                                     << "WireGuard: Skipping Json malformed";
}

void TestServerSite::malformedRecord()
{
    QFETCH(QString, block);
    QFETCH(QString, missing);
    QFETCH(QString, message);

    QJsonObject object = fixture(QStringLiteral("server-detail-all-tunnels.json"));
    // One route for each shape: a top-level key, a block that is an array of connections, and a
    // block that is a single object. Qt's JSON values are copies, so each changed level has to be
    // put back into the one above it.
    if (block.isEmpty()) {
        object.remove(missing);
    } else if (object.value(block).isArray()) {
        QJsonArray elements = object.value(block).toArray();
        // The last element is damaged while the first stays whole, so a reader that kept the
        // connections read so far would fail the checks below.
        QJsonObject last = elements.last().toObject();
        last.remove(missing);
        elements.replace(elements.size() - 1, last);
        object.insert(block, elements);
    } else {
        QJsonObject inner = object.value(block).toObject();
        inner.remove(missing);
        object.insert(block, inner);
    }

    LogCapture capture;
    const ServerSiteDetails record = ServerSiteDetails::fromJson(object);

    // One missing key gives a default record, not a partly filled one: the id is null, there are
    // no connections, and the WireGuard list holds the default 1443 instead of the fixture's two
    // ports.
    QVERIFY(record.serverSiteId().isNull());
    QVERIFY(record.openVpnConnections().isEmpty());
    QCOMPARE(record.wireGuardPorts(), QList<int> { 1443 });
    QCOMPARE(capture.defaultLines(QtDebugMsg).size(), 1);
    QVERIFY2(capture.defaultLines(QtDebugMsg).first().startsWith(message),
        qPrintable(capture.defaultLines(QtDebugMsg).first()));
}

void TestServerSite::receivedPortsOutOfRangeAreDropped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("port 0") << "Port" << QJsonValue(0);
    QTest::newRow("port 65536") << "Port" << QJsonValue(65536);
    // A number in quotes is not converted: the text 443 is refused like a port out of range.
    QTest::newRow("port not a number") << "Port" << QJsonValue("443");
    QTest::newRow("stunnel port 65536") << "stunnel-Port" << QJsonValue(65536);
    QTest::newRow("stunnel port -1") << "stunnel-Port" << QJsonValue(-1);
}

void TestServerSite::receivedPortsOutOfRangeAreDropped()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);

    QJsonObject object = fixture(QStringLiteral("server-detail-all-tunnels.json"));
    QJsonArray elements = object.value("openVpnConnection").toArray();
    // Element 0 is the UDP connection on 1194; the TCP one on 443 is left intact and has to be the
    // survivor. In contrast to a missing key, a bad port costs just its own connection.
    QJsonObject bad = elements.at(0).toObject();
    bad.insert(key, value);
    elements.replace(0, bad);
    object.insert("openVpnConnection", elements);

    LogCapture capture;
    const ServerSiteDetails record = ServerSiteDetails::fromJson(object);

    // The site stays, without the bad connection; the option calls that GUI
    // code makes on it no longer throw.
    QCOMPARE(record.serverSiteId(), QStringLiteral("DEU-Frankfurt"));
    QCOMPARE(record.openVpnConnections().size(), 1);
    QCOMPARE(record.openVpnConnections().first().port(), 443);
    QCOMPARE(record.openVpnProtocols(), QList<int> { 1 });
    QVERIFY(record.openVpnCipherOptions(0).isEmpty());
    QVERIFY(!record.defaultOpenVpnCipherOption(0).isValid());
    QCOMPARE(record.defaultOpenVpnCipherOption(1).port(), 443);
    // With its one UDP connection dropped, the site offers no groups for UDP, not even an empty
    // one. The :: skips the test slot of the same name.
    QCOMPARE(::cipherOptionGroups(record, ConnectVia::udp()).size(), 0);
    QCOMPARE(capture.defaultLines(QtDebugMsg).size(), 1);
    QVERIFY2(capture.defaultLines(QtDebugMsg).first().startsWith("OpenVPN: Skipping"),
        qPrintable(capture.defaultLines(QtDebugMsg).first()));
}

void TestServerSite::shadowSocksIsReadPerSite()
{
    QJsonObject object = fixture(QStringLiteral("server-detail-all-tunnels.json"));
    QJsonArray elements = object.value("openVpnConnection").toArray();
    QJsonObject udp = elements.at(0).toObject();
    QJsonObject tcp = elements.at(1).toObject();
    // The ports are gathered from both elements into a set: 8388 from the first, 8400 and 8388
    // from the second give the two values 8388 and 8400.
    udp.insert("shodowsock-ports", QJsonArray { 8388 });
    tcp.insert("shodowsock-ports", QJsonArray { 8400, 8388 });
    // Only a TCP element speaks for the site, and the last one wins.
    udp.insert("Stealth", true);
    tcp.insert("Stealth", false);
    object.insert("openVpnConnection", QJsonArray { udp, tcp });

    ServerSiteDetails record = ServerSiteDetails::fromJson(object);
    QCOMPARE(record.shadowSocksPorts(), QSet<int>({ 8388, 8400 }));
    QVERIFY(!record.hasShadowSocks());

    tcp.insert("Stealth", true);
    // Copied after Stealth was set to true, so the third element differs in the lower-case tcp and
    // the false. It is still read as TCP, as the protocol list shows, but its Stealth value must
    // not override the true before it.
    QJsonObject secondTcp = tcp;
    secondTcp.insert("ConnectVia", "tcp");
    secondTcp.insert("Stealth", false);
    object.insert("openVpnConnection", QJsonArray { udp, tcp, secondTcp });
    record = ServerSiteDetails::fromJson(object);
    QVERIFY2(record.hasShadowSocks(), "a lower-case tcp element must not speak for the site");
    QCOMPARE(record.openVpnProtocols(), QList<int>({ 0, 1 }));

    // Without OpenVPN support the flag reads false even if the details carry it, while the ports
    // are reported regardless of support.
    Site notOpenVpn;
    notOpenVpn.openVpn = OpenVpnDetails({ connection(1, 443) }, true, { 8388 });
    QVERIFY(!notOpenVpn.make().hasShadowSocks());
    QCOMPARE(notOpenVpn.make().shadowSocksPorts(), QSet<int> { 8388 });
}

void TestServerSite::proxyTypeText_data()
{
    QTest::addColumn<QJsonValue>("stored"); // undefined: key absent
    QTest::addColumn<ProxySettings>("expected");
    QTest::addColumn<QString>("message");

    const QString unknown = "Error: Proxy unknown -> switching back to default value PROXY_DIRECT ";
    QTest::newRow("PROXY_CUSTOM") << QJsonValue("PROXY_CUSTOM") << ProxySettings::CUSTOM << "";
    QTest::newRow("lower case") << QJsonValue("proxy_stealth") << ProxySettings::STEALTH << "";
    // The PROXY_ prefix is required, though its case does not matter: the bare name falls back to
    // DIRECT, and the message quotes the rejected text.
    QTest::newRow("bare STEALTH") << QJsonValue("STEALTH") << ProxySettings::DIRECT
                                  << unknown + "\"STEALTH\"";
    // The undefined value is never inserted; it marks the row whose key stays removed. A missing
    // key is reported as an empty text and does not make the record malformed.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << ProxySettings::DIRECT
                            << unknown + "\"\"";
}

void TestServerSite::proxyTypeText()
{
    QFETCH(QJsonValue, stored);
    QFETCH(ProxySettings, expected);
    QFETCH(QString, message);

    QJsonObject object = fixture(QStringLiteral("server-detail-all-tunnels.json"));
    object.remove("proxy-type");
    if (!stored.isUndefined())
        object.insert("proxy-type", stored);

    LogCapture capture;
    QCOMPARE(ServerSiteDetails::fromJson(object).proxyType(), expected);
    QCOMPARE(capture.defaultLines(QtDebugMsg),
        message.isEmpty() ? QStringList() : QStringList { message });
}

void TestServerSite::protocolText()
{
    const QString unknown = "Error: Protocol unknown -> switching back to default value UDP";
    // One capture spans the whole test, so the last check sees all messages in order: two from the
    // protocol fallbacks and one from the proxy fallback.
    LogCapture capture;

    QCOMPARE(protocolFromString("tcp"), 1);
    QCOMPARE(protocolFromString("Udp"), 0);
    QCOMPARE(protocolToString(1), QStringLiteral("TCP"));
    QVERIFY(capture.defaultLines(QtDebugMsg).isEmpty());

    // The whole text has to match, apart from case: starting with TCP is not enough, and the
    // result falls back to UDP.
    QCOMPARE(protocolFromString("TCP_WITH_STEALTH_PROXY"), 0);
    QCOMPARE(protocolToString(2), QStringLiteral("UDP"));
    QCOMPARE(proxyTypeToString(static_cast<ProxySettings>(5)), QStringLiteral("PROXY_DIRECT"));
    QCOMPARE(capture.defaultLines(QtDebugMsg),
        QStringList({ unknown, unknown,
            "Error: Proxy unknown -> switching back to default value PROXY_DIRECT " }));
}

void TestServerSite::openVpnConnectVias_data()
{
    QTest::addColumn<QList<int>>("protocols");
    QTest::addColumn<ProxySettings>("proxyType");
    QTest::addColumn<QList<const ConnectVia *>>("expected");

    const QList<int> both { 0, 1 };
    QTest::newRow("direct") << both << ProxySettings::DIRECT
                            << QList<const ConnectVia *> { ConnectVia::udp(), ConnectVia::tcp() };
    // Repeated protocols count once and keep the place of their first appearance, so 1, 0, 1 gives
    // TCP before UDP.
    QTest::newRow("first appearance")
        << QList<int> { 1, 0, 1 } << ProxySettings::DIRECT
        << QList<const ConnectVia *> { ConnectVia::tcp(), ConnectVia::udp() };
    // A proxy goes with TCP, so a proxy setting replaces both plain transports with one TCP
    // variant. If the site has no TCP connection, as two rows further down, the setting has no
    // effect and UDP remains.
    QTest::newRow("stealth") << both << ProxySettings::STEALTH
                             << QList<const ConnectVia *> { ConnectVia::tcpWithStealthProxy() };
    QTest::newRow("custom") << both << ProxySettings::CUSTOM
                            << QList<const ConnectVia *> { ConnectVia::tcpWithCustomProxy() };
    QTest::newRow("stealth without TCP") << QList<int> { 0 } << ProxySettings::STEALTH
                                         << QList<const ConnectVia *> { ConnectVia::udp() };
    // 7 is no named proxy setting: the site behaves as with DIRECT, and the test expects a log
    // line in addition.
    QTest::newRow("unknown proxy")
        << both << static_cast<ProxySettings>(7)
        << QList<const ConnectVia *> { ConnectVia::udp(), ConnectVia::tcp() };
    QTest::newRow("no OpenVPN") << QList<int>() << ProxySettings::STEALTH
                                << QList<const ConnectVia *>();
}

void TestServerSite::openVpnConnectVias()
{
    QFETCH(QList<int>, protocols);
    QFETCH(ProxySettings, proxyType);
    QFETCH(QList<const ConnectVia *>, expected);

    QList<OpenVpnConnectionDetails> connections;
    for (int protocol : protocols)
        connections.append(connection(protocol, 1000 + connections.size()));

    LogCapture capture;
    // Pointers are compared, so the site has to return the shared ConnectVia instances and not
    // copies of them.
    QCOMPARE(openVpnSite(connections, proxyType).openVpnConnectVias(), expected);
    if (static_cast<int>(proxyType) > 2)
        QCOMPARE(capture.defaultLines(QtDebugMsg),
            QStringList { "Unexpected switch value (ProxySettings): 7" });
}

void TestServerSite::cipherOptionsFollowTheConnections()
{
    // Two TCP and two UDP connections are mixed with one of protocol 7, which belongs to neither
    // and must not show up in the protocol list.
    const ServerSiteDetails site = openVpnSite({ connection(1, 443, "SHA256", 8443, true),
        connection(0, 1194), connection(1, 80), connection(7, 9), connection(0, 1195) });

    QCOMPARE(site.openVpnProtocols(), QList<int>({ 1, 0 }));
    const OpenVpnConfigCipherList tcp = site.openVpnCipherOptions(1);
    QCOMPARE(cipherOptionPorts(tcp), QList<int>({ 443, 80 }));
    QCOMPARE(tcp.first().protocol(), QStringLiteral("TCP"));
    QCOMPARE(tcp.first().ciphers(), QStringList { "AES-256-GCM" });
    QCOMPARE(tcp.first().auth(), QStringLiteral("SHA256"));
    QCOMPARE(tcp.first().stunnelPort(), 8443);
    QVERIFY(tcp.first().isObfuscated());
    QVERIFY(tcp.first().cipher().isEmpty());
    QVERIFY(tcp.first().scrambleMethod().isEmpty());
    QVERIFY(site.isObfuscationSupported());

    // Every TCP transport shares the TCP options.
    QCOMPARE(site.openVpnCipherOptionsFor(ConnectVia::tcpWithStealthProxy()), tcp);
    // The default is the first connection of that protocol, 1194 before 1195; a protocol without
    // connections gives an invalid record instead of an error.
    QCOMPARE(site.defaultOpenVpnCipherOption(0).port(), 1194);
    QVERIFY(!site.defaultOpenVpnCipherOption(2).isValid());
    // The result follows the order of the connections, not of the ports asked for: 1195, 1194
    // comes back as 1194, 1195. Port 9 belongs to the protocol 7 connection and is left out.
    QCOMPARE(
        cipherOptionPorts(site.openVpnCipherOptionsOnPorts(ConnectVia::udp(), { 1195, 1194, 9 })),
        QList<int>({ 1194, 1195 }));
    // Looked up by port alone: the argument is UDP, yet port 80 finds the ciphers of the TCP
    // connection.
    QCOMPARE(site.ciphersForPortOf(connection(0, 80)), QStringList { "AES-256-GCM" });
    QVERIFY(site.ciphersForPortOf(connection(0, 81)).isEmpty());

    // A record the backend built with a bad port still reports it: only received
    // records are checked on reading.
    QVERIFY_EXCEPTION_THROWN(
        openVpnSite({ connection(0, 0) }).openVpnCipherOptions(0), std::invalid_argument);
}

void TestServerSite::cipherOptionGroups_data()
{
    QTest::addColumn<OpenVpnConfigCipherList>("options");
    QTest::addColumn<QList<OpenVpnConfigCipherList>>("groups");

    const OpenVpnConfigCipher a = cipherOption(443);
    const OpenVpnConfigCipher b = cipherOption(80);
    const OpenVpnConfigCipher scrambledA = cipherOption(443, "xormask");
    const OpenVpnConfigCipher scrambledB = cipherOption(80, "reverse");

    QTest::newRow("none") << OpenVpnConfigCipherList() << QList<OpenVpnConfigCipherList>();
    // A single option gives a single group; the leading group of plain options is added only from
    // two options on.
    QTest::newRow("one") << OpenVpnConfigCipherList { a }
                         << QList<OpenVpnConfigCipherList> { { a } };
    QTest::newRow("two plain") << OpenVpnConfigCipherList { a, b }
                               << QList<OpenVpnConfigCipherList> { { a, b }, { a }, { b } };
    // With two options the first group collects the plain ones. It is kept even when empty, as
    // here, so the positions after it do not shift: counting from 0, group i + 1 holds option i.
    QTest::newRow("two scrambled") << OpenVpnConfigCipherList { scrambledA,
        scrambledB } << QList<OpenVpnConfigCipherList> { {}, { scrambledA }, { scrambledB } };
    QTest::newRow("mixed") << OpenVpnConfigCipherList { scrambledA, b }
                           << QList<OpenVpnConfigCipherList> { { b }, { scrambledA }, { b } };
}

void TestServerSite::cipherOptionGroups()
{
    QFETCH(OpenVpnConfigCipherList, options);
    QFETCH(QList<OpenVpnConfigCipherList>, groups);

    const OptionsOnlySite site(options);
    QCOMPARE(::cipherOptionGroups(site, ConnectVia::tcp()), groups);
    QCOMPARE(plainCipherOptionsFor(site, ConnectVia::tcp()), plainCipherOptions(options));
}

void TestServerSite::tunnelTypeSupport()
{
    Site only;
    only.openConnectSupported = true;
    const ServerSiteDetails site = only.make();

    LogCapture capture;
    QVERIFY(site.isTunnelTypeSupported(TunnelType::openConnect()));
    QVERIFY(!site.isTunnelTypeSupported(TunnelType::openVpn()));
    // Known types answer without logging, IPsec too, for which the record's constructor takes no
    // flag. A type outside the known ones is logged below and still answers false.
    QVERIFY(!site.isTunnelTypeSupported(TunnelType::ipSec()));
    QVERIFY(capture.defaultLines(QtDebugMsg).isEmpty());

    const UnknownTunnelType unknown;
    QVERIFY(!site.isTunnelTypeSupported(&unknown));
    QCOMPARE(capture.defaultLines(QtDebugMsg), QStringList { "Tunnel is Unknown" });
}

void TestServerSite::defaultRecord()
{
    const ServerSiteDetails record;
    QVERIFY(record.serverSiteId().isEmpty());
    // The default list already holds 1443 while the single port is 0. A refused JSON record shows
    // the same list, which malformedRecord() checks.
    QCOMPARE(record.wireGuardPorts(), QList<int> { 1443 });
    QCOMPARE(record.wireGuardPort(), 0);
    QVERIFY(!record.isDedicatedIp());
    QVERIFY(!record.hasPinnedIp());
    QVERIFY(!record.isWsTunnelSupported());
    QVERIFY(!record.isObfuscationSupported());
    for (const TunnelType *type : allTunnelTypes())
        QVERIFY(!record.isTunnelTypeSupported(type));
    QVERIFY(::cipherOptionGroups(record, ConnectVia::udp()).isEmpty());
}

void TestServerSite::loadSiteSettings()
{
    // The id holds a space and a slash, so settings stored under it have to be found again with
    // both characters in it.
    const QString id = QStringLiteral("USA-New York/2");
    {
        Settings settings;
        settings.setPinnedIp(id, QHostAddress(QStringLiteral("192.0.2.10")));
        settings.setPinnedIpEnabled(id, true);
        settings.addFavorite(id);
    }
    Site site;
    site.id = id;
    ServerSiteDetails record = site.make();
    Settings settings;
    // The record was built without a pinned address or favorite mark, so what the checks find can
    // only come from the settings. The Settings object that wrote them is already gone, so a
    // second one has to find them.
    record.loadSiteSettings(settings);
    QCOMPARE(record.pinnedIp(), QHostAddress(QStringLiteral("192.0.2.10")));
    QVERIFY(record.hasPinnedIp());
    QVERIFY(record.isPinnedIpEnabled());
    QVERIFY(record.isFavorite());

    // Read afresh each time: choices removed since are gone from the record.
    settings.removePinnedIp(id);
    settings.removeFavorite(id);
    record.loadSiteSettings(settings);
    QVERIFY(!record.hasPinnedIp());
    // Removing the address is enough to turn the enabled flag off as well; nothing above clears it
    // separately.
    QVERIFY(!record.isPinnedIpEnabled());
    QVERIFY(!record.isFavorite());
}

void TestServerSite::identityAndMetaType()
{
    Site first;
    Site other = first;
    other.city = QStringLiteral("Munich");
    other.favorite = true;
    // Equality goes by the id: a different city and favorite mark change nothing, a different id
    // does.
    QVERIFY(first.make() == other.make());
    other.id = QStringLiteral("DEU-Munich");
    QVERIFY(first.make() != other.make());

    // Looking a type up by name succeeds only once it is registered at run time, which queued
    // signals carrying it require. Nothing in this test registers it, so that has to have happened
    // earlier.
    QVERIFY(QMetaType::type("ServerSiteDetails") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QList<ServerSiteDetails>") != QMetaType::UnknownType);
    const QVariant carried = QVariant::fromValue(QList<ServerSiteDetails> { first.make() });
    QCOMPARE(carried.value<QList<ServerSiteDetails>>().first().serverSiteId(),
        QStringLiteral("DEU-Berlin"));
}

KELVORAN_TEST_MAIN(TestServerSite)
#include "tst_serversite.moc"
