/*
 * Tests how server site records are built, identified, compared, described, searched and merged.
 * Most build tests fill a SiteMembers with the values they expect, turn it into a record with
 * site(), and hand it to compareSites together with the record from the builder under test. The
 * tests share one configuration directory, made before the first of them runs, and the stored
 * settings, which outlive the settings objects that write them. For that reason cleanup() must
 * undo the proxy, pinned IP and favourite changes, or one data row would influence the next.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "SiteMembers.h"
#include "TestMain.h"
#include "model/CountryCode.h"
#include "model/WireGuardConfig.h"
#include "serverlist/DedicatedIpDescription.h"
#include "serverlist/OpenVpnOptionsFile.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/ServerSitePortFilter.h"
#include "settings/BackendSettings.h"

#include <functional>
#include <memory>

using kelvoran::test::LogCapture;

using MemberChange = std::function<void(SiteMembers &, Settings &)>;
// Lets a MemberChange travel through a QVariant, which a Qt Test data column needs. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(MemberChange)

namespace {

// The id of a record made from an unchanged SiteMembers. Pinned IPs and favourites are stored
// under this id, so settings written with it reach such a record when it loads its settings.
const QString dallasId = QStringLiteral("USA-Dallas");

// Only the protocol, the port and the two key files vary. Two options from this helper therefore
// differ exactly in what the caller passed, which keeps list comparisons easy to read.
OpenVpnConfigCipher option(const QString &protocol, int port, const QString &tlsCrypt = QString(),
    const QString &tlsKey = QString())
{
    return OpenVpnConfigCipher(QStringLiteral("AES-128-GCM"), { QStringLiteral("AES-128-GCM") },
        protocol, port, QStringLiteral("SHA256"), tlsCrypt, tlsKey, false, QString(), QString(), 0,
        false);
}

// The default options of the fixture's config5.json, picked by position.
QList<OpenVpnConfigCipher> defaultOptions(const QList<int> &positions)
{
    BackendSettings settings;
    // Reads the same defaults a dedicated site filters, so the expected lists hold complete
    // options and the test rows need to name only positions.
    const QList<OpenVpnConfigCipher> all = defaultCipherOptions(readConfig5Json(settings));
    QList<OpenVpnConfigCipher> picked;
    // The order of the positions becomes the order of the result, and list equality depends on
    // order. Each position must exist in the defaults, as at() does no fallback.
    for (int position : positions)
        picked.append(all.at(position));
    return picked;
}

// Gives the location expected from builders that receive a country code but no location. The code
// must be in the country table, because the lookup result is dereferenced directly; "__A" is
// looked up this way too.
GeoLocation tableLocation(const QString &countryCode)
{
    return CountryCode::lookup(countryCode)->geoLocation();
}

// Compares the member descriptions first, so that a mismatch shows the differing text instead of
// just "false", then checks operator== itself. A failed check returns from this helper only; the
// calling test function carries on with its next statement.
void compareSites(const KelvoranServerSite &actual, const KelvoranServerSite &expected)
{
    QCOMPARE(describeMembers(actual), describeMembers(expected));
    QVERIFY(actual == expected);
}

// Everything except country and city keeps the SiteMembers defaults. siteWithId("USA", "Dallas")
// therefore equals an unchanged SiteMembers record.
KelvoranServerSite siteWithId(const QString &countryCode, const QString &city)
{
    SiteMembers members;
    members.countryCode = countryCode;
    members.city = city;
    return members.site();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row; column names there must match
// the QFETCH names.
class TestServerSite : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void buildOpenVpnSite_data();
    void buildOpenVpnSite();
    void buildOpenConnectAndWireGuardSites_data();
    void buildOpenConnectAndWireGuardSites();
    void buildDedicatedIpSite_data();
    void buildDedicatedIpSite();
    void buildCustomWireGuardSite_data();
    void buildCustomWireGuardSite();
    void customWireGuardSiteOfStoredEntry();
    void equalityCoversEveryMember_data();
    void equalityCoversEveryMember();
    void siteIds_data();
    void siteIds();
    void defaultRecordReadsOpenConnectDefaultPort();

    void openVpnProtocolsFollowConfigFiles_data();
    void openVpnProtocolsFollowConfigFiles();
    void unknownProtocolUsesUdpFile();
    void configFileNamesMustBePlainNames_data();
    void configFileNamesMustBePlainNames();
    void optionKeyFilesMustBePlainNames_data();
    void optionKeyFilesMustBePlainNames();

    void dedicatedIpDescription_data();
    void dedicatedIpDescription();
    void dedicatedIpDescriptionRejectsPortOutOfRange_data();
    void dedicatedIpDescriptionRejectsPortOutOfRange();

    void findServerSite();
    void mergeServerSiteLists();
    void mergeMarksFirstOfDuplicateIds();

private:
    // Created in initTestCase() and kept until the test object goes, because records and settings
    // refer to its path throughout the run.
    std::unique_ptr<ConfigDirectory> m_directory;

    // Dereferences m_directory, so it may be called only after initTestCase(). The _data slots
    // meet this, since Qt Test calls them later.
    QDir configDir() const { return QDir(m_directory->path()); }
};

// Prepares the files that the name and protocol tests rely on. They need real files, so that a
// refused name is refused for its form and not because nothing is there.
void TestServerSite::initTestCase()
{
    m_directory = std::make_unique<ConfigDirectory>();
    addSiteRecordFiles(*m_directory);
    // The subdirectory must exist before a file is written into it. The name "keys" also serves as
    // the row where a directory stands in place of a configuration file.
    QDir(m_directory->path()).mkpath("keys");
    m_directory->write("keys/inner.ovpn", "remote inner.example 1194\n");
    // A plain file name that happens to contain two dots, to prove that the name check does not
    // simply look for "..".
    m_directory->write("usa..dallas.ovpn", "remote dots.example 1194\n");
}

// Runs after each data row, not just after each test function. If a favourite for Dallas stayed
// behind, the "favorite" row of equalityCoversEveryMember() would start from a base that is
// already a favourite and find no difference.
void TestServerSite::cleanup()
{
    BackendSettings settings;
    settings.setProxySettings(ProxySettings::DIRECT);
    // Frankfurt is listed because buildOpenConnectAndWireGuardSites() makes it a favourite; the
    // other tests that store per-site settings use the Dallas id. A test that stores settings
    // under a further id must add it here.
    for (const QString &id : { dallasId, QStringLiteral("DEU-Frankfurt") }) {
        settings.removePinnedIp(id);
        settings.removeFavorite(id);
    }
}

void TestServerSite::buildOpenVpnSite_data()
{
    QTest::addColumn<int>("proxy");
    QTest::addColumn<bool>("stealth");
    QTest::addColumn<bool>("bitTorrent");

    // The stealth and bitTorrent flags are arguments of the builder, while the proxy comes from
    // the settings. The last row sets a custom proxy with stealth off, so the two sources cannot
    // be mistaken for each other.
    QTest::newRow("direct") << int(ProxySettings::DIRECT) << false << false;
    QTest::newRow("stealth row, stealth proxy") << int(ProxySettings::STEALTH) << true << true;
    QTest::newRow("bittorrent row, custom proxy") << int(ProxySettings::CUSTOM) << false << true;
}

void TestServerSite::buildOpenVpnSite()
{
    QFETCH(int, proxy);
    QFETCH(bool, stealth);
    QFETCH(bool, bitTorrent);

    BackendSettings settings;
    settings.setProxySettings(static_cast<ProxySettings>(proxy));
    // These settings must be stored before the site is built, because the builder loads them while
    // it makes the record.
    settings.setPinnedIp(dallasId, QHostAddress(QStringLiteral("198.51.100.7")));
    settings.setPinnedIpEnabled(dallasId, true);
    settings.addFavorite(dallasId);

    SiteMembers expected;
    expected.configDir = configDir();
    expected.stealth = stealth;
    expected.bitTorrent = bitTorrent;
    expected.cipherOptions = { option("UDP", 1194), option("TCP", 443) };
    expected.shadowSocksConfigs = { ShadowSocksConfig("aes-256-gcm", 8388, 300, "secret") };
    // The proxy is not an argument of the builder. It has to pick the value up from the settings
    // object passed as the last argument.
    expected.proxySetting = static_cast<ProxySettings>(proxy);

    // The leading :: is needed because the test slot has the same name as the free function and
    // would hide it inside this class.
    const KelvoranServerSite site = ::buildOpenVpnSite(expected.countryCode, expected.city,
        expected.udpConfigFile, expected.tcpConfigFile, stealth, bitTorrent, configDir(),
        expected.cipherOptions, expected.shadowSocksConfigs, expected.geoLocation, settings);

    // The catalogue's own site is the only kind that loads its settings at once.
    KelvoranServerSite expectedSite = expected.site();
    expectedSite.loadSiteSettings(settings);
    compareSites(site, expectedSite);
    // The expected record got its settings from loadSiteSettings() as well, so equality alone
    // could hold even if nothing had been loaded. These checks compare with the values stored
    // above.
    QCOMPARE(site.pinnedIp(), QHostAddress(QStringLiteral("198.51.100.7")));
    QVERIFY(site.isPinnedIpEnabled());
    QVERIFY(site.isFavorite());
}

void TestServerSite::buildOpenConnectAndWireGuardSites_data()
{
    QTest::addColumn<bool>("openConnect");
    QTest::addColumn<int>("proxy");

    QTest::newRow("openconnect.json") << true << int(ProxySettings::DIRECT);
    QTest::newRow("openconnect.json, stealth proxy") << true << int(ProxySettings::STEALTH);
    QTest::newRow("wireguard.json") << false << int(ProxySettings::DIRECT);
    QTest::newRow("wireguard.json, custom proxy") << false << int(ProxySettings::CUSTOM);
}

void TestServerSite::buildOpenConnectAndWireGuardSites()
{
    QFETCH(bool, openConnect);
    QFETCH(int, proxy);

    BackendSettings settings;
    settings.setProxySettings(static_cast<ProxySettings>(proxy));
    // Stored on purpose although the site is expected not to be a favourite: it shows that these
    // builders leave the per-site settings unloaded. Without it, the isFavorite() check at the end
    // would prove nothing.
    settings.addFavorite(QStringLiteral("DEU-Frankfurt"));

    const QString country = QStringLiteral("DEU"), city = QStringLiteral("Frankfurt");
    const KelvoranServerSite site = openConnect
        ? ::buildOpenConnectSite(country, city, configDir(), settings)
        : ::buildWireGuardSite(country, city, configDir(), settings);

    SiteMembers expected;
    expected.countryCode = country;
    expected.city = city;
    // Names ending in ".off" mark OpenVPN as switched off for the protocol, which is why
    // openVpnProtocols() is empty below.
    expected.udpConfigFile = QStringLiteral("openvpn-udp.conf.off");
    expected.tcpConfigFile = QStringLiteral("openvpn-tcp.conf.off");
    expected.configDir = configDir();
    expected.geoLocation = tableLocation(country);
    expected.proxySetting = static_cast<ProxySettings>(proxy);
    // SiteMembers starts out listed for OpenVPN, so this must be cleared. Exactly one of the other
    // two lists is set, depending on which builder ran.
    expected.listedForOpenVpn = false;
    expected.listedForOpenConnect = openConnect;
    expected.listedForWireGuard = !openConnect;
    compareSites(site, expected.site());
    QVERIFY(!site.isFavorite());
    // dedicatedOpenVpnSupported is true, but only a dedicated site reads it.
    QCOMPARE(site.openVpnProtocols(), QList<int>());
    QVERIFY(!site.isOpenVpnSupported());
}

// Each row holds the builder's inputs first and the values expected in the record after them. In
// the protocol lists 0 stands for UDP and 1 for TCP. An empty protocol or port 0 means no
// restriction.
void TestServerSite::buildDedicatedIpSite_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("openVpnPort");
    QTest::addColumn<bool>("openVpn");
    QTest::addColumn<bool>("openConnect");
    QTest::addColumn<int>("openConnectPort");
    QTest::addColumn<bool>("serverManaged");
    QTest::addColumn<QString>("storedProtocol");
    QTest::addColumn<QString>("udpFile");
    QTest::addColumn<QString>("tcpFile");
    QTest::addColumn<QList<int>>("options");
    QTest::addColumn<QList<int>>("openConnectProtocols");
    QTest::addColumn<int>("storedOpenConnectPort");

    // A protocol that is not offered gets the ".off" variant of its file name. The row "TCP", for
    // example, expects the UDP name with the suffix and the TCP name without it.
    const QString udpOn = "dedicated-udp.conf", udpOff = "dedicated-udp.conf.off";
    const QString tcpOn = "dedicated-tcp.conf", tcpOff = "dedicated-tcp.conf.off";
    // config5.json's defaults: 0 UDP 1194, 1 TCP 443, 2 TCP 8080, 3 UDP 443.
    QTest::newRow("any protocol, any port")
        << "build"
        << "" << 0 << true << true << 443 << true << "" << udpOn << tcpOn
        << QList<int> { 0, 1, 2, 3 } << QList<int> { 0, 1 } << 443;
    // The protocol filters the options as well as the files: of the four defaults only TCP 443 and
    // TCP 8080 remain, positions 1 and 2. It also narrows the OpenConnect protocols to 1.
    QTest::newRow("TCP") << "build"
                         << "TCP" << 0 << true << true << 443 << true << "TCP" << udpOff << tcpOn
                         << QList<int> { 1, 2 } << QList<int> { 1 } << 443;
    // The protocol is matched without regard to case and stored in upper case.
    QTest::newRow("lower-case udp") << "build"
                                    << "udp" << 0 << true << true << 443 << true << "UDP" << udpOn
                                    << tcpOff << QList<int> { 0, 3 } << QList<int> { 0 } << 443;
    // A port alone filters across both protocols and keeps TCP 443 and UDP 443. It has no effect
    // on the file names or the OpenConnect protocols.
    QTest::newRow("port 443") << "build"
                              << "" << 443 << true << true << 443 << true << "" << udpOn << tcpOn
                              << QList<int> { 1, 3 } << QList<int> { 0, 1 } << 443;
    // Both filters apply together, which leaves only UDP 443 at position 3.
    QTest::newRow("UDP on port 443")
        << "build"
        << "UDP" << 443 << true << true << 443 << true << "UDP" << udpOn << tcpOff
        << QList<int> { 3 } << QList<int> { 0 } << 443;
    // No default option uses port 1, so the option list ends up empty. The configuration file
    // names still stay switched on, because they depend on the protocol and on whether OpenVPN is
    // offered, not on the port.
    QTest::newRow("port nobody serves") << "build"
                                        << "" << 1 << true << true << 443 << true << "" << udpOn
                                        << tcpOn << QList<int>() << QList<int> { 0, 1 } << 443;
    // Switching OpenVPN off changes both file names but leaves the option list unfiltered. Whoever
    // asks whether OpenVPN is available must not judge by the options.
    QTest::newRow("OpenVPN not offered")
        << "build"
        << "" << 0 << false << true << 443 << true << "" << udpOff << tcpOff
        << QList<int> { 0, 1, 2, 3 } << QList<int> { 0, 1 } << 443;
    // The OpenConnect protocols become empty, yet the port that was passed is still stored.
    QTest::newRow("OpenConnect not offered")
        << "build"
        << "" << 0 << true << false << 443 << true << "" << udpOn << tcpOn
        << QList<int> { 0, 1, 2, 3 } << QList<int>() << 443;
    // A negative port selects the default OpenConnect port, which is 4443 with this fixture;
    // defaultRecordReadsOpenConnectDefaultPort() checks the same number.
    QTest::newRow("negative OpenConnect port")
        << "build"
        << "" << 0 << true << true << -1 << true << "" << udpOn << tcpOn
        << QList<int> { 0, 1, 2, 3 } << QList<int> { 0, 1 } << 4443;
    // This row and the next go through the two wrapper functions. Their results differ from each
    // other only in serverManaged: false for a site typed by the user, true for one from the
    // account.
    QTest::newRow("typed by the user")
        << "user"
        << "" << 0 << true << true << 443 << false << "" << udpOn << tcpOn
        << QList<int> { 0, 1, 2, 3 } << QList<int> { 0, 1 } << 443;
    QTest::newRow("from the account")
        << "account"
        << "" << 0 << true << true << 443 << true << "" << udpOn << tcpOn
        << QList<int> { 0, 1, 2, 3 } << QList<int> { 0, 1 } << 443;
}

void TestServerSite::buildDedicatedIpSite()
{
    QFETCH(QString, maker);
    QFETCH(QString, protocol);
    QFETCH(int, openVpnPort);
    QFETCH(bool, openVpn);
    QFETCH(bool, openConnect);
    QFETCH(int, openConnectPort);

    // The builders below take no settings argument, so the proxy must be in the stored settings
    // before they are called. The expected record then has to show STEALTH.
    BackendSettings().setProxySettings(ProxySettings::STEALTH);
    const QString country = "__A", comment = "office", address = "203.0.113.50";
    const QByteArray key = "private-key";
    KelvoranServerSite site;
    if (maker == "user")
        site = makeUserDedicatedIpSite(country, comment, address, configDir(), protocol,
            openVpnPort, true, 51820, openConnect, openConnectPort, openVpn, key);
    else if (maker == "account")
        site = makeServerDedicatedIpSite(country, comment, address, configDir(), protocol,
            openVpnPort, true, 51820, openConnect, openConnectPort, openVpn, key);
    else
        site = ::buildDedicatedIpSite(country, comment, true, address, configDir(), protocol,
            openVpnPort, true, 51820, openConnect, openConnectPort, openVpn, key);

    SiteMembers expected;
    expected.countryCode = country;
    // The comment of a dedicated site is kept in the city member; it does not become part of the
    // id.
    expected.city = comment;
    QFETCH(bool, serverManaged);
    expected.serverManaged = serverManaged;
    QFETCH(QString, udpFile);
    QFETCH(QString, tcpFile);
    expected.udpConfigFile = udpFile;
    expected.tcpConfigFile = tcpFile;
    expected.configDir = configDir();
    QFETCH(QList<int>, options);
    expected.cipherOptions = defaultOptions(options);
    // The builder is given no ShadowSocks data and has to supply this entry itself. Its last value
    // is a null string, unlike the "secret" entry used for the catalogue site.
    expected.shadowSocksConfigs = { ShadowSocksConfig("aes-256-gcm", 8388, 300, QString()) };
    expected.dedicatedIp = address;
    expected.geoLocation = tableLocation(country);
    expected.proxySetting = ProxySettings::STEALTH;
    expected.listedForOpenVpn = openVpn;
    expected.listedForOpenConnect = openConnect;
    expected.listedForWireGuard = true;
    QFETCH(QString, storedProtocol);
    expected.dedicatedOpenVpnProtocol = storedProtocol;
    // Stored as passed, including 0. Only a negative OpenConnect port is replaced by a default in
    // these rows.
    expected.dedicatedOpenVpnPort = openVpnPort;
    expected.dedicatedWireGuardSupported = true;
    expected.wireGuardPort = 51820;
    expected.dedicatedOpenConnectSupported = openConnect;
    QFETCH(int, storedOpenConnectPort);
    expected.openConnectPort = storedOpenConnectPort;
    QFETCH(QList<int>, openConnectProtocols);
    expected.dedicatedOpenConnectProtocols = openConnectProtocols;
    expected.dedicatedOpenVpnSupported = openVpn;
    expected.wireGuardKeyData = key;
    compareSites(site, expected.site());
}

void TestServerSite::buildCustomWireGuardSite_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("serverManaged");

    QTest::newRow("host name endpoint") << "vpn.example.org" << 51820 << false;
    QTest::newRow("address endpoint, provider's") << "203.0.113.4" << 1443 << true;
}

void TestServerSite::buildCustomWireGuardSite()
{
    QFETCH(QString, endpoint);
    QFETCH(int, port);
    QFETCH(bool, serverManaged);

    const QByteArray configuration = "[Interface]\nPrivateKey = k\n[Peer]\nEndpoint = e\n";
    const KelvoranServerSite site
        = ::buildCustomWireGuardSite("DEU", "home", serverManaged, endpoint, port, configuration);

    SiteMembers expected;
    expected.countryCode = "DEU";
    expected.city = "home";
    expected.serverManaged = serverManaged;
    expected.udpConfigFile = "dedicated-udp.conf.off";
    expected.tcpConfigFile = "dedicated-tcp.conf.off";
    // The builder receives no directory, so the record holds a QDir made from a null path. The
    // directory takes part in equality, so the expected value has to say so.
    expected.configDir = QDir(QString());
    expected.dedicatedIp = endpoint;
    expected.geoLocation = tableLocation("DEU");
    expected.listedForOpenVpn = false;
    expected.listedForWireGuard = true;
    expected.dedicatedWireGuardSupported = true;
    expected.wireGuardPort = port;
    // This and the OpenVPN counterpart are true in a fresh SiteMembers, so both must be cleared
    // for a site that offers WireGuard alone.
    expected.dedicatedOpenConnectSupported = false;
    expected.dedicatedOpenVpnSupported = false;
    // The member holds the entire configuration text here, whereas a dedicated IP site stores the
    // key data it was given.
    expected.wireGuardKeyData = configuration;
    compareSites(site, expected.site());

    // The endpoint, not the name "home", follows the country in the id. Two custom entries of one
    // country with different endpoints thus stay distinct.
    QCOMPARE(site.serverSiteId(), "DEU-" + endpoint);
    QVERIFY(site.isWireGuardSupported());
    QVERIFY(site.isWsTunnelSupported());
    QVERIFY(!site.isOpenVpnSupported());
    QVERIFY(!site.isOpenConnectSupported());
}

// Checks the path from a configuration file to a record. The entry is given only country, name and
// file, so the endpoint vpn.example.net and port 51820 have to come from the file; changing the
// fixture means changing the values here.
void TestServerSite::customWireGuardSiteOfStoredEntry()
{
    const QFileInfo file(ConfigDirectory::fixturePath("wireguard-typical.conf"));
    const WireGuardConfig entry("DEU", "home", file);
    const KelvoranServerSite site = customWireGuardSite(entry);

    compareSites(site,
        ::buildCustomWireGuardSite(
            "DEU", "home", false, "vpn.example.net", 51820, entry.configText().toLocal8Bit()));
    QCOMPARE(site.serverSiteId(), "DEU-vpn.example.net");
    QVERIFY(site.wireGuardKeyData().startsWith("[Interface]\nPrivateKey = "));
}

// Holds one row for each member that equality must notice, named after that member. When a member
// is added to the record, it needs a row here, or leaving it out of operator== would go
// undetected.
void TestServerSite::equalityCoversEveryMember_data()
{
    QTest::addColumn<MemberChange>("change");

    // Taking a MemberChange converts each lambda to the type of the column. A lambda streamed in
    // directly would have its own type, which the column does not accept.
    const auto row
        = [](const char *member, const MemberChange &change) { QTest::newRow(member) << change; };
    row("configDir", [](SiteMembers &m, Settings &) { m.configDir = QDir("/nonexistent/other"); });
    row("countryCode", [](SiteMembers &m, Settings &) { m.countryCode = "DEU"; });
    row("city", [](SiteMembers &m, Settings &) { m.city = "Austin"; });
    row("serverManaged", [](SiteMembers &m, Settings &) { m.serverManaged = false; });
    row("udpConfigFile", [](SiteMembers &m, Settings &) { m.udpConfigFile += ".off"; });
    row("tcpConfigFile", [](SiteMembers &m, Settings &) { m.tcpConfigFile += ".off"; });
    row("stealth", [](SiteMembers &m, Settings &) { m.stealth = true; });
    row("bitTorrent", [](SiteMembers &m, Settings &) { m.bitTorrent = true; });
    // Changes the port of the second option from 443 to 80 and keeps the length of the list, so
    // the comparison has to look into the elements. The base must hold at least two options for
    // the index to be valid.
    row("cipherOptions",
        [](SiteMembers &m, Settings &) { m.cipherOptions[1] = option("TCP", 80); });
    row("shadowSocksConfigs", [](SiteMembers &m, Settings &) {
        m.shadowSocksConfigs[0] = ShadowSocksConfig("m", 1, 2, "x");
    });
    // Pinned IP, its enabled flag and the favourite mark come from the settings rather than from
    // SiteMembers. These rows therefore change the settings, and the difference shows only once
    // loadSiteSettings() has run.
    row("pinnedIp",
        [](SiteMembers &, Settings &s) { s.setPinnedIp(dallasId, QHostAddress("::1")); });
    row("pinnedIpEnabled",
        [](SiteMembers &, Settings &s) { s.setPinnedIpEnabled(dallasId, true); });
    row("dedicatedIp", [](SiteMembers &m, Settings &) { m.dedicatedIp = "203.0.113.50"; });
    row("geoLocation", [](SiteMembers &m, Settings &) { m.geoLocation.setCoordinates(1.5, 2.5); });
    row("proxySetting", [](SiteMembers &m, Settings &) { m.proxySetting = ProxySettings::CUSTOM; });
    row("listedForOpenVpn", [](SiteMembers &m, Settings &) { m.listedForOpenVpn = false; });
    row("listedForOpenConnect", [](SiteMembers &m, Settings &) { m.listedForOpenConnect = true; });
    row("listedForWireGuard", [](SiteMembers &m, Settings &) { m.listedForWireGuard = true; });
    row("dedicatedOpenVpnProtocol",
        [](SiteMembers &m, Settings &) { m.dedicatedOpenVpnProtocol = "TCP"; });
    row("dedicatedOpenVpnPort", [](SiteMembers &m, Settings &) { m.dedicatedOpenVpnPort = 443; });
    row("dedicatedWireGuardSupported",
        [](SiteMembers &m, Settings &) { m.dedicatedWireGuardSupported = true; });
    row("wireGuardPort", [](SiteMembers &m, Settings &) { m.wireGuardPort = 51820; });
    row("dedicatedOpenConnectSupported",
        [](SiteMembers &m, Settings &) { m.dedicatedOpenConnectSupported = false; });
    row("openConnectPort", [](SiteMembers &m, Settings &) { m.openConnectPort = 443; });
    // Holds the same protocols as the base, { 0, 1 }, in reverse order, so order counts as a
    // difference.
    row("dedicatedOpenConnectProtocols", [](SiteMembers &m, Settings &) {
        m.dedicatedOpenConnectProtocols = { 1, 0 };
    });
    row("dedicatedOpenVpnSupported",
        [](SiteMembers &m, Settings &) { m.dedicatedOpenVpnSupported = false; });
    row("wireGuardKeyData", [](SiteMembers &m, Settings &) { m.wireGuardKeyData = "key"; });
    row("dedicatedWsTunnelSupported",
        [](SiteMembers &m, Settings &) { m.dedicatedWsTunnelSupported = false; });
    row("favorite", [](SiteMembers &, Settings &s) { s.addFavorite(dallasId); });
}

// Builds a base record, applies one change to the same members and settings, and builds again. The
// base has to be built and loaded before the change, because both records draw on the same two
// objects.
void TestServerSite::equalityCoversEveryMember()
{
    QFETCH(MemberChange, change);

    Settings settings;
    SiteMembers members;
    members.configDir = configDir();
    // The lists must be filled before change() runs, since two rows overwrite an element by index.
    members.cipherOptions = { option("UDP", 1194), option("TCP", 443) };
    members.shadowSocksConfigs = { ShadowSocksConfig("aes-256-gcm", 8388, 300, "secret") };
    members.dedicatedOpenConnectProtocols = { 0, 1 };
    // Enabled reads true only with an address, so the base has one, not enabled.
    settings.setPinnedIp(dallasId, QHostAddress("198.51.100.7"));
    KelvoranServerSite base = members.site();
    base.loadSiteSettings(settings);
    // Without this check an operator== that returned false for everything would pass all rows.
    QVERIFY(base == KelvoranServerSite(base));

    change(members, settings);
    KelvoranServerSite changed = members.site();
    changed.loadSiteSettings(settings);
    QVERIFY(!(changed == base));
    // Checked separately from ==, so that the two operators cannot drift apart.
    QVERIFY(changed != base);
}

// A catalogue site is identified by country and city, a dedicated or custom one by country and
// address. The comment "office" therefore does not appear in the second id.
void TestServerSite::siteIds_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<QString>("id");

    SiteMembers catalogue;
    QTest::newRow("catalogue site") << catalogue.site() << "USA-Dallas";
    QTest::newRow("account dedicated IP") << makeServerDedicatedIpSite(
        "__A", "office", "203.0.113.50", configDir(), "", 0, false, 0, false, 0, true, QByteArray())
                                          << "__A-203.0.113.50";
    // An empty comment does no harm to the id, and an IPv6 address goes in without brackets.
    QTest::newRow("port-forward IP") << makeServerDedicatedIpSite(
        "__B", "", "2001:db8::5", configDir(), "", 0, false, 0, false, 0, true, QByteArray())
                                     << "__B-2001:db8::5";
    QTest::newRow("custom WireGuard")
        << ::buildCustomWireGuardSite("DEU", "home", false, "vpn.example.org", 51820, "conf")
        << "DEU-vpn.example.org";
    // Country and city are both empty, so only the separator is left. findServerSite() relies on
    // this id to show that nothing was found.
    QTest::newRow("no site") << KelvoranServerSite() << "-";
}

void TestServerSite::siteIds()
{
    QFETCH(KelvoranServerSite, site);
    QFETCH(QString, id);
    QCOMPARE(site.serverSiteId(), id);
}

void TestServerSite::defaultRecordReadsOpenConnectDefaultPort()
{
    const KelvoranServerSite site;
    // The expected port belongs to the configuration directory in use, not to the record type:
    // with the fixture it is 4443, with the empty directory below it is 22.
    QCOMPARE(site.openConnectPort(), 4443);
    QCOMPARE(site.wireGuardPort(), 9443);
    QVERIFY(!site.isDedicatedIp());

    {
        // Creating a ConfigDirectory redirects the settings to it, so a record constructed inside
        // this block reads its defaults from an empty directory.
        ConfigDirectory empty;
        QCOMPARE(KelvoranServerSite().openConnectPort(), 22);
    }
    // Points the settings back at the shared directory. Without this the tests that follow would
    // look for their configuration in the temporary one.
    ConfigDirectory::pointSettingsAt(m_directory->path());
}

void TestServerSite::openVpnProtocolsFollowConfigFiles_data()
{
    QTest::addColumn<QString>("udpFile");
    QTest::addColumn<QString>("tcpFile");
    QTest::addColumn<QList<int>>("protocols");

    QTest::newRow("both files") << "usa-dallas-udp.ovpn"
                                << "usa-dallas-tcp.ovpn" << QList<int> { 0, 1 };
    QTest::newRow("TCP switched off") << "usa-dallas-udp.ovpn"
                                      << "usa-dallas-tcp.ovpn.off" << QList<int> { 0 };
    QTest::newRow("both switched off") << "openvpn-udp.conf.off"
                                       << "openvpn-tcp.conf.off" << QList<int>();
    // The ".off" name wins although the file it names without the suffix exists.
    QTest::newRow("dedicated UDP off") << "dedicated-udp.conf.off"
                                       << "dedicated-tcp.conf" << QList<int> { 1 };
    // One protocol with no usable file does not affect the other: TCP remains available here and
    // in the next row.
    QTest::newRow("missing UDP file") << "usa-austin-udp.ovpn"
                                      << "usa-dallas-tcp.ovpn" << QList<int> { 1 };
    QTest::newRow("directory, not a file") << "keys"
                                           << "usa-dallas-tcp.ovpn" << QList<int> { 1 };
}

// Checks that three ways of asking agree: the protocol list, hasConfigFile() for each protocol,
// and isOpenVpnSupported(), which holds as soon as one protocol has a file.
void TestServerSite::openVpnProtocolsFollowConfigFiles()
{
    QFETCH(QString, udpFile);
    QFETCH(QString, tcpFile);
    QFETCH(QList<int>, protocols);

    SiteMembers members;
    members.configDir = configDir();
    members.udpConfigFile = udpFile;
    members.tcpConfigFile = tcpFile;
    const KelvoranServerSite site = members.site();
    QCOMPARE(site.openVpnProtocols(), protocols);
    QCOMPARE(site.hasConfigFile(0), protocols.contains(0));
    QCOMPARE(site.hasConfigFile(1), protocols.contains(1));
    QCOMPARE(site.isOpenVpnSupported(), !protocols.isEmpty());
}

void TestServerSite::unknownProtocolUsesUdpFile()
{
    SiteMembers members;
    members.configDir = configDir();
    const KelvoranServerSite site = members.site();

    LogCapture log;
    // Protocol 2 is neither UDP nor TCP. Of the calls to configFile() in this test only this one
    // may write the message, so the log must contain exactly one line.
    QCOMPARE(site.configFile(2), site.configFile(0));
    QCOMPARE(site.configFile(0).fileName(), "usa-dallas-udp.ovpn");
    QCOMPARE(log.lines(QtDebugMsg),
        QStringList({ "Error: unknown Protocol -> switch back to default value UDP" }));
}

void TestServerSite::configFileNamesMustBePlainNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    // With the directory's own name a path can leave the directory and return to the same file.
    // The row thus names a file that exists and must still be refused.
    const QString directoryName = QFileInfo(m_directory->path()).fileName();
    QTest::newRow("plain name") << "usa-dallas-udp.ovpn" << true;
    QTest::newRow("name with dots") << "usa..dallas.ovpn" << true;
    // Each of these names an existing file, which OpenVPN would read as root.
    QTest::newRow("back into the directory")
        << "../" + directoryName + "/usa-dallas-udp.ovpn" << false;
    QTest::newRow("absolute path") << m_directory->filePath("usa-dallas-udp.ovpn") << false;
    QTest::newRow("subdirectory") << "keys/inner.ovpn" << false;
    QTest::newRow("parent") << ".." << false;
}

void TestServerSite::configFileNamesMustBePlainNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    SiteMembers members;
    members.configDir = configDir();
    members.udpConfigFile = name;
    // Capturing starts before the record is built, so a warning given while the name is taken over
    // is counted too.
    LogCapture log;
    const KelvoranServerSite site = members.site();

    // A refused name is replaced by an empty one, so later calls have no path left to open.
    QCOMPARE(site.udpConfigFile(), accepted ? name : QString());
    QCOMPARE(site.hasConfigFile(0), accepted);
    // Every accepted file in the table has a remote line, so an empty host list means that the
    // file was not read.
    QCOMPARE(site.openVpnRemoteHosts(0).isEmpty(), !accepted);
    const QStringList warnings = accepted
        ? QStringList()
        : QStringList { "Skipping OpenVPN configuration file name "
                        "that is not a plain file name: \""
              + name + '"' };
    // The complete list is compared: a refused name must give one warning with the name in quotes,
    // however often the file is asked for afterwards, and an accepted name none.
    QCOMPARE(log.lines(QtWarningMsg), warnings);
}

void TestServerSite::optionKeyFilesMustBePlainNames_data()
{
    QTest::addColumn<QString>("tlsCrypt");
    QTest::addColumn<QString>("tlsKey");
    QTest::addColumn<bool>("kept");

    // An empty name means that the option uses no key file, which is allowed. Both columns are
    // checked independently, so one bad name is enough to lose the option.
    QTest::newRow("no key files") << ""
                                  << "" << true;
    QTest::newRow("plain tls-crypt") << "ta-crypt.key"
                                     << "" << true;
    QTest::newRow("plain tls-auth") << ""
                                    << "ta.key" << true;
    QTest::newRow("tls-crypt outside") << "../../root/ta.key"
                                       << "" << false;
    QTest::newRow("tls-auth absolute") << ""
                                       << "/etc/shadow" << false;
    QTest::newRow("tls-auth in subdirectory") << ""
                                              << "keys/ta.key" << false;
}

void TestServerSite::optionKeyFilesMustBePlainNames()
{
    QFETCH(QString, tlsCrypt);
    QFETCH(QString, tlsKey);
    QFETCH(bool, kept);

    SiteMembers members;
    members.configDir = configDir();
    const OpenVpnConfigCipher checked = option("UDP", 1194, tlsCrypt, tlsKey);
    const OpenVpnConfigCipher other = option("TCP", 443);
    members.cipherOptions = { checked, other };
    LogCapture log;
    const KelvoranServerSite site = members.site();

    // The offending option is dropped as a whole instead of being kept without its key file, and
    // the options next to it stay.
    const QList<OpenVpnConfigCipher> expected = kept ? QList<OpenVpnConfigCipher> { checked, other }
                                                     : QList<OpenVpnConfigCipher> { other };
    QCOMPARE(site.cipherOptions(), expected);
    QCOMPARE(log.lines(QtWarningMsg).size(), kept ? 0 : 1);
    // first() needs a non-empty list, so the text is checked only in the rows that expect a
    // warning.
    if (!kept)
        QVERIFY(
            log.lines(QtWarningMsg)
                .first()
                .startsWith("Skipping OpenVPN option whose key file is not a plain file name:"));
}

void TestServerSite::dedicatedIpDescription_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<QString>("description");

    // OpenConnect is not offered, so its part is left out although port 443 was passed. OpenVPN is
    // offered without a fixed port and appears as 0, and the empty protocol as "Any".
    QTest::newRow("example") << makeUserDedicatedIpSite("__A", "office", "203.0.113.50",
        configDir(), "", 0, true, 1443, false, 443, true, QByteArray())
                             << "office (203.0.113.50 / Protocol: Any / OpenVpn Port: 0 / "
                                "WireGuard Port: 1443)";
    QTest::newRow("everything offered")
        << makeUserDedicatedIpSite("__A", "home", "203.0.113.9", configDir(), "tcp", 443, true,
               51820, true, 8443, true, QByteArray())
        << "home (203.0.113.9 / Protocol: TCP / OpenVpn Port: 443 / OpenConnect Port: 8443 / "
           "WireGuard Port: 51820)";
    // Shows the port that replaced -1 when the site was made, not the number passed in.
    QTest::newRow("OpenConnect on the default port")
        << makeUserDedicatedIpSite("__A", "lab", "lab.example.org", configDir(), "UDP", 1194, false,
               0, true, -1, true, QByteArray())
        << "lab (lab.example.org / Protocol: UDP / OpenVpn Port: 1194 / OpenConnect Port: 4443)";
    // With no service offered, a single "-" takes the place of the port list.
    QTest::newRow("nothing offered") << makeUserDedicatedIpSite(
        "__A", "spare", "203.0.113.60", configDir(), "", 0, false, 0, false, 0, false, QByteArray())
                                     << "spare (203.0.113.60 / Protocol: Any / -)";
}

void TestServerSite::dedicatedIpDescription()
{
    QFETCH(KelvoranServerSite, site);
    QFETCH(QString, description);
    QCOMPARE(::dedicatedIpDescription(site), description);
}

void TestServerSite::dedicatedIpDescriptionRejectsPortOutOfRange_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("message");

    QTest::newRow("above 65535") << 65536 << "Wrong port detected: 65536";
    // The port is reported as an unsigned 32-bit number, so -1 appears as 4294967295, which is
    // 2^32 - 1.
    QTest::newRow("negative") << -1 << "Wrong port detected: 4294967295";
}

void TestServerSite::dedicatedIpDescriptionRejectsPortOutOfRange()
{
    QFETCH(int, port);
    QFETCH(QString, message);

    // Built outside the try block: making the record accepts such a port, and the exception has to
    // come from describing it.
    const KelvoranServerSite site = makeUserDedicatedIpSite("__A", "office", "203.0.113.50",
        configDir(), "", port, true, 0, false, 0, true, QByteArray());
    try {
        ::dedicatedIpDescription(site);
        QFAIL("no exception");
    } catch (const ServerSitePortFilterException &error) {
        QCOMPARE(error.message(), message);
    }
}

void TestServerSite::findServerSite()
{
    // A search without a match returns a default record rather than failing, so callers recognise
    // it by the id "-".
    QCOMPARE(::findServerSite({}, dallasId).serverSiteId(), "-");
    QVERIFY(!containsServerSite({}, dallasId));

    SiteMembers first;
    first.stealth = true;
    // Two records share the Dallas id and differ in the stealth flag, which reveals which of them
    // a search returned.
    QList<KelvoranServerSite> sites { siteWithId("DEU", "Berlin"), first.site(),
        siteWithId("USA", "Dallas") };
    QVERIFY(::findServerSite(sites, dallasId) == first.site());
    QVERIFY(containsServerSite(sites, dallasId));
    // Ids compare exactly.
    QVERIFY(!containsServerSite(sites, "usa-dallas"));
    QCOMPARE(::findServerSite(sites, "usa-dallas").serverSiteId(), "-");

    // Returns a reference into the list, so the flag is set on the stored record. Only the first
    // match changes; the duplicate at index 2 stays as it was.
    serverSiteById(sites, dallasId).setListedForWireGuard();
    QVERIFY(sites.at(1).isListedForWireGuard());
    QVERIFY(!sites.at(2).isListedForWireGuard());
    try {
        // Unlike findServerSite(), this lookup throws for an unknown id, as it has no list element
        // to refer to.
        serverSiteById(sites, "FRA-Paris");
        QFAIL("no exception");
    } catch (const std::invalid_argument &error) {
        QCOMPARE(QString::fromUtf8(error.what()), "No ServerSite with the id: FRA-Paris");
    }
}

void TestServerSite::mergeServerSiteLists()
{
    SiteMembers dallas;
    dallas.configDir = configDir();
    dallas.cipherOptions = { option("UDP", 1194) };
    const KelvoranServerSite openVpnDallas = dallas.site();
    const KelvoranServerSite openVpnBerlin = siteWithId("DEU", "Berlin");

    BackendSettings settings;
    const auto openConnect = [&](const char *country, const char *city) {
        return ::buildOpenConnectSite(country, city, configDir(), settings);
    };
    const auto wireGuard = [&](const char *country, const char *city) {
        return ::buildWireGuardSite(country, city, configDir(), settings);
    };
    // The arguments are the OpenVPN, OpenConnect and WireGuard lists, in that order. Eight records
    // go in and five come out: Dallas is in all three lists and Chicago in two.
    const QList<KelvoranServerSite> merged
        = ::mergeServerSiteLists({ openVpnDallas, openVpnBerlin },
            { openConnect("USA", "Chicago"), openConnect("USA", "Dallas"),
                openConnect("FRA", "Paris") },
            { wireGuard("USA", "Miami"), wireGuard("USA", "Dallas"), wireGuard("USA", "Chicago") });

    QStringList ids;
    for (const KelvoranServerSite &site : merged)
        ids.append(site.serverSiteId());
    // Sites keep the order of the first list, followed by new ids from the second and then from
    // the third. This check must come before the ones by index, which depend on the order and on
    // there being five entries.
    QCOMPARE(
        ids, QStringList({ "USA-Dallas", "DEU-Berlin", "USA-Chicago", "FRA-Paris", "USA-Miami" }));

    // Dallas keeps the record of configs2.csv and only gains the two flags.
    SiteMembers dallasInAllLists = dallas;
    dallasInAllLists.listedForOpenConnect = true;
    dallasInAllLists.listedForWireGuard = true;
    compareSites(merged.at(0), dallasInAllLists.site());
    // Berlin is in the first list only, so it must come through unchanged.
    QVERIFY(merged.at(1) == openVpnBerlin);
    // Chicago comes from the OpenConnect list and is marked for WireGuard.
    KelvoranServerSite chicago = openConnect("USA", "Chicago");
    chicago.setListedForWireGuard();
    compareSites(merged.at(2), chicago);
    compareSites(merged.at(3), openConnect("FRA", "Paris"));
    compareSites(merged.at(4), wireGuard("USA", "Miami"));
}

// Duplicates inside the OpenVPN list are both kept, which gives two records. The matching
// OpenConnect and WireGuard entries add no record of their own; their flags go to the first
// duplicate alone.
void TestServerSite::mergeMarksFirstOfDuplicateIds()
{
    SiteMembers first;
    first.stealth = true;
    const SiteMembers second;
    const QList<KelvoranServerSite> merged = ::mergeServerSiteLists({ first.site(), second.site() },
        { siteWithId("USA", "Dallas") }, { siteWithId("USA", "Dallas") });

    QCOMPARE(merged.size(), 2);
    QVERIFY(merged.at(0).isStealth());
    QVERIFY(merged.at(0).isListedForOpenConnect());
    QVERIFY(merged.at(0).isListedForWireGuard());
    QVERIFY(merged.at(1) == second.site());
}

// The .moc include below has to follow the class, because a Q_OBJECT class defined in a .cpp file
// needs its generated code compiled in the same unit.
KELVORAN_TEST_MAIN(TestServerSite)
#include "tst_site.moc"
