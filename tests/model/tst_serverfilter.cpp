/*
 * Checks the server filter: how it is stored, which sites it selects, which filters are offered,
 * and the tunnel type, transport and cipher groups it leads to. The direct storage tests use an
 * ini file in a temporary directory that init() replaces before each test function and data row,
 * so no stored value reaches the next one. The selection tests run on one constant list of five
 * sites, whose order the expected ids follow. Filter types pass through the tables as plain
 * integers, which lets a row also carry a type outside the known kinds.
 */
#include "TestMain.h"

#include "model/ConnectVia.h"
#include "model/GuiServerFilter.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "settings/GuiSettings.h"

#include <QSettings>
#include <QTemporaryDir>

Q_DECLARE_METATYPE(OpenVpnConfigCipher)

namespace {

ServerSiteDetails site(const QString &id, const QString &countryCode, bool obfuscated,
    bool shadowSocks, const QString &dedicatedIp, bool favorite)
{
    const OpenVpnConnectionDetails tcp(1, { "AES-256-GCM" }, 443, QString(), 0, obfuscated);
    return ServerSiteDetails(id, countryCode, "city", OpenVpnDetails({ tcp }, shadowSocks, {}),
        OpenConnectDetails(), WireGuardDetails(), GeoLocation(), ProxySettings::DIRECT,
        QHostAddress(), false, dedicatedIp, true, false, false, {}, {}, favorite);
}

// Built before main() runs and shared by the apply tests. Adding, moving or changing an entry
// alters the expected id lists in apply_data().
const ServerSiteDetailsLists sites({
    site("JPN-Tokyo", "JPN", false, false, QString(), false),
    site("__A-203.0.113.9", "__A", false, false, "203.0.113.9", true),
    site("DEU-Berlin", "DEU", false, true, QString(), false),
    site("FRA-Paris", "FRA", true, false, QString(), true),
    site("AUT-Vienna", "AUT", false, false, "198.51.100.4", false),
});

QStringList idsOf(const QList<ServerSiteDetails> &list)
{
    QStringList ids;
    for (const ServerSiteDetails &entry : list)
        ids.append(entry.serverSiteId());
    return ids;
}

OpenVpnConfigCipher option(int port, bool obfuscated)
{
    return OpenVpnConfigCipher(QString(), { "AES-256-GCM" }, "TCP", port, QString(), QString(),
        QString(), false, QString(), QString(), 0, obfuscated);
}

} // namespace

class TestServerFilter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void saveAndLoad_data();
    void saveAndLoad();
    void otherKindsLeaveTheStoredRegion();
    void unknownStoredValues();
    void guiSettingsKeepTheFilterInPreferences();
    void apply_data();
    void apply();
    void offeredFilters();
    void tunnelHints_data();
    void tunnelHints();
    void obsTcpKeepsSingleObfuscatedOptions();

private:
    QString settingsPath() const { return m_dir->filePath("filter.conf"); }
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestServerFilter::init()
{
    // Creates the new directory before the old one is deleted, which also removes the old files
    // from disk. settingsPath() dereferences the pointer, so it is valid only from here on.
    m_dir.reset(new QTemporaryDir);
}

void TestServerFilter::saveAndLoad_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("region");
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<QString>("storedRegion"); // null: not written
    QTest::addColumn<QString>("displayName");

    using F = GuiServerFilter;
    QTest::newRow("all") << int(F::FilterAll) << 0 << "all" << QString() << "All";
    QTest::newRow("dedicated") << int(F::FilterDedicatedIps) << 0 << "dedicated-ips" << QString()
                               << "Dedicated IPs";
    QTest::newRow("stealth") << int(F::FilterStealthServers) << 0 << "stealth-servers" << QString()
                             << "Stealth Servers";
    // The stored key and the shown name are separate texts, so renaming the one must not change
    // the other.
    QTest::newRow("obfuscate") << int(F::FilterObfuscate) << 0 << "obfuscate" << QString()
                               << "ObsTCP";
    QTest::newRow("favorite") << int(F::FilterFavorite) << 0 << "favorite" << QString()
                              << "Favorite";
    QTest::newRow("Europe") << int(F::FilterRegion) << int(Region::Europe) << "region"
                            << "europe"
                            << "Europe";
    QTest::newRow("North America") << int(F::FilterRegion) << int(Region::NorthAmerica) << "region"
                                   << "north-america"
                                   << "North America";
    QTest::newRow("South America") << int(F::FilterRegion) << int(Region::SouthAmerica) << "region"
                                   << "south-america"
                                   << "South America";
    QTest::newRow("region All") << int(F::FilterRegion) << 0 << "region"
                                << "all"
                                << "All";
}

void TestServerFilter::saveAndLoad()
{
    QFETCH(int, type);
    QFETCH(int, region);
    QFETCH(QString, storedType);
    QFETCH(QString, storedRegion);
    QFETCH(QString, displayName);

    const GuiServerFilter filter(type, Region(region));
    QCOMPARE(filter.displayName(), displayName);
    {
        // The inner scope ends the writing object, which flushes the values to the file before the
        // next object reads them. save() works in a group nested in the caller's and has to leave
        // preferences current again, as the check at the end demands.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.beginGroup("preferences");
        filter.save(settings);
        QCOMPARE(settings.group(), QStringLiteral("preferences"));
    }

    QSettings settings(settingsPath(), QSettings::IniFormat);
    QCOMPARE(settings.value("preferences/serversiteFilter/filterType").toString(), storedType);
    QCOMPARE(settings.value("preferences/serversiteFilter/filterRegion").toString(), storedRegion);

    settings.beginGroup("preferences");
    const GuiServerFilter loaded = GuiServerFilter::load(settings);
    QCOMPARE(settings.group(), QStringLiteral("preferences"));
    QCOMPARE(loaded.type(), type);
    QCOMPARE(loaded.region().value(), region);
    QCOMPARE(loaded.displayName(), displayName);
}

void TestServerFilter::otherKindsLeaveTheStoredRegion()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    GuiServerFilter(GuiServerFilter::FilterRegion, Region::Europe).save(settings);
    // Saving a favorite filter leaves the region key alone: europe stays, and the Asia passed here
    // is not written. Loading then ignores the stored region, because the stored type is not
    // region.
    GuiServerFilter(GuiServerFilter::FilterFavorite, Region::Asia).save(settings);

    QCOMPARE(settings.value("serversiteFilter/filterRegion").toString(), QStringLiteral("europe"));
    const GuiServerFilter loaded = GuiServerFilter::load(settings);
    QCOMPARE(loaded.type(), int(GuiServerFilter::FilterFavorite));
    QCOMPARE(loaded.region(), Region(Region::All));

    // A type outside the kinds is stored as "all".
    GuiServerFilter(42, Region::Asia).save(settings);
    QCOMPARE(settings.value("serversiteFilter/filterType").toString(), QStringLiteral("all"));
}

void TestServerFilter::unknownStoredValues()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    QCOMPARE(GuiServerFilter::load(settings).type(), int(GuiServerFilter::FilterAll));

    settings.setValue("serversiteFilter/filterType", "Region");
    settings.setValue("serversiteFilter/filterRegion", "europe");
    // Must be registered before load() runs, and the test fails if the warning does not come. The
    // capital letter makes the type unknown, so the whole filter falls back to all and the valid
    // region beside it is not used.
    QTest::ignoreMessage(QtWarningMsg, "Unknown Server Filter found: Region");
    GuiServerFilter loaded = GuiServerFilter::load(settings);
    QCOMPARE(loaded.type(), int(GuiServerFilter::FilterAll));
    QCOMPARE(loaded.region(), Region(Region::All));
    // Not rewritten until the next save.
    QCOMPARE(settings.value("serversiteFilter/filterType").toString(), QStringLiteral("Region"));

    // The other way round, a known type with an unknown region keeps the type and falls back only
    // for the region.
    settings.setValue("serversiteFilter/filterType", "region");
    settings.setValue("serversiteFilter/filterRegion", "Europe");
    loaded = GuiServerFilter::load(settings);
    QCOMPARE(loaded.type(), int(GuiServerFilter::FilterRegion));
    QCOMPARE(loaded.region(), Region(Region::All));
    QCOMPARE(loaded.displayName(), QStringLiteral("All"));
}

void TestServerFilter::guiSettingsKeepTheFilterInPreferences()
{
    // Each GuiSettings here is a temporary, so the value has to travel through the store and not
    // through an object. The raw read uses the file name GuiSettings reports, not the directory
    // from init().
    GuiSettings().setServerSiteFilter(
        GuiServerFilter(GuiServerFilter::FilterRegion, Region::Oceania));
    {
        QSettings raw(GuiSettings().fileName(), QSettings::IniFormat);
        QCOMPARE(raw.value("preferences/serversiteFilter/filterRegion").toString(),
            QStringLiteral("oceania"));
    }
    const GuiServerFilter loaded = GuiSettings().serverSiteFilter();
    QCOMPARE(loaded.type(), int(GuiServerFilter::FilterRegion));
    QCOMPARE(loaded.region(), Region(Region::Oceania));
}

void TestServerFilter::apply_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("region");
    QTest::addColumn<QStringList>("ids");

    using F = GuiServerFilter;
    const QStringList all = idsOf(sites.serverSites());
    QTest::newRow("all") << int(F::FilterAll) << 0 << all;
    // 0 is none of the kinds and selects as all does, just as an unknown stored type loads as all.
    QTest::newRow("unknown type") << 0 << 0 << all;
    QTest::newRow("region All") << int(F::FilterRegion) << 0 << all;
    // Selected by address, not by country code: AUT-Vienna has an ordinary code and matches, and
    // it also appears under Europe, where the __A site does not.
    QTest::newRow("dedicated") << int(F::FilterDedicatedIps) << 0
                               << QStringList { "__A-203.0.113.9", "AUT-Vienna" };
    QTest::newRow("Europe") << int(F::FilterRegion) << int(Region::Europe)
                            << QStringList { "DEU-Berlin", "FRA-Paris", "AUT-Vienna" };
    QTest::newRow("stealth") << int(F::FilterStealthServers) << 0 << QStringList { "DEU-Berlin" };
    QTest::newRow("obfuscate") << int(F::FilterObfuscate) << 0 << QStringList { "FRA-Paris" };
    QTest::newRow("favorite") << int(F::FilterFavorite) << 0
                              << QStringList { "__A-203.0.113.9", "FRA-Paris" };
}

void TestServerFilter::apply()
{
    QFETCH(int, type);
    QFETCH(int, region);
    QFETCH(QStringList, ids);

    QCOMPARE(idsOf(GuiServerFilter(type, Region(region)).apply(sites)), ids);
    QVERIFY(GuiServerFilter(type, Region(region)).apply(ServerSiteDetailsLists()).isEmpty());
}

void TestServerFilter::offeredFilters()
{
    QStringList names;
    for (const GuiServerFilter &filter : GuiServerFilter::allFilters())
        names.append(filter.displayName());
    // The order is checked too: five general kinds first, then the six regions.
    QCOMPARE(names,
        QStringList({ "All", "Dedicated IPs", "Stealth Servers", "ObsTCP", "Favorite", "Asia",
            "Europe", "North America", "South America", "Oceania", "Africa" }));
    // Outside the region kind the region has to be All, which is also what load() yields for a
    // favorite filter.
    for (const GuiServerFilter &filter : GuiServerFilter::allFilters()) {
        if (filter.type() != GuiServerFilter::FilterRegion)
            QCOMPARE(filter.region(), Region(Region::All));
    }
    QCOMPARE(GuiServerFilter().type(), int(GuiServerFilter::FilterAll));
}

void TestServerFilter::tunnelHints_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("forces");
    QTest::addColumn<QString>("tunnelType");
    QTest::addColumn<bool>("stealth");
    QTest::addColumn<QString>("connectVia");

    using F = GuiServerFilter;
    // Only the first two rows force their tunnel type; the others return WireGuard without forcing
    // it. Of these kinds only stealth asks for TCP.
    QTest::newRow("stealth") << int(F::FilterStealthServers) << true << "OpenVPN" << true << "TCP";
    QTest::newRow("obfuscate") << int(F::FilterObfuscate) << true << "OpenVPN" << false << "UDP";
    QTest::newRow("all") << int(F::FilterAll) << false << "WireGuard" << false << "UDP";
    QTest::newRow("region") << int(F::FilterRegion) << false << "WireGuard" << false << "UDP";
    QTest::newRow("favorite") << int(F::FilterFavorite) << false << "WireGuard" << false << "UDP";
}

void TestServerFilter::tunnelHints()
{
    QFETCH(int, type);
    QFETCH(bool, forces);
    QFETCH(QString, tunnelType);
    QFETCH(bool, stealth);
    QFETCH(QString, connectVia);

    const GuiServerFilter filter(type, Region::All);
    QCOMPARE(filter.forcesTunnelType(), forces);
    QCOMPARE(filter.tunnelType()->name(), tunnelType);
    QCOMPARE(filter.isStealthServers(), stealth);
    QCOMPARE(filter.openVpnConnectVia()->key(), connectVia);
}

void TestServerFilter::obsTcpKeepsSingleObfuscatedOptions()
{
    const OpenVpnConfigCipherList twoObfuscated { option(443, true), option(80, true) };
    const OpenVpnConfigCipherList oneObfuscated { option(443, true) };
    const OpenVpnConfigCipherList onePlain { option(1194, false) };
    const QList<OpenVpnConfigCipherList> groups { twoObfuscated, onePlain, oneObfuscated,
        OpenVpnConfigCipherList() };

    QCOMPARE(
        GuiServerFilter(GuiServerFilter::FilterObfuscate, Region::All).filterCipherOptions(groups),
        QList<OpenVpnConfigCipherList> { oneObfuscated });
    QCOMPARE(GuiServerFilter(GuiServerFilter::FilterStealthServers, Region::All)
                 .filterCipherOptions(groups),
        groups);
}

KELVORAN_TEST_MAIN(TestServerFilter)
#include "tst_serverfilter.moc"
