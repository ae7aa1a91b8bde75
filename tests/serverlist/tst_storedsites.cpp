/*
 * Checks how dedicated-IP sites, their WireGuard keys and the custom WireGuard configs are saved
 * in the settings and read back. The sites lie as numbered elements, counted from 1, under
 * server-sites/dedicated-ip, with the count in "size". Tests go through setDedicatedIps(),
 * dedicatedIps() and setDedicatedIpWireGuardPrivateKey(), while rawValue(), setRawValue() and
 * plantElement() reach the same INI file directly, to look behind those functions or to plant
 * damaged content. init() gives each test a new TemporaryHome, so no stored element passes from
 * one test to the next.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "model/WireGuardConfig.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"

#include <QSettings>

using kelvoran::test::LogCapture;

namespace {

// Serves both as a key to store and as the text that must not turn up in the settings file.
const QByteArray keyData = "oG0x7Up+a3TCi4jA6wUwNwJdDXk3wo6IR4EcBbUCYk0=";

// Opens its own QSettings on the file. Within one process Qt shares changes between QSettings
// objects for the same file, so values just set elsewhere are visible. A missing key gives an
// invalid QVariant, which reads as 0 or null.
QVariant rawValue(const QString &key)
{
    return QSettings(BackendSettings().fileName(), QSettings::IniFormat).value(key);
}

// The temporary QSettings writes its pending change when it is destroyed at the end of the
// statement.
void setRawValue(const QString &key, const QVariant &value)
{
    QSettings(BackendSettings().fileName(), QSettings::IniFormat).setValue(key, value);
}

// A stored element planted as another version of the program might have left it.
void plantElement(int element, const QVariantMap &values)
{
    for (auto value = values.begin(); value != values.end(); ++value)
        setRawValue(QStringLiteral("server-sites/dedicated-ip/%1/%2").arg(element).arg(value.key()),
            value.value());
    // The size grows to the highest element planted and never shrinks: planting 1, 2 and 3 in turn
    // leaves 3. Without this, dedicatedIps() would have no count that covers the new element.
    setRawValue("server-sites/dedicated-ip/size",
        qMax(element, rawValue("server-sites/dedicated-ip/size").toInt()));
}

KelvoranServerSite dedicatedSite(
    const ConfigDirectory &directory, const QString &address, const QByteArray &key = QByteArray())
{
    return makeUserDedicatedIpSite("DEU", "office", address, QDir(directory.path()), "TCP", 443,
        true, 51820, true, 8443, true, key);
}

QStringList ids(const QList<KelvoranServerSite> &sites)
{
    QStringList result;
    for (const KelvoranServerSite &site : sites)
        result.append(site.serverSiteId());
    return result;
}

// Reads the fixture in its own place, without a copy in a ConfigDirectory. The second argument is
// the same for every config, so those of one test differ by country and file.
WireGuardConfig fixtureConfig(const QString &countryCode, const QString &name)
{
    return WireGuardConfig(countryCode, "mine", QFileInfo(ConfigDirectory::fixturePath(name)));
}

} // namespace

class StoredSitesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every test function and every data row.
    // cleanup() has to empty the pointer, because reset() gets its new object built before it
    // deletes the old one, and two homes would otherwise exist at once.
    void init() { m_home.reset(new kelvoran::test::TemporaryHome); }
    void cleanup() { m_home.reset(); }

    void onlyDedicatedSitesAreStoredInOrder()
    {
        ConfigDirectory directory;
        directory.addFixture("config5-site-entries.json", "config5.json");
        const KelvoranServerSite first = dedicatedSite(directory, "198.51.100.7", keyData);
        // The opposite of the first site in most respects: empty protocol, port 0, switches off
        // and no key, so that such values are also proven to survive the round trip.
        const KelvoranServerSite second = makeServerDedicatedIpSite("FRA", "paris", "198.51.100.8",
            QDir(directory.path()), "", 0, false, 9443, false, 22, true, {});
        BackendSettings settings;
        const KelvoranServerSite catalogue
            = buildWireGuardSite("USA", "Dallas", QDir(directory.path()), settings);

        // The catalogue site stands in the middle on purpose. It must be skipped without leaving a
        // gap, so the second dedicated site becomes element 2 and not 3.
        setDedicatedIps(settings, { first, catalogue, second });
        QCOMPARE(rawValue("server-sites/dedicated-ip/size").toInt(), 2);
        QCOMPARE(rawValue("server-sites/dedicated-ip/2/ip-address").toString(),
            QStringLiteral("198.51.100.8"));

        const QList<KelvoranServerSite> read = dedicatedIps(settings);
        QCOMPARE(ids(read), QStringList({ "DEU-198.51.100.7", "FRA-198.51.100.8" }));
        QVERIFY(read.at(0) == first);
        QVERIFY(read.at(1) == second);
        const QByteArray file = m_home->readSettingsFile();
        // Finding the address shows that the file really holds the elements; without it, the two
        // checks for the absent key would also pass on an empty file.
        QVERIFY(file.contains("198.51.100.8"));
        QVERIFY(!file.contains(keyData));
        QVERIFY(!file.contains(keyData.toBase64()));
    }

    void minimalElementDefaults_data()
    {
        QTest::addColumn<QByteArray>("openConnectList");
        // The port expected for an element that stores none: the default from openconnect.json,
        // here 4443, or 22 when the list names no default.
        QTest::addColumn<int>("openConnectPort");

        QTest::newRow("provider's default port")
            << QByteArray(R"({"default":{"port":4443}})") << 4443;
        QTest::newRow("no default port in the list") << QByteArray("{}") << 22;
    }

    void minimalElementDefaults()
    {
        QFETCH(QByteArray, openConnectList);
        QFETCH(int, openConnectPort);
        ConfigDirectory directory;
        directory.write("openconnect.json", openConnectList);
        // Country and address are all that is stored, so every other value checked below is a
        // default.
        plantElement(1, { { "country-code", "DEU" }, { "ip-address", "203.0.113.4" } });

        BackendSettings settings;
        const QList<KelvoranServerSite> sites = dedicatedIps(settings);
        QCOMPARE(sites.size(), 1);
        const KelvoranServerSite &site = sites.at(0);
        QCOMPARE(site.serverSiteId(), QStringLiteral("DEU-203.0.113.4"));
        // Missing switches do not all default alike: WireGuard is off, while OpenConnect and
        // OpenVPN are on. The WireGuard port still gets its default of 9443.
        QVERIFY(!site.isWireGuardSupported());
        QCOMPARE(site.wireGuardPort(), 9443);
        QVERIFY(site.isOpenConnectSupported());
        QCOMPARE(site.openConnectPort(), openConnectPort);
        QVERIFY(site.isOpenVpnSupported());
        QCOMPARE(site.dedicatedOpenVpnPort(), 0);
        QVERIFY(!site.hasWireGuardKeyData());
    }

    // A damaged element is left out; it neither takes the list with it nor
    // stops a later element of the same site from receiving a key.
    void badStoredPortLeavesOutThatElement_data()
    {
        // The name of the stored entry to spoil; plain "port" is the one for OpenVPN.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("port");

        QTest::newRow("OpenVPN port above 65535") << "port" << 70000;
        QTest::newRow("negative OpenVPN port") << "port" << -5;
        QTest::newRow("WireGuard port above 65535") << "dedicatedWireGuardPort" << 65536;
        QTest::newRow("negative OpenConnect port") << "dedicatedOpenConnectPort" << -2;
    }

    void badStoredPortLeavesOutThatElement()
    {
        QFETCH(QString, key);
        QFETCH(int, port);
        ConfigDirectory directory;
        // Elements 2 and 3 name the same site and differ just in the bad port of element 2, so a
        // search by country and address meets the damaged one first.
        const QVariantMap same { { "country-code", "DEU" }, { "ip-address", "192.0.2.5" } };
        plantElement(1, { { "country-code", "DEU" }, { "ip-address", "192.0.2.1" } });
        QVariantMap damaged = same;
        damaged.insert(key, port);
        plantElement(2, damaged);
        plantElement(3, same);

        BackendSettings settings;
        LogCapture log;
        // Three elements give two sites, so index 1 of the result is element 3.
        QCOMPARE(ids(dedicatedIps(settings)), QStringList({ "DEU-192.0.2.1", "DEU-192.0.2.5" }));
        const QStringList warnings = log.lines(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.at(0).contains("192.0.2.5")
                && warnings.at(0).contains("Wrong port detected: "),
            qPrintable(warnings.at(0)));

        // The key must pass over element 2 and land in element 3. The raw value of element 2 stays
        // null, and the site read from element 3 returns the key.
        setDedicatedIpWireGuardPrivateKey(settings, dedicatedSite(directory, "192.0.2.5", keyData));
        QVERIFY(rawValue("server-sites/dedicated-ip/2/dedicatedIpWireGuardPrivateKey").isNull());
        QCOMPARE(dedicatedIps(settings).at(1).wireGuardKeyData(), keyData);
    }

    // An element that makes no site (its port refused) never reached the
    // user, who cannot have removed it: a save carries it over, with its key.
    void saveKeepsTheElementsThatMakeNoSite_data()
    {
        QTest::addColumn<bool>("keepOthers");
        // The number the damaged element has after the save: still 2 when the others are kept, 1
        // when they are removed.
        QTest::addColumn<int>("place");

        QTest::newRow("first changed, damaged one stays in place") << true << 2;
        QTest::newRow("others removed, damaged one moves up") << false << 1;
    }

    void saveKeepsTheElementsThatMakeNoSite()
    {
        QFETCH(bool, keepOthers);
        QFETCH(int, place);
        ConfigDirectory directory;
        BackendSettings settings;
        setDedicatedIps(settings,
            { dedicatedSite(directory, "192.0.2.1", "first key"),
                dedicatedSite(directory, "192.0.2.2", "middle key"),
                dedicatedSite(directory, "192.0.2.3", "third key") });
        // Spoiled after the save, so that element 2 already holds a properly stored key that the
        // next save has to preserve.
        setRawValue("server-sites/dedicated-ip/2/port", 70000);
        QSettings raw(settings.fileName(), QSettings::IniFormat);
        // Returns all values of one element as a map. raw stays open while other objects change
        // the file, so sync() picks up their changes first; endGroup() resets the prefix for the
        // next call.
        const auto element = [&](int number) {
            raw.sync();
            QVariantMap values;
            raw.beginGroup(QStringLiteral("server-sites/dedicated-ip/%1").arg(number));
            for (const QString &key : raw.childKeys())
                values.insert(key, raw.value(key));
            raw.endGroup();
            return values;
        };
        const QVariantMap damaged = element(2);

        QList<KelvoranServerSite> sites = dedicatedIps(settings);
        QCOMPARE(ids(sites), QStringList({ "DEU-192.0.2.1", "DEU-192.0.2.3" }));
        // Index 0 is element 1. The list has two sites, as the damaged element is missing from it,
        // and index 1 stands for element 3.
        sites[0] = dedicatedSite(directory, "192.0.2.1", "new first key");
        setDedicatedIps(settings, keepOthers ? sites : QList<KelvoranServerSite>());

        // The carried-over element counts as well: two sites and the damaged one make 3, an empty
        // list and the damaged one make 1.
        QCOMPARE(rawValue("server-sites/dedicated-ip/size").toInt(), keepOthers ? 3 : 1);
        if (place == 2) {
            // The raw values are compared, stored key included, so an element that keeps its
            // number must come through the save unchanged.
            QCOMPARE(element(2), damaged);
            QCOMPARE(dedicatedIps(settings).at(0).wireGuardKeyData(), QByteArray("new first key"));
            QCOMPARE(dedicatedIps(settings).at(1).wireGuardKeyData(), QByteArray("third key"));
        }
        // Mended by hand, it is a site again, its key read at its new place.
        setRawValue(QStringLiteral("server-sites/dedicated-ip/%1/port").arg(place), 443);
        QList<QByteArray> keys;
        for (const KelvoranServerSite &site : dedicatedIps(settings))
            keys.append(site.wireGuardKeyData());
        // "middle key" was never handed to the second setDedicatedIps() call, so reading it here
        // shows that the save itself carried it over.
        QCOMPARE(keys,
            keepOthers ? QList<QByteArray>({ "new first key", "middle key", "third key" })
                       : QList<QByteArray>({ "middle key" }));
    }

    void keyGoesToTheFirstElementOfTheSite()
    {
        ConfigDirectory directory;
        BackendSettings settings;
        const KelvoranServerSite other = dedicatedSite(directory, "192.0.2.1", "other");
        // Elements 2 and 3 are the same site, the first without a key and the second with one. The
        // new key must go to element 2 and leave "second" alone.
        setDedicatedIps(settings,
            { other, dedicatedSite(directory, "192.0.2.5"),
                dedicatedSite(directory, "192.0.2.5", "second") });

        setDedicatedIpWireGuardPrivateKey(settings, dedicatedSite(directory, "192.0.2.5", keyData));
        QList<QByteArray> keys;
        for (const KelvoranServerSite &site : dedicatedIps(settings))
            keys.append(site.wireGuardKeyData());
        QCOMPARE(keys, QList<QByteArray>({ "other", keyData, "second" }));

        // A site of another country is another site.
        setDedicatedIpWireGuardPrivateKey(settings,
            makeUserDedicatedIpSite("FRA", "office", "192.0.2.1", QDir(directory.path()), "TCP",
                443, true, 51820, true, 8443, true, keyData));
        // The address matches element 1 but the country does not, so its key stays "other".
        QCOMPARE(dedicatedIps(settings).at(0).wireGuardKeyData(), QByteArray("other"));
    }

    void customConfigOfASite()
    {
        ConfigDirectory directory;
        BackendSettings settings;
        const WireGuardConfig home = fixtureConfig("NLD", "wireguard-typical.conf");
        const WireGuardConfig lake = fixtureConfig("CHE", "wireguard-hooks-and-extra-keys.conf");
        settings.setWireGuardCustomConfigs({ home, lake });

        // Built from the second config of the list, so a lookup that just took the first entry
        // would return the wrong text and country.
        const KelvoranServerSite lakeSite = customWireGuardSite(lake);
        QVERIFY(hasWireGuardCustomConfig(settings, lakeSite));
        QCOMPARE(wireGuardCustomConfigFor(settings, lakeSite).configText(), lake.configText());
        QCOMPARE(wireGuardCustomConfigFor(settings, lakeSite).countryCode(), QStringLiteral("CHE"));

        const KelvoranServerSite unknown = dedicatedSite(directory, "192.0.2.1");
        QVERIFY(!hasWireGuardCustomConfig(settings, unknown));
        // An unknown site yields an empty config and no exception. Its port is nevertheless 51820,
        // so the port cannot tell whether a config was found; hasWireGuardCustomConfig() can.
        const WireGuardConfig none = wireGuardCustomConfigFor(settings, unknown);
        QCOMPARE(none.configText(), QString());
        QCOMPARE(none.privateKey(), QString());
        QCOMPARE(none.endpointHost(), QString());
        QCOMPARE(none.endpointPort(), 51820);
    }

private:
    // Set by init() and emptied by cleanup(), so it is valid just while a test runs.
    QScopedPointer<kelvoran::test::TemporaryHome> m_home;
};

KELVORAN_TEST_MAIN(StoredSitesTest)
#include "tst_storedsites.moc"
