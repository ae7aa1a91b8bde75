/*
 * Checks how OpenConnect, WireGuard and IPsec parameters turn into JSON, stored settings, a
 * printed text and a list of hosts, and how the first two are read back. A method ending in _data
 * builds rows of parameters with their expected forms, and the slot of the same name without the
 * ending runs once for each row. The readers get a site id and look the site up in a catalogue
 * made once at the start, so that catalogue has to last for the whole run. The rows share one user
 * settings file, whose two groups are emptied before each row.
 */
#include "ParametersFixture.h"
#include "TestMain.h"
#include "model/ConnectVia.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "model/WireGuardConnectionPreferences.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/WireGuardConnectionParameters.h"
#include "settings/BackendSettings.h"

#include <QJsonDocument>
#include <memory>

using JsonReader = QSharedPointer<ConnectionParameters> (*)(const QJsonObject &);
using PreferencesLoader
    = QSharedPointer<ConnectionPreferences> (*)(ConnectionPreferencesStoreInterface &);

// Test columns hold their values by meta type, so these types must be declared before addColumn()
// and QFETCH can use them. The pointer is declared as const because that is the type the
// connection factories yield and the rows stream.
Q_DECLARE_METATYPE(const ConnectVia *)
Q_DECLARE_METATYPE(QSharedPointer<ConnectionParameters>)
Q_DECLARE_METATYPE(JsonReader)
Q_DECLARE_METATYPE(PreferencesLoader)

// The forms of the OpenConnect, WireGuard and IPsec parameters; what they share
// with the other tunnel types is tested with those.
class TestTunnelParameters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void jsonForms_data();
    void jsonForms();
    void jsonReaderValues();
    void settingsForms_data();
    void settingsForms();
    void openConnectFromSettings_data();
    void openConnectFromSettings();
    void descriptions_data();
    void descriptions();
    void remoteHosts_data();
    void remoteHosts();

private:
    // Held by the test object and not by initTestCase(), because later tests still look sites up
    // through loadServerSites().
    std::unique_ptr<ConfigDirectory> m_directory;
};

// Sets up state of the whole process once. The tests below read it and do not change it, so their
// order does not matter for it.
void TestTunnelParameters::initTestCase()
{
    m_directory = parametersCatalogue();
    // The GUI's choices find their site among those it received.
    globalServerSiteDetailsLists() = ServerSiteDetailsLists({ toServerSiteDetails(fixtureSite()) });
}

// Runs before each data row, not just once per test. Removing a group name also removes the keys
// below it, so a row such as "nothing stored" really starts without a site, a port or a tunnel
// type from the row before.
void TestTunnelParameters::init()
{
    QSettings store = userStore();
    store.remove(QStringLiteral("connection-pref"));
    store.remove(QStringLiteral("connect"));
}

// The OpenConnect row has the routing check off and the WireGuard row has it on, so both values of
// the flag go through the JSON form.
void TestTunnelParameters::jsonForms_data()
{
    QTest::addColumn<QSharedPointer<ConnectionParameters>>("chosen");
    QTest::addColumn<JsonReader>("reader");
    QTest::addColumn<QJsonObject>("json");

    // A row must stream exactly the type its column declares. The derived pointer is therefore
    // wrapped in a pointer to the base class; without the wrapping QTest would stop on a type
    // mismatch.
    QTest::newRow("OpenConnect") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenConnectConnectionParameters>::create(
            fixtureSite(), ConnectVia::tcpWithCustomProxy(), false))
                                 << &OpenConnectConnectionParameters::fromJson
                                 << QJsonDocument::fromJson(R"({"tunneltype": "OpenConnect",
        "serversite": "USA-Dallas", "connectvia": "TCP_WITH_CUSTOM_PROXY",
        "manage-route-program-check": false})")
                                        .object();
    QTest::newRow("WireGuard") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<WireGuardConnectionParameters>::create(fixtureSite(), 1443, true))
                               << &WireGuardConnectionParameters::fromJson
                               << QJsonDocument::fromJson(R"({"tunneltype": "WireGuard",
        "serversite": "USA-Dallas", "port": 1443, "manage-route-program-check": true})")
                                      .object();
    // IPsec parameters have an empty JSON form. The null reader tells jsonForms() to stop after
    // comparing that form.
    QTest::newRow("IpSec") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<IpSecConnectionParameters>::create(fixtureSite(), true))
                           << JsonReader() << QJsonObject();
}

// Goes from parameters to JSON, and where there is a reader, back again. The second half starts
// from the expected JSON, so it tests the reader on its own terms.
void TestTunnelParameters::jsonForms()
{
    QFETCH(QSharedPointer<ConnectionParameters>, chosen);
    QFETCH(JsonReader, reader);
    QFETCH(QJsonObject, json);

    QCOMPARE(chosen->toJson(), json);
    if (!reader)
        return;
    // The reader finds the site in the catalogue.
    const QSharedPointer<ConnectionParameters> read = reader(json);
    QCOMPARE(read->toJson(), json);
    // The JSON holds just the id of the site. Equality with the whole catalogue record shows that
    // the reader filled in the rest, and the host lists compared next depend on that.
    QCOMPARE(read->serverSite(), findServerSite(loadServerSites(), dallas));
    QCOMPARE(read->remoteHosts(), chosen->remoteHosts());
}

// Feeds the readers values of the wrong kind or with unknown names. They must fall back value by
// value and still return an object.
void TestTunnelParameters::jsonReaderValues()
{
    // Three fallbacks in one object: an unknown connection name becomes UDP with protocol 0, the
    // text "yes" is no JSON boolean and counts as false, and the site id is not in the catalogue.
    const QSharedPointer<ConnectionParameters> openConnect
        = OpenConnectConnectionParameters::fromJson(
            QJsonObject { { "serversite", "ATA-South-Pole" }, { "connectvia", "carrier pigeon" },
                { "manage-route-program-check", "yes" } });
    QCOMPARE(openConnect->openConnectConnectVia(), ConnectVia::udp());
    QCOMPARE(openConnect->protocol(), 0);
    QVERIFY(!openConnect->needsRoutingProgramCheck());
    // A site the catalogue lacks gives the record of no site, not a failure.
    QCOMPARE(openConnect->serverSite(), KelvoranServerSite());

    // The port is the text "1443" and not a number, so it reads as 0 and is not converted. The
    // neighbouring site and flag are well formed and must survive the bad port.
    const QSharedPointer<ConnectionParameters> wireGuard
        = WireGuardConnectionParameters::fromJson(QJsonObject {
            { "serversite", dallas }, { "port", "1443" }, { "manage-route-program-check", true } });
    QCOMPARE(wireGuard->wireGuardPort(), 0);
    QVERIFY(wireGuard->needsRoutingProgramCheck());
    QCOMPARE(wireGuard->serverSite().serverSiteId(), dallas);
}

// The group column lists the lines expected in the stored section after saving over the earlier
// choice that settingsForms() plants. The comparison depends on their order.
void TestTunnelParameters::settingsForms_data()
{
    QTest::addColumn<QSharedPointer<ConnectionParameters>>("chosen");
    QTest::addColumn<QStringList>("group");
    QTest::addColumn<PreferencesLoader>("loader");

    // Saving replaces the site and connectvia, here Miami with Dallas and UDP with the stealth
    // proxy. The cipher and port 1194 are not OpenConnect's to write and stay from the earlier
    // choice.
    QTest::newRow("OpenConnect") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenConnectConnectionParameters>::create(
            fixtureSite(), ConnectVia::tcpWithStealthProxy(), true))
                                 << QStringList { "cipher=AES-256-GCM",
                                        "connectvia=TCP_WITH_STEALTH_PROXY", "port=1194",
                                        "serverSiteid=USA-Dallas" }
                                 << &loadOpenConnectPreferences;
    // The reverse case: the port changes from 1194 to 1443, while connectvia=UDP stays as it was
    // planted.
    QTest::newRow("WireGuard") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<WireGuardConnectionParameters>::create(fixtureSite(), 1443, false))
                               << QStringList { "cipher=AES-256-GCM", "connectvia=UDP", "port=1443",
                                      "serverSiteid=USA-Dallas" }
                               << &loadWireGuardPreferences;
    // The earlier choice must not come back as an IPsec one.
    QTest::newRow("IpSec") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<IpSecConnectionParameters>::create(fixtureSite(), true))
                           << QStringList() << PreferencesLoader();
}

// Saves over an existing choice and not into an empty file, since what a save leaves alone or
// clears away matters as much as what it writes.
void TestTunnelParameters::settingsForms()
{
    QFETCH(QSharedPointer<ConnectionParameters>, chosen);
    QFETCH(QStringList, group);
    QFETCH(PreferencesLoader, loader);

    {
        // What an earlier OpenVPN choice left.
        QSettings store = userStore();
        store.beginGroup(QStringLiteral("connection-pref"));
        store.setValue(QStringLiteral("serverSiteid"), QStringLiteral("USA-Miami"));
        store.setValue(QStringLiteral("connectvia"), QStringLiteral("UDP"));
        store.setValue(QStringLiteral("cipher"), QStringLiteral("AES-256-GCM"));
        store.setValue(QStringLiteral("port"), 1194);
        store.endGroup();
        store.setValue(QStringLiteral("connect/tunnelType"), QStringLiteral("OpenVPN"));
    }
    {
        // The inner block ends the life of the settings object, which writes its changes out.
        // Without it the sections read below could still show the old file.
        BackendSettings settings;
        chosen->save(settings);
    }
    QCOMPARE(iniSection(QStringLiteral("connection-pref")), group);
    // The planted tunnel type was OpenVPN, so finding the new name shows that it was replaced.
    // This holds for IPsec too, although its preferences group is empty.
    QVERIFY(iniSection(QStringLiteral("connect"))
                .contains("tunnelType=" + chosen->tunnelType()->name()));

    BackendSettings settings;
    // An emptied group must count as no preferences at all. Where there is a loader, its result is
    // compared through withoutCheck(), because the stored group has no line for the routing check.
    QCOMPARE(settings.hasConnectionPreferences(), !group.isEmpty());
    if (loader)
        QCOMPARE(loader(settings)->toJson(), withoutCheck(chosen->toJson()));
}

// Separates a missing value from an unknown one, as the two do not give the same site.
void TestTunnelParameters::openConnectFromSettings_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<const ConnectVia *>("connectVia");

    const KelvoranServerSite catalogueSite = findServerSite(loadServerSites(), dallas);
    // With no site stored the reader picks the Dallas record of the catalogue, and with no
    // connection stored it picks UDP.
    QTest::newRow("nothing stored") << QVariantMap() << catalogueSite << ConnectVia::udp();
    QTest::newRow("TCP") << QVariantMap { { "connectvia", "TCP" } } << catalogueSite
                         << ConnectVia::tcp();
    // A stored id that the catalogue lacks gives the record of no site. It does not fall back to
    // Dallas, which would connect the user somewhere they did not choose.
    QTest::newRow("unknown") << QVariantMap { { "serverSiteid", "USA-Austin" },
        { "connectvia", "carrier pigeon" } }
                             << KelvoranServerSite() << ConnectVia::udp();
}

void TestTunnelParameters::openConnectFromSettings()
{
    QFETCH(QVariantMap, stored);
    QFETCH(KelvoranServerSite, site);
    QFETCH(const ConnectVia *, connectVia);

    QSettings store = userStore();
    store.beginGroup(QStringLiteral("connection-pref"));
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry)
        store.setValue(entry.key(), entry.value());
    // QSettings resolves keys against the open group, and the reader gets this same object. The
    // group is closed so that the reader starts from the top level.
    store.endGroup();
    const QSharedPointer<ConnectionParameters> read
        = OpenConnectConnectionParameters::fromSettings(store);
    QCOMPARE(read->tunnelType(), TunnelType::openConnect());
    QCOMPARE(read->serverSite(), site);
    QCOMPARE(read->openConnectConnectVia(), connectVia);
    // Holds for each row, as none of them stores a value for the check: parameters read from
    // settings have it switched on.
    QVERIFY(read->needsRoutingProgramCheck());
}

void TestTunnelParameters::descriptions_data()
{
    QTest::addColumn<QSharedPointer<ConnectionParameters>>("chosen");
    QTest::addColumn<QString>("description");

    // The texts are compared to the last character. Those of OpenConnect end without a line break,
    // while those of WireGuard and IPsec end with one.
    QTest::newRow("OpenConnect UDP") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenConnectConnectionParameters>::create(fixtureSite(), ConnectVia::udp(),
            true)) << "ServerSite: USA-Dallas\nTunnelType: OpenConnect\nProtocol: UDP";
    QTest::newRow("OpenConnect TCP") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenConnectConnectionParameters>::create(fixtureSite(), ConnectVia::tcp(),
            true)) << "ServerSite: USA-Dallas\nTunnelType: OpenConnect\nProtocol: TCP";
    QTest::newRow("WireGuard") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<WireGuardConnectionParameters>::create(fixtureSite(), 1443, true))
                               << "ServerSite: USA-Dallas\nTunnelType: WireGuard\nPort: 1443\n";
    QTest::newRow("IpSec") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<IpSecConnectionParameters>::create(fixtureSite(), true))
                           << "ServerSite: USA-Dallas\nTunnelType: IpSec\n";
}

void TestTunnelParameters::descriptions()
{
    QFETCH(QSharedPointer<ConnectionParameters>, chosen);
    QFETCH(QString, description);
    QCOMPARE(chosen->toString(), description);
}

void TestTunnelParameters::remoteHosts_data()
{
    QTest::addColumn<QSharedPointer<ConnectionParameters>>("chosen");
    QTest::addColumn<QStringList>("hosts");

    // A second site with a dedicated address, built on the configuration directory of the
    // fixtures.
    SiteMembers dedicatedMembers;
    dedicatedMembers.configDir
        = QDir(ConfigDirectory::fixturePath(QStringLiteral("site-record-config")));
    dedicatedMembers.dedicatedIp = QStringLiteral("203.0.113.7");
    const KelvoranServerSite dedicated = dedicatedMembers.site();
    const QStringList openConnectServers { "oc1.dallas.example", "oc2.dallas.example",
        "oc3.dallas.example" };
    const QStringList wireGuardServers { "wg1.dallas.example", "wg2.dallas.example",
        "wg3.dallas.example" };

    QTest::newRow("OpenConnect") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenConnectConnectionParameters>::create(fixtureSite(), ConnectVia::udp(),
            true)) << openConnectServers;
    // The dedicated address comes after the servers and does not replace them, so three names
    // become four hosts. The list is copied first because << appends in place, and the parentheses
    // make it append to the copy and not to the row.
    QTest::newRow("OpenConnect, dedicated") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenConnectConnectionParameters>::create(dedicated, ConnectVia::tcp(), true))
                                            << (QStringList(openConnectServers) << "203.0.113.7");
    QTest::newRow("WireGuard") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<WireGuardConnectionParameters>::create(fixtureSite(), 1443, true))
                               << wireGuardServers;
    QTest::newRow("WireGuard, dedicated") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<WireGuardConnectionParameters>::create(dedicated, 1443, true))
                                          << (QStringList(wireGuardServers) << "203.0.113.7");
    // IPsec gives no hosts even for a site with a dedicated address, the case in which the other
    // two add one.
    QTest::newRow("IpSec, dedicated") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<IpSecConnectionParameters>::create(dedicated, true))
                                      << QStringList();
}

void TestTunnelParameters::remoteHosts()
{
    QFETCH(QSharedPointer<ConnectionParameters>, chosen);
    QFETCH(QStringList, hosts);
    QCOMPARE(chosen->remoteHosts(), hosts);
}

KELVORAN_TEST_MAIN(TestTunnelParameters)
#include "tst_tunnelparameters.moc"
