/*
 * Checks how the site catalogue is assembled from the provider's lists and the stored settings,
 * and how single CSV lines, flags and coordinates are parsed. A catalogue test fills a
 * ConfigDirectory and often the settings, calls loadServerSites() and flattens the result into
 * text lines or JSON, so that one comparison covers content and order. The settings are the state
 * shared between helpers, tests and the catalogue; they live in a temporary home that is replaced
 * around each test, and they must be written before the load that should see them. Log output is
 * part of the expected result in many tests, so a LogCapture is set up before the call it watches.
 */
#include "ConfigDirectory.h"
#include "GeneratedCatalogue.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "model/CountryCode.h"
#include "model/ServerSiteDetails.h"
#include "model/WireGuardConfig.h"
#include "serverlist/CsvServerSiteRow.h"
#include "serverlist/DedicatedIp.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <optional>

using kelvoran::test::LogCapture;

namespace {

const QString bundle = QStringLiteral("catalogue-bundle");

// leaveOut holds bare file names. A test uses it to leave a list missing, or to keep a version it
// has already written from being replaced by the bundle's.
void addBundle(ConfigDirectory &directory, const QStringList &leaveOut = {})
{
    // Without the Subdirectories flag the iterator stays in the bundle's top level.
    QDirIterator files(ConfigDirectory::fixturePath(bundle), QDir::Files);
    while (files.hasNext()) {
        const QString name = QFileInfo(files.next()).fileName();
        if (!leaveOut.contains(name))
            directory.addFixture(bundle + '/' + name, name);
    }
}

// The account service's dedicated-IP entries, stored as the settings hold them.
void storeDedicatedIps(BackendSettings &settings, const QList<QByteArray> &entries)
{
    // Entries take the route of real ones, from JSON through parseDedicatedIp() to a site.
    // Malformed JSON is not reported here: fromJson() then gives a null document, whose object is
    // empty.
    QList<KelvoranServerSite> dedicated;
    for (const QByteArray &entry : entries)
        dedicated.append(dedicatedIpToServerSiteWithLabel(
            parseDedicatedIp(QJsonDocument::fromJson(entry).object())));
    setDedicatedIps(settings, dedicated);
}

QString typicalWireGuardConfig()
{
    // qFatal() stops the whole run. QVERIFY cannot be used in this function, because on failure it
    // returns without a value.
    QFile typical(ConfigDirectory::fixturePath(QStringLiteral("wireguard-typical.conf")));
    if (!typical.open(QIODevice::ReadOnly))
        qFatal("cannot read the WireGuard fixture");
    return QString::fromUtf8(typical.readAll());
}

// What the account service and the user left in the settings: two dedicated
// IPs and a personal WireGuard server whose id is that of a catalogue site.
void storeUserSites()
{
    BackendSettings settings;
    storeDedicatedIps(settings,
        { R"({"Dedicated": "203.0.113.50", "server": "dallas-7.example", "type": "dedicated",
              "tunnel-type": "OpenVPN WireGuard"})",
            R"({"Dedicated": "203.0.113.90", "server": "192.0.2.1", "type": "portforward",
              "tunnel-type": "OpenVPN"})" });
    // The endpoint host becomes the site's city, so country USA and host Dallas give the id
    // USA-Dallas, the same as a catalogue site's.
    const QString text = typicalWireGuardConfig().replace(
        QLatin1String("vpn.example.net"), QLatin1String("Dallas"));
    settings.setWireGuardCustomConfigs({ WireGuardConfig("USA", "home", text) });
}

// The account service's entries, a personal WireGuard server, the marks the
// user set on catalogue sites (two of them damaged) and an unknown proxy
// choice: every per-site and per-load setting the catalogue reads.
void storeEverySiteSetting()
{
    BackendSettings settings;
    storeDedicatedIps(settings,
        { R"({"Dedicated": "198.51.100.5", "server": "dallas-7.example", "type": "dedicated",
              "tunnel-type": "OpenVPN WireGuard"})",
            R"({"Dedicated": "198.51.100.9", "server": "192.0.2.1", "type": "portforward",
              "tunnel-type": "OpenVPN"})" });
    settings.setWireGuardCustomConfigs(
        { WireGuardConfig("NLD", "home", typicalWireGuardConfig()) });

    // Dallas has a pinned address that is switched on, while Berlin has one without the switch, so
    // the dump covers both states. Sydney is not in the bundle's CSV, so its mark tests a site
    // that comes from another list.
    settings.setPinnedIp("USA-Dallas", QHostAddress("198.51.100.7"));
    settings.setPinnedIpEnabled("USA-Dallas", true);
    settings.addFavorite("USA-Dallas");
    settings.addFavorite("AUS-Sydney");
    settings.setPinnedIp("DEU-Berlin", QHostAddress("203.0.113.4"));

    // The malformed values are written straight into the settings file, since the setters above
    // take an address, a flag or an id. They are words where a flag belongs and a two-element list
    // where a single address belongs.
    QSettings store(settings.fileName(), QSettings::IniFormat);
    store.setValue("server-sites/public/FRA-Paris/pinned-ip-enabled", "maybe");
    store.setValue("server-sites/public/GBR-London/pinned-ip", QStringList { "a", "b" });
    store.setValue("server-sites/public/GBR-London/pinned-ip-enabled", true);
    store.setValue("server-sites/public/JPN-Tokyo/favorite", "often");
    store.setValue("preferences/proxy-settings", "SOMETIMES");
    // Writes the values out to the file before the load that follows.
    store.sync();
}

// Every member of a loaded site and its frontend form, with the configuration
// directory's path replaced so that dumps of different runs compare.
QJsonObject siteDump(const KelvoranServerSite &site, const QString &configDir)
{
    // The order of the options is kept, so a load that merely reorders them differs from the
    // stored dump.
    QJsonArray options;
    for (const OpenVpnConfigCipher &option : site.cipherOptions())
        options.append(QJsonObject { { "valid", option.isValid() }, { "cipher", option.cipher() },
            { "ciphers", QJsonArray::fromStringList(option.ciphers()) },
            { "protocol", option.protocol() }, { "port", option.port() }, { "auth", option.auth() },
            { "tlsCrypt", option.tlsCrypt() }, { "tlsKey", option.tlsKey() },
            { "default", option.isDefault() }, { "scrambleMethod", option.scrambleMethod() },
            { "scrambleMask", option.scrambleMask() }, { "stunnelPort", option.stunnelPort() },
            { "obfuscated", option.isObfuscated() } });
    QJsonArray shadowSocks;
    for (const ShadowSocksConfig &config : site.shadowSocksConfigs(0))
        shadowSocks.append(
            QJsonObject { { "method", config.method() }, { "serverPort", config.serverPort() },
                { "timeout", config.timeout() }, { "password", config.password() } });
    QJsonArray openConnectProtocols;
    for (int protocol : site.dedicatedOpenConnectProtocols())
        openConnectProtocols.append(protocol);
    const GeoLocation location = site.geoLocation();
    // The test directory's path changes from run to run; a fixed placeholder keeps it out of the
    // comparison.
    QString directory = site.configDir().path();
    directory.replace(configDir, QLatin1String("<configDir>"));
    // The key is raw bytes, which JSON text cannot hold as they are, hence Base64. proxySetting is
    // written as the enumerator's number, so renumbering ProxySettings changes the dump even if
    // the behaviour stays the same.
    const QJsonObject members { { "configDir", directory }, { "countryCode", site.countryCode() },
        { "city", site.city() }, { "serverManaged", site.isServerManaged() },
        { "udpConfigFile", site.udpConfigFile() }, { "tcpConfigFile", site.tcpConfigFile() },
        { "bitTorrent", site.isBitTorrent() }, { "stealth", site.isStealth() },
        { "cipherOptions", options }, { "shadowSocksConfigs", shadowSocks },
        { "pinnedIp", site.pinnedIp().toString() }, { "pinnedIpEnabled", site.isPinnedIpEnabled() },
        { "dedicatedIp", site.dedicatedIp() },
        { "geoLocation",
            QJsonArray { location.countryCode(), location.latitude(), location.longitude() } },
        { "proxySetting", static_cast<int>(site.proxySetting()) },
        { "listedForOpenVpn", site.isListedForOpenVpn() },
        { "listedForOpenConnect", site.isListedForOpenConnect() },
        { "listedForWireGuard", site.isListedForWireGuard() },
        { "dedicatedOpenVpnProtocol", site.dedicatedOpenVpnProtocol() },
        { "dedicatedOpenVpnSupported", site.isDedicatedOpenVpnSupported() },
        { "dedicatedOpenVpnPort", site.dedicatedOpenVpnPort() },
        { "dedicatedWireGuardSupported", site.isDedicatedWireGuardSupported() },
        { "wireGuardPort", site.wireGuardPort() },
        { "wireGuardKeyData", QString::fromLatin1(site.wireGuardKeyData().toBase64()) },
        { "dedicatedOpenConnectSupported", site.isDedicatedOpenConnectSupported() },
        { "openConnectPort", site.openConnectPort() },
        { "dedicatedOpenConnectProtocols", openConnectProtocols },
        { "dedicatedWsTunnelSupported", site.isDedicatedWsTunnelSupported() },
        { "favorite", site.isFavorite() } };
    // The two names at the top become the line prefixes in fieldLines().
    return QJsonObject { { "members", members },
        { "details", toServerSiteDetails(site).toJson() } };
}

// The frontend form writes the ShadowSocks ports from a hash set, in an order
// that changes from process to process.
QJsonValue withSortedPorts(const QJsonValue &value, bool ports = false)
{
    // Walks the value recursively and rebuilds it. The ports flag is set just for the value
    // directly under the "shodowsock-ports" key and is not passed on to the elements, so other
    // arrays keep their order and a change of order there still fails the comparison. The key has
    // to be spelled exactly as the frontend form spells it.
    if (value.isArray()) {
        QVariantList elements = value.toArray().toVariantList();
        // Compares as numbers: 53 comes before 443, which a text sort would reverse.
        if (ports)
            std::sort(elements.begin(), elements.end(),
                [](const QVariant &a, const QVariant &b) { return a.toInt() < b.toInt(); });
        QJsonArray array;
        for (const QVariant &element : qAsConst(elements))
            array.append(withSortedPorts(QJsonValue::fromVariant(element)));
        return array;
    }
    // Strings, numbers, booleans and null have nothing to sort and end the recursion.
    if (!value.isObject())
        return value;
    const QJsonObject object = value.toObject();
    QJsonObject sorted;
    for (auto member = object.constBegin(); member != object.constEnd(); ++member)
        sorted.insert(member.key(),
            withSortedPorts(member.value(), member.key() == QLatin1String("shodowsock-ports")));
    return sorted;
}

// One line per field, "members.city: ..." and "details.Ports: ...", so that a
// comparison names the field that differs.
QStringList fieldLines(const QJsonObject &dump)
{
    QStringList lines;
    // keys() is sorted, so the "details" lines come before the "members" lines whatever the order
    // of insertion.
    for (const QString &part : dump.keys()) {
        const QJsonObject fields = dump.value(part).toObject();
        // QJsonDocument can be built from an array or an object but not from a bare value, so the
        // field is wrapped in a one-element array. A city therefore reads members.city:
        // ["Dallas"].
        for (auto field = fields.constBegin(); field != fields.constEnd(); ++field)
            lines.append(part + '.' + field.key() + ": "
                + QString::fromUtf8(QJsonDocument(QJsonArray { withSortedPorts(field.value()) })
                                        .toJson(QJsonDocument::Compact)));
    }
    return lines;
}

QString describe(const GeoLocation &location)
{
    // The default number format drops trailing zeros, so 33 and -97 read "33,-97", and a site
    // without coordinates reads "0,0".
    return QStringLiteral("%1,%2").arg(location.latitude()).arg(location.longitude());
}

QString countryLocation(const char *countryCode)
{
    // The expected position comes from the country table instead of being written out here. The
    // result is dereferenced unchecked, so the code must be one that lookup() finds.
    return describe(CountryCode::lookup(QLatin1String(countryCode))->geoLocation());
}

// field picks a number from an element: options with ports 1194 and 443 give "1194 443". An empty
// list gives "-", so that its column stays visible in the line.
template<typename List, typename Field> QString joined(const List &list, Field field)
{
    QStringList texts;
    for (const auto &element : list)
        texts.append(QString::number(field(element)));
    return texts.isEmpty() ? QStringLiteral("-") : texts.join(' ');
}

// What the catalogue took from the lists for one site, on one line.
QString describe(const KelvoranServerSite &site)
{
    // Chained arg() calls fill the lowest-numbered place marks still left, so the calls must
    // follow the order of the text. The last column has a digit each for OpenVPN, OpenConnect and
    // WireGuard: "listed 101" is a site listed for OpenVPN and WireGuard but not for OpenConnect.
    // Changing this format means changing listedOnly() and the expected lines in the tests.
    return QStringLiteral("%1 files %2 %3 stealth %4 bt %5 at %6 options %7 ss %8 listed %9")
        .arg(site.serverSiteId(), site.udpConfigFile(), site.tcpConfigFile())
        .arg(site.isStealth())
        .arg(site.isBitTorrent())
        .arg(describe(site.geoLocation()),
            joined(site.cipherOptions(), [](const OpenVpnConfigCipher &o) { return o.port(); }),
            joined(site.shadowSocksConfigs(0),
                [](const ShadowSocksConfig &c) { return c.serverPort(); }),
            QStringLiteral("%1%2%3")
                .arg(site.isListedForOpenVpn())
                .arg(site.isListedForOpenConnect())
                .arg(site.isListedForWireGuard()));
}

// Keeps the order of the sites, so comparing the result checks the catalogue order too.
QStringList describe(const QList<KelvoranServerSite> &sites)
{
    QStringList lines;
    for (const KelvoranServerSite &site : sites)
        lines.append(describe(site));
    return lines;
}

QStringList ids(const QList<KelvoranServerSite> &sites)
{
    QStringList result;
    for (const KelvoranServerSite &site : sites)
        result.append(site.serverSiteId());
    return result;
}

// The expected describe() line of a site that has no CSV row and comes from the OpenConnect or
// WireGuard list alone: fixed file names, both flags off, the country's own position, and neither
// cipher options nor ShadowSocks ports. listed uses the same three digits, so "011" means
// OpenConnect and WireGuard.
QString listedOnly(const char *id, const char *countryCode, const char *listed)
{
    return QStringLiteral("%1 files openvpn-udp.conf.off openvpn-tcp.conf.off stealth 0 bt 0 at %2 "
                          "options - ss - listed %3")
        .arg(QLatin1String(id), countryLocation(countryCode), QLatin1String(listed));
}

} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs init() and cleanup() around
// every data row, so rows do not see each other's settings either.
class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    // Each test its own settings file, so stored sites do not carry over.
    void init() { m_home.reset(new kelvoran::test::TemporaryHome); }
    // Also runs after a failed test. Emptying the pointer here destroys the old home before init()
    // makes the next one; reset() alone would construct the new home first and destroy the old one
    // afterwards.
    void cleanup() { m_home.reset(); }

    void csvRows_data();
    void csvRows();
    void csvFlags_data();
    void csvFlags();
    void csvLocations_data();
    void csvLocations();
    void bundleInCatalogueOrder();
    void everyRequestReadsTheFilesAgain();
    void rejectedDefaultLoggedOncePerLoad();
    void noConfigDirGivesNoSites();
    void missingCsvKeepsTheOtherLists();
    void hostNames();
    void sameSitesAsStoredDump_data();
    void sameSitesAsStoredDump();

private:
    QScopedPointer<kelvoran::test::TemporaryHome> m_home;
};

void TestCatalogue::csvRows_data()
{
    QTest::addColumn<QByteArray>("line");
    // Empty for a line that gives no row.
    QTest::addColumn<QString>("expected");
    // True for a line with fewer than six fields, which must be logged. A header gives no row
    // either but has to stay silent, so an empty expected text alone cannot tell the two apart.
    QTest::addColumn<bool>("reportedShort");

    QTest::newRow("nine fields") << QByteArray("USA;Dallas;u.ovpn;t.ovpn;yes;YES;32.78;-96.8;yes\n")
                                 << "USA Dallas u.ovpn t.ovpn stealth 1 bt 1 at 32.78,-96.8 ss 1"
                                 << false;
    QTest::newRow("eight fields have no ShadowSocks")
        << QByteArray("USA;Dallas;u.ovpn;t.ovpn;no;no;32.78;-96.8")
        << "USA Dallas u.ovpn t.ovpn stealth 0 bt 0 at 32.78,-96.8 ss 0" << false;
    // A latitude without a longitude is not used, and nothing is logged about it.
    QTest::newRow("seven fields have no location")
        << QByteArray("USA;Dallas;u.ovpn;t.ovpn;no;no;32.78")
        << "USA Dallas u.ovpn t.ovpn stealth 0 bt 0 at 0,0 ss 0" << false;
    // Six fields are the minimum, and empty flags count as no.
    QTest::newRow("six fields make a site")
        << QByteArray("USA;Dallas;u.ovpn;t.ovpn;;")
        << "USA Dallas u.ovpn t.ovpn stealth 0 bt 0 at 0,0 ss 0" << false;
    // The tenth field is "yes", but ShadowSocks stays off because the ninth says "no".
    QTest::newRow("fields past the ninth are ignored")
        << QByteArray("USA;Dallas;u.ovpn;t.ovpn;no;no;1.5;2.5;no;yes;junk")
        << "USA Dallas u.ovpn t.ovpn stealth 0 bt 0 at 1.5,2.5 ss 0" << false;
    // Trimming the whole line removes the CR, so the last field is "yes" and not "yes" with a CR,
    // which would count as no. The blanks around Dallas are inside the line and stay, hence the
    // double blanks in the expected text.
    QTest::newRow("line trimmed, CR included, fields not")
        << QByteArray(" \tUSA; Dallas ;u.ovpn;t.ovpn;no;no;1.5;2.5;yes\r\n")
        << "USA  Dallas  u.ovpn t.ovpn stealth 0 bt 0 at 1.5,2.5 ss 1" << false;
    // The length is given because the bytes contain NULs, at which the constructor would otherwise
    // stop. All 39 bytes reach the parser, which still splits at the semicolons after a NUL;
    // "yes", NUL, "no" is cut to "yes" and turns stealth on.
    QTest::newRow("field cut at NUL")
        << QByteArray("AUS;Sydney\0tail;u.ovpn;t.ovpn;yes\0no;no", 39)
        << "AUS Sydney u.ovpn t.ovpn stealth 1 bt 0 at 0,0 ss 0" << false;
    QTest::newRow("UTF-8 city") << QByteArray("BRA;S\xc3\xa3o Paulo;u.ovpn;t.ovpn;no;no")
                                << QString::fromUtf8("BRA S\xc3\xa3o Paulo u.ovpn t.ovpn stealth 0 "
                                                     "bt 0 at 0,0 ss 0")
                                << false;
    QTest::newRow("header") << QByteArray(
        "Country;City;TCP;UDP;STEALTH;BITTORRENT;LATITUDE;LONGITUDE;SHADOWSOCKS\r\n")
                            << QString() << false;
    // The header is recognised after trimming and regardless of case.
    QTest::newRow("lower-case header after blanks")
        << QByteArray("  country;city;u;t;s;b") << QString() << false;
    QTest::newRow("five fields") << QByteArray("ITA;Rome;u.ovpn;t.ovpn;yes") << QString() << true;
    QTest::newRow("one field") << QByteArray("ITA") << QString() << true;
    // Only the line ending is there, so after trimming nothing is left, and the line is reported
    // as short.
    QTest::newRow("empty line") << QByteArray("\r\n") << QString() << true;
}

void TestCatalogue::csvRows()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QFETCH(bool, reportedShort);

    // Has to exist before parse() runs, or the message about a short line would be missed.
    LogCapture log;
    const std::optional<CsvServerSiteRow> row = CsvServerSiteRow::parse(line, 12);
    // Settles whether there should be a row at all, so the block below can simply be skipped when
    // there is none.
    QCOMPARE(row.has_value(), !expected.isEmpty());
    if (row) {
        QCOMPARE(
            QStringLiteral("%1 %2 %3 %4 stealth %5 bt %6 at %7 ss %8")
                .arg(row->countryCode(), row->city(), row->udpConfigFile(), row->tcpConfigFile())
                .arg(row->isStealth())
                .arg(row->isBitTorrent())
                .arg(describe(row->geoLocation()))
                .arg(row->hasShadowSocks()),
            expected);
    }
    const QStringList debugLines = log.lines(QtDebugMsg);
    QCOMPARE(debugLines.size(), reportedShort ? 1 : 0);
    if (reportedShort)
        QVERIFY2(
            debugLines.first().contains(QLatin1String("line 12 ")), qPrintable(debugLines.first()));
}

void TestCatalogue::csvFlags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("flag");

    for (const char *yes : { "YES", "Yes", "yes", "TRUE", "True", "true" })
        QTest::newRow(yes) << QString::fromLatin1(yes) << true;
    // The near misses show that blanks are not trimmed and that abbreviations and 1 do not count
    // as yes. The empty text needs a row name of its own.
    for (const char *no : { "NO", "1", "Y", "", " YES", "YES ", "yess", "T" })
        QTest::newRow(*no ? no : "empty") << QString::fromLatin1(no) << false;
}

void TestCatalogue::csvFlags()
{
    QFETCH(QString, text);
    QFETCH(bool, flag);

    QCOMPARE(parseCsvFlag(text), flag);
}

void TestCatalogue::csvLocations_data()
{
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<QString>("expected");
    // The messages in the order they must appear, compared in full with their quotes and double
    // blank; an empty list means that nothing may be logged.
    QTest::addColumn<QStringList>("logLines");

    QTest::newRow("numbers") << "-33.86"
                             << "151.2"
                             << "-33.86,151.2" << QStringList();
    QTest::newRow("decimal comma is no number")
        << "52,52"
        << "13.4"
        << "0,0" << QStringList { R"(Invalid value for latitude:  "52,52")" };
    QTest::newRow("bad latitude") << "abc"
                                  << "-0.12"
                                  << "0,0"
                                  << QStringList { R"(Invalid value for latitude:  "abc")" };
    // A position is taken whole or not at all: 51.5 is valid, yet the result is 0,0.
    QTest::newRow("bad longitude discards the latitude")
        << "51.5"
        << ""
        << "0,0" << QStringList { R"(Invalid value for longitude:  "")" };
    // The longitude is still checked after the latitude has failed, so both are reported.
    QTest::newRow("both bad, latitude first")
        << "x"
        << "y"
        << "0,0"
        << QStringList { R"(Invalid value for latitude:  "x")",
               R"(Invalid value for longitude:  "y")" };
    QTest::newRow("not a number is no coordinate")
        << "nan"
        << "inf"
        << "0,0"
        << QStringList { R"(Invalid value for latitude:  "nan")",
               R"(Invalid value for longitude:  "inf")" };
}

void TestCatalogue::csvLocations()
{
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(QString, expected);
    QFETCH(QStringList, logLines);

    LogCapture log;
    QCOMPARE(describe(parseCsvLocation(latitude, longitude)), expected);
    QCOMPARE(log.lines(QtDebugMsg), logLines);
}

void TestCatalogue::bundleInCatalogueOrder()
{
    ConfigDirectory directory;
    addBundle(directory);
    storeUserSites();

    LogCapture log;
    QList<KelvoranServerSite> sites = loadServerSites();

    // The stored sites come ahead of the catalogue: the "dedicated" entry gets the __A- prefix,
    // the "portforward" entry __B-, and the personal server follows.
    QCOMPARE(ids(sites.mid(0, 3)),
        QStringList({ "__A-203.0.113.50", "__B-203.0.113.90", "USA-Dallas" }));
    QCOMPARE(sites.at(0).city(), QStringLiteral("dallas-7.example"));
    QVERIFY(sites.at(0).isDedicatedWireGuardSupported());
    // The personal server keeps its own record; the catalogue's USA-Dallas is
    // still merged only with the provider's lists.
    QCOMPARE(sites.at(2).wireGuardKeyData().isEmpty(), false);
    QVERIFY(!sites.at(2).isListedForOpenVpn());
    // Drops the three stored sites, so that what remains can be compared with the provider's sites
    // alone.
    sites.erase(sites.begin(), sites.begin() + 3);

    // CSV rows come first in file order, then sites that the OpenConnect list adds, then those
    // that only the WireGuard list has. The first Dallas row has its own cipher entry with port 53
    // and is listed 111; rows with the default options show 1194 and 443.
    const QStringList expected {
        "USA-Dallas files usa-dallas-udp.ovpn usa-dallas-tcp.ovpn stealth 1 bt 0 at 32.78,-96.8 "
        "options 53 ss 443 8443 listed 111",
        "DEU-Berlin files deu-berlin-udp.ovpn deu-berlin-tcp.ovpn stealth 1 bt 1 at 52.52,13.4 "
        "options 1194 443 ss - listed 101",
        "FRA-Paris files fra-paris-udp.ovpn fra-paris-tcp.ovpn stealth 0 bt 0 at 48.85,2.35 "
        "options 1194 443 ss 8388 listed 100",
        "GBR-London files gbr-london-udp.ovpn gbr-london-tcp.ovpn stealth 0 bt 0 at 0,0 "
        "options 1194 443 ss - listed 100",
        "JPN-Tokyo files jpn-tokyo-udp.ovpn jpn-tokyo-tcp.ovpn stealth 0 bt 0 at 0,0 "
        "options 1194 443 ss - listed 100",
        // A second row for a city stays a site of its own; only the first is merged.
        "USA-Dallas files usa-dallas-2-udp.ovpn usa-dallas-2-tcp.ovpn stealth 0 bt 0 at 33,-97 "
        "options 53 ss 443 8443 listed 100",
        listedOnly("ARE-Dubai", "ARE", "010"),
        listedOnly("AUS-Sydney", "AUS", "010"),
        listedOnly("USA-Seattle", "USA", "011"),
        listedOnly("NLD-Amsterdam", "NLD", "001"),
        listedOnly("USA-Miami", "USA", "001"),
    };
    QCOMPARE(describe(sites), expected);
    // The catalogue reads openconnect.json's default port once and hands it to
    // every provider site it builds.
    for (const KelvoranServerSite &site : qAsConst(sites))
        QCOMPARE(site.openConnectPort(), 4443);

    const QStringList debugLines = log.lines(QtDebugMsg);
    // Two lines are skipped with a message, and the remaining rows still load.
    QCOMPARE(debugLines.filter(QStringLiteral("Skipping line")).size(), 2);
    QVERIFY(debugLines.contains(QStringLiteral(R"(Invalid value for latitude:  "abc")")));
}

void TestCatalogue::everyRequestReadsTheFilesAgain()
{
    ConfigDirectory directory;
    // With this list alone in the directory there is nothing to take cipher options from, so the
    // first load finds none.
    directory.write(QStringLiteral("configs2.csv"), "USA;Dallas;u.ovpn;t.ovpn;no;no\n");
    const QList<KelvoranServerSite> first = loadServerSites();
    QCOMPARE(ids(first), QStringList { "USA-Dallas" });
    QVERIFY(first.first().cipherOptions().isEmpty());
    QVERIFY(!first.first().isFavorite());

    directory.write(QStringLiteral("configs2.csv"),
        "USA;Boston;u.ovpn;t.ovpn;no;no\nUSA;Dallas;u.ovpn;t.ovpn;no;no\n");
    // configs2.csv is left out so that the two rows just written stay in place.
    addBundle(directory, { QStringLiteral("configs2.csv") });
    BackendSettings().addFavorite(QStringLiteral("USA-Boston"));
    const QList<KelvoranServerSite> second = loadServerSites();
    QCOMPARE(ids(second),
        QStringList({ "USA-Boston", "USA-Dallas", "ARE-Dubai", "AUS-Sydney", "USA-Seattle",
            "DEU-Berlin", "NLD-Amsterdam", "USA-Miami" }));
    QVERIFY(second.at(0).isFavorite());
    // Boston has no cipher entry and gets the defaults, while Dallas gets its own port 53. Both
    // show no ShadowSocks ports because their rows have no ninth field, even though the bundle
    // gives Dallas ports 443 and 8443 when the row asks for them.
    QCOMPARE(describe(second.mid(0, 2)),
        QStringList({ "USA-Boston files u.ovpn t.ovpn stealth 0 bt 0 at 0,0 options 1194 443 ss - "
                      "listed 100",
            "USA-Dallas files u.ovpn t.ovpn stealth 0 bt 0 at 0,0 options 53 ss - listed 111" }));

    // New defaults reach the sites without an entry of their own at the next request.
    QFile config5(directory.filePath("config5.json"));
    QVERIFY(config5.open(QIODevice::ReadOnly));
    // If the fixture wrote the port differently, replace() would change nothing, and the check for
    // 1195 below would fail.
    const QByteArray defaults = config5.readAll().replace("\"port\": 1194", "\"port\": 1195");
    config5.close();
    directory.write(QStringLiteral("config5.json"), defaults);
    BackendSettings().removeFavorite(QStringLiteral("USA-Boston"));
    const QList<KelvoranServerSite> third = loadServerSites();
    QCOMPARE(describe(third.first()),
        QStringLiteral("USA-Boston files u.ovpn t.ovpn stealth 0 bt 0 at 0,0 options 1195 443 ss - "
                       "listed 100"));
    QVERIFY(!third.first().isFavorite());
}

// The defaults are parsed once per load and shared, so a rejected default
// option is logged once per load, not once per site that uses the defaults.
void TestCatalogue::rejectedDefaultLoggedOncePerLoad()
{
    ConfigDirectory directory;
    directory.write(QStringLiteral("configs2.csv"),
        "USA;Dallas;u.ovpn;t.ovpn;no;no\nUSA;Boston;u.ovpn;t.ovpn;no;no\n"
        "DEU;Berlin;u.ovpn;t.ovpn;no;no\n");
    // The option with port 0 is rejected and the one with port 1194 is kept. None of the three
    // sites has an entry of its own, so all of them use this default list.
    directory.write(QStringLiteral("config5.json"), R"({"default": {"supportedCiphers": [
        {"protocol": "UDP", "port": 1194}, {"protocol": "UDP", "port": 0}]}})");

    // The second load must log the message again, which shows that the defaults are not kept from
    // one load to the next. The capture is made inside the loop, so it counts one load's messages.
    for (int load = 0; load < 2; ++load) {
        LogCapture log;
        const QList<KelvoranServerSite> sites = loadServerSites();
        QCOMPARE(describe(sites).filter(QStringLiteral("options 1194 ss")).size(), 3);
        QCOMPARE(log.lines(QtDebugMsg).filter(QStringLiteral("Invalid argument")),
            QStringList { "Invalid argument while parsing JSON defaults" });
    }
}

void TestCatalogue::noConfigDirGivesNoSites()
{
    ConfigDirectory directory;
    addBundle(directory);
    storeUserSites();
    // Two dedicated IPs, one personal server, six CSV rows and five sites from the other lists
    // make 14. The count shows that there was something to lose before the directory is taken
    // away.
    QCOMPARE(loadServerSites().size(), 14);
    ConfigDirectory::pointSettingsAt(QString());

    LogCapture log;
    // Without a configuration directory the stored sites are gone as well, not just the
    // provider's.
    QVERIFY(loadServerSites().isEmpty());
    QVERIFY(loadServerSitesFromConfigDir().isEmpty());
    QVERIFY(allServerHostNames().isEmpty());
    QVERIFY(log.lines(QtDebugMsg).contains(QStringLiteral("FATAL: configDir not set")));
}

void TestCatalogue::missingCsvKeepsTheOtherLists()
{
    ConfigDirectory directory;
    addBundle(directory, { QStringLiteral("configs2.csv") });

    LogCapture log;
    const QList<KelvoranServerSite> sites = loadServerSites();

    // Dallas and Berlin normally come from the CSV. Here they appear as sites of the other lists,
    // at their country's position, and Dallas is listed 011 instead of 111.
    QCOMPARE(describe(sites),
        QStringList({ listedOnly("ARE-Dubai", "ARE", "010"), listedOnly("AUS-Sydney", "AUS", "010"),
            listedOnly("USA-Dallas", "USA", "011"), listedOnly("USA-Seattle", "USA", "011"),
            listedOnly("DEU-Berlin", "DEU", "001"), listedOnly("NLD-Amsterdam", "NLD", "001"),
            listedOnly("USA-Miami", "USA", "001") }));
    QVERIFY(log.lines(QtDebugMsg)
                .contains(QStringLiteral(R"(FATAL: can not read  "%1")")
                              .arg(directory.filePath("configs2.csv"))));
}

void TestCatalogue::hostNames()
{
    ConfigDirectory directory;
    addBundle(directory);
    storeUserSites();

    QStringList hosts = allServerHostNames();
    // Counted before duplicates are removed, so equal sizes below prove that allServerHostNames()
    // returned no host twice. Sorting means that the order it returns them in is not tested.
    const int listed = hosts.size();
    hosts.sort();
    hosts.removeDuplicates();
    QCOMPARE(hosts.size(), listed);
    // UDP "remote" hosts, WireGuard servers and dedicated addresses (a personal
    // server's endpoint among them); never the TCP file's hosts nor
    // OpenConnect servers.
    QCOMPARE(hosts,
        QStringList({ "203.0.113.50", "203.0.113.90", "Dallas", "berlin-1.example",
            "dallas-1.example", "dallas-2.example", "dallas-3.example", "wg.amsterdam.example",
            "wg.berlin.example", "wg.dallas.example", "wg.miami.example", "wg.seattle.example" }));
}

void TestCatalogue::sameSitesAsStoredDump_data()
{
    QTest::addColumn<QString>("dump");
    QTest::addColumn<int>("generatedRows");

    // The bundle with every kind of stored site and per-site mark; 0 rows: no generated list.
    QTest::newRow("bundle and settings") << "catalogue-dump-bundle.json" << 0;
    QTest::newRow("generated list") << "catalogue-dump-generated.json" << 12;
}

// The sites, fields and log lines of a load, against a dump of what the
// catalogue loaded before its load was made faster.
void TestCatalogue::sameSitesAsStoredDump()
{
    QFETCH(QString, dump);
    QFETCH(int, generatedRows);

    ConfigDirectory directory;
    // The two data rows also differ in the proxy setting: STEALTH here, an unknown stored value in
    // storeEverySiteSetting().
    if (generatedRows > 0) {
        writeGeneratedCatalogue(directory, generatedRows);
        BackendSettings().setProxySettings(ProxySettings::STEALTH);
    } else {
        addBundle(directory);
        storeEverySiteSetting();
    }

    QJsonArray log;
    QList<KelvoranServerSite> sites;
    {
        // The inner scope ends the capture with the load, so messages logged while the dumps are
        // built do not get into the log that is compared.
        LogCapture capture;
        sites = loadServerSites();
        // line is a copy because replace() changes it in place.
        for (QString line : capture.lines())
            log.append(line.replace(directory.path(), QLatin1String("<configDir>")));
    }
    QJsonArray siteDumps;
    {
        // Takes up what the accessors and the frontend conversion may log.
        LogCapture quiet;
        for (const KelvoranServerSite &site : qAsConst(sites))
            siteDumps.append(siteDump(site, directory.path()));
    }
    const QJsonObject actual { { "sites", siteDumps }, { "log", log } };

    QFile file(ConfigDirectory::fixturePath(dump));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    // A file that does not parse gives an empty object and so no expected sites, which fails the
    // size comparison below.
    const QJsonObject expected = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray expectedSites = expected.value("sites").toArray();
    // The size check comes first, which keeps the index in the loop below within both arrays.
    bool same = siteDumps.size() == expectedSites.size() && log == expected.value("log").toArray();
    for (int index = 0; same && index < siteDumps.size(); ++index)
        same = fieldLines(siteDumps.at(index).toObject())
            == fieldLines(expectedSites.at(index).toObject());
    // The dump has to be saved before the comparisons below, because a failing QCOMPARE returns
    // from the function at once. It has the same form as the stored file and goes to the temporary
    // directory under the same name, replacing one from an earlier run.
    if (!same) {
        QFile saved(QDir::temp().filePath(dump));
        if (saved.open(QIODevice::WriteOnly))
            saved.write(QJsonDocument(actual).toJson());
        qWarning() << "This load's dump is in" << saved.fileName();
    }

    QCOMPARE(siteDumps.size(), expectedSites.size());
    // Compares field by field again, this time so that the failure names the first field that
    // differs.
    for (int index = 0; index < siteDumps.size(); ++index)
        QCOMPARE(fieldLines(siteDumps.at(index).toObject()),
            fieldLines(expectedSites.at(index).toObject()));
    QCOMPARE(log, expected.value("log").toArray());
}

// The .moc include has to follow the class, because a Q_OBJECT class declared in a .cpp file gets
// its generated code that way.
KELVORAN_TEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
