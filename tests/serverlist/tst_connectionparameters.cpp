/*
 * Pins down how the connection parameters of each tunnel type answer questions, travel as JSON,
 * are stored in the settings and ask for their start-up products. The tests share a catalogue and
 * a global site list, both set up once, while the stored choice and the installed product creator
 * are reset before each row. Parameters are built around a fixture site, and many expectations
 * rest on which cipher options that site offers for a protocol, port and digest. The last test
 * goes the other way and turns the user's preferences into parameters, looking the site up in the
 * catalogue.
 */
#include "ParametersFixture.h"
#include "TestMain.h"
#include "model/ConnectVia.h"
#include "model/ConnectionPreferences.h"
#include "model/IpSecConnectionPreferences.h"
#include "model/JsonMessageException.h"
#include "model/NullConnectionPreferences.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "model/UnexpectedSwitchValueException.h"
#include "model/WireGuardConnectionPreferences.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/StartupProductCreator.h"
#include "serverlist/WireGuardConnectionParameters.h"
#include "serverlist/createConnectionParameters.h"
#include "settings/BackendSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <memory>
#include <stdexcept>

using JsonReader = QSharedPointer<ConnectionParameters> (*)(const QJsonObject &);

// Test data columns keep their values in a QVariant-like form, so each type that Qt does not know
// must be declared before addColumn() and QFETCH can use it.
Q_DECLARE_METATYPE(const ConnectVia *)
Q_DECLARE_METATYPE(QSharedPointer<ConnectionParameters>)
Q_DECLARE_METATYPE(QSharedPointer<ConnectionPreferences>)
Q_DECLARE_METATYPE(JsonReader)

namespace {

// Builds OpenVPN parameters for the fixture site with ShadowSocks port 8388, no WsTunnel port and
// the routing check on. The list of available ports is fixed and does not follow the port
// argument: a choice of port 8080 still reports 1194 and 53.
OpenVpnConnectionParameters parameters(const ConnectVia *connectVia, const QString &cipher,
    int port, const QString &auth, int secureTunnelMode = SecureTunnelNone)
{
    return OpenVpnConnectionParameters(fixtureSite(), connectVia, cipher, port, { 1194, 53 }, auth,
        secureTunnelMode, 8388, 0, true);
}

// Only handed through by the parameters, never dereferenced.
OsAbstraction *const os = reinterpret_cast<OsAbstraction *>(quintptr(0x1000));
// The value only has to be recognisable, so that the creator below can tell by comparing addresses
// whether it was handed this very pointer.
VpnStateTracker *const tracker = reinterpret_cast<VpnStateTracker *>(quintptr(0x2000));

// Writes down what it is asked to make, and makes nothing.
class RecordingCreator : public StartupProductCreator {
public:
    // The list is kept by reference: the caller reads it after handing the creator over, and the
    // const methods can still append to it. It must therefore be alive whenever a product is asked
    // for.
    explicit RecordingCreator(QStringList &calls) : m_calls(calls) { }

    // Here and for OpenConnect the route is part of the request, so its key is recorded too.
    // WireGuard and IPsec are asked for without one.
    QSharedPointer<VpnStartupSupport> createOpenVpnStartupSupport(
        OsAbstraction *given, const ConnectVia *connectVia) const override
    {
        return record("OpenVPN support" + on(given) + " via " + connectVia->key());
    }
    QSharedPointer<VpnStartupSupport> createOpenConnectStartupSupport(
        OsAbstraction *given, const ConnectVia *connectVia) const override
    {
        return record("OpenConnect support" + on(given) + " via " + connectVia->key());
    }
    QSharedPointer<VpnStartupSupport> createWireGuardStartupSupport(
        OsAbstraction *given) const override
    {
        return record("WireGuard support" + on(given));
    }
    QSharedPointer<VpnStartupSupport> createIpSecStartupSupport(OsAbstraction *given) const override
    {
        return record("IPsec support" + on(given));
    }
    QSharedPointer<VpnStartupSupport> createNullStartupSupport() const override
    {
        return record("null support");
    }
    QSharedPointer<OpenVpnLifeCycleHandler> createCipherHandler(
        const BackendOpenVpnConfigCipher &cipherSettings, VpnStateTracker *given,
        int tunnelTypeNumber) const override
    {
        // An accepted option gives "cipher handler 0 for valid AES-128-GCM:443". A refused one has
        // an empty cipher and port 0, which gives "invalid :0". The two-string arg() fills %2 and
        // %3 together, after the number has taken %1.
        m_calls.append(
            QStringLiteral("cipher handler %1 for %2 %3:%4%5")
                .arg(tunnelTypeNumber)
                .arg(cipherSettings.isValid() ? "valid" : "invalid", cipherSettings.cipher())
                .arg(cipherSettings.port())
                .arg(given == tracker ? "" : " of another tracker"));
        // A null pointer is enough, since the test compares the recorded calls and drops the
        // products.
        return {};
    }
    QSharedPointer<OpenVpnLifeCycleHandler> createNullHandler() const override
    {
        m_calls.append(QStringLiteral("null handler"));
        return {};
    }

private:
    // The expected pointer adds nothing to the text, so a wrong one shows up as extra words when
    // the lists are compared.
    static QString on(OsAbstraction *given) { return given == os ? QString() : " on another os"; }
    QSharedPointer<VpnStartupSupport> record(const QString &call) const
    {
        m_calls.append(call);
        return {};
    }

    QStringList &m_calls;
};

} // namespace

class TestConnectionParameters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void nullParametersStandForNoChoice();
    void nullParametersReadOnlyTheEmptyObject();
    void savingNullParametersClearsTheStoredChoice();

    void cipherSettingsResolvedAgainstTheSite_data();
    void cipherSettingsResolvedAgainstTheSite();
    void jsonFormRoundTrips();
    void jsonReaderRequiresEveryKeyButTunnelType_data();
    void jsonReaderRequiresEveryKeyButTunnelType();
    void jsonReaderValues();
    void settingsFormIsWhatThePreferencesRead();
    void secureTunnelModeOutsideTheFourIsRefusedWhenStored();
    void description_data();
    void description();
    void cloneReplacesOnlyTheCheck();
    void remoteHosts_data();
    void remoteHosts();

    void valuesOfEveryTunnelType_data();
    void valuesOfEveryTunnelType();
    void startupProducts_data();
    void startupProducts();

    void factory_data();
    void factory();

private:
    // Kept in a member so that it lasts as long as the test object: tests throughout the class
    // look sites up in the catalogue, not just the first one.
    std::unique_ptr<ConfigDirectory> m_directory;
};

// Qt Test runs this once, ahead of the first data function. That order matters, because
// factory_data() already loads the catalogue while it builds its rows.
void TestConnectionParameters::initTestCase()
{
    m_directory = parametersCatalogue();
    // The GUI's choices find their site among those it received.
    globalServerSiteDetailsLists() = ServerSiteDetailsLists({ toServerSiteDetails(fixtureSite()) });
}

// Runs before every row, not just before every test function. Removing a group key from QSettings
// removes all keys below it, such as connect/tunnelType, so no row sees what an earlier one
// stored. Dropping the creator matters to startupProducts(), where each row first expects that
// none is installed although the row before has installed one.
void TestConnectionParameters::init()
{
    QSettings store = userStore();
    store.remove(QStringLiteral("connection-pref"));
    store.remove(QStringLiteral("connect"));
    StartupProductCreator::install(nullptr);
}

void TestConnectionParameters::nullParametersStandForNoChoice()
{
    // No choice is an object with harmless answers, not a null pointer. It reports WireGuard as
    // its tunnel type, so the type alone does not tell it from real WireGuard parameters. The
    // generic step ids, the empty JSON object and a cast to its class do.
    const QSharedPointer<ConnectionParameters> null = makeNullConnectionParameters();
    QCOMPARE(null->tunnelType()->name(), QStringLiteral("WireGuard"));
    QCOMPARE(null->cipher(), QStringLiteral("n/a"));
    QCOMPARE(null->prepareStepId(), QStringLiteral("PREPARE_GENERIC_VPN_ENVIRONMENT"));
    QCOMPARE(null->startingStepId(), QStringLiteral("GENERIC_VPN_STARTING"));
    // Routes are compared by address, so the answer has to be the shared TCP object and not merely
    // an equal one.
    QCOMPARE(null->openConnectConnectVia(), ConnectVia::tcp());
    QCOMPARE(null->serverSite(), KelvoranServerSite());
    QVERIFY(!null->cipherSettings().isValid());
    QVERIFY(null->toJson().isEmpty());
    QVERIFY(!null->needsRoutingProgramCheck());
    // The check cannot be turned on for no connection.
    QVERIFY(!null->cloneShared(true)->needsRoutingProgramCheck());
    // A clone keeps its concrete class, so it still stands for no choice.
    QVERIFY(null->cloneShared(true).dynamicCast<NullConnectionParameters>());
}

void TestConnectionParameters::nullParametersReadOnlyTheEmptyObject()
{
    QVERIFY(
        NullConnectionParameters::fromJson(QJsonObject()).dynamicCast<NullConnectionParameters>());
    try {
        // The key names the very type that null parameters report, and the object is refused all
        // the same: a single key is enough to make it malformed.
        NullConnectionParameters::fromJson(QJsonObject { { "tunneltype", "WireGuard" } });
        // QFAIL records the failure and leaves the function, so the catch clause below deals only
        // with what the reader throws.
        QFAIL("a non-empty object was read as no connection");
    } catch (const JsonMessageException &exception) {
        QCOMPARE(exception.message(), QStringLiteral("Json malformed"));
    }
}

void TestConnectionParameters::savingNullParametersClearsTheStoredChoice()
{
    BackendSettings settings;
    // init() has emptied the group, so a real choice must be stored first. Otherwise the checks
    // after the clearing would pass without anything having been cleared.
    parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").save(settings);
    QVERIFY(settings.hasConnectionPreferences());
    QCOMPARE(settings.tunnelType(), TunnelType::openVpn());

    // Saving the null object works as a removal: it empties the connection-pref group instead of
    // writing default values into it.
    makeNullConnectionParameters()->save(settings);
    QVERIFY(!settings.hasConnectionPreferences());
    // The group is also read directly, so a leftover key is noticed whatever
    // hasConnectionPreferences() goes by.
    QSettings store = userStore();
    QVERIFY(groupContents(store, QStringLiteral("connection-pref")).isEmpty());
    // Only the choice goes: the tunnel type and the other settings stay.
    QCOMPARE(settings.tunnelType(), TunnelType::openVpn());
    QVERIFY(settings.hasConfigDir());
}

void TestConnectionParameters::cipherSettingsResolvedAgainstTheSite_data()
{
    QTest::addColumn<const ConnectVia *>("connectVia");
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("scrambled");
    // The two digest columns differ on purpose. auth() falls back to SHA1 when there is no digest,
    // while the JSON form keeps the empty string, so the fallback is not passed on as if it had
    // been chosen.
    QTest::addColumn<QString>("authAnswer");
    QTest::addColumn<QString>("storedAuth");

    // The option's second cipher is as good as its first.
    QTest::newRow("offered") << ConnectVia::udp() << "AES-128-GCM" << 1194 << "SHA512" << true
                             << false << "SHA512"
                             << "SHA512";
    // An option must match as a whole. The site does offer this cipher, but on TCP port 8080 as
    // the "scrambled" row shows, not on UDP port 1194.
    QTest::newRow("cipher not offered on the port")
        << ConnectVia::udp() << "AES-256-CBC" << 1194 << "SHA512" << false << false << "SHA1"
        << "";
    // Cipher names are compared with their case, so the lower-case spelling of an offered cipher
    // finds nothing.
    QTest::newRow("cipher case differs")
        << ConnectVia::udp() << "aes-128-gcm" << 1194 << "SHA512" << false << false << "SHA1"
        << "";
    // The digest takes part in the match as well: with SHA512 the same cipher and port are found
    // in the first row.
    QTest::newRow("other digest") << ConnectVia::udp() << "AES-128-GCM" << 1194 << "SHA256" << false
                                  << false << "SHA1"
                                  << "";
    // Port 443 with this cipher and digest belongs to the TCP options, as the next row shows, so a
    // search among the UDP options misses it.
    QTest::newRow("port of the other protocol")
        << ConnectVia::udp() << "AES-128-GCM" << 443 << "SHA256" << false << false << "SHA1"
        << "";
    // The stealth proxy carries TCP, so the TCP options count.
    QTest::newRow("stealth proxy") << ConnectVia::tcpWithStealthProxy() << "AES-128-GCM" << 443
                                   << "SHA256" << true << false << "SHA256"
                                   << "SHA256";
    // This is the one row whose option carries a scramble method, and that is what
    // hasCipherOption() reports. It is not a sign that an option was found: the other valid rows
    // answer false.
    QTest::newRow("scrambled") << ConnectVia::tcp() << "AES-256-CBC" << 8080 << "SHA256" << true
                               << true << "SHA256"
                               << "SHA256";
    // An empty digest matches an option that has none. The settings are then valid, auth() answers
    // SHA1 and the stored digest stays empty.
    QTest::newRow("option without digest")
        << ConnectVia::udp() << "AES-128-GCM" << 53 << "" << true << false << "SHA1"
        << "";
}

void TestConnectionParameters::cipherSettingsResolvedAgainstTheSite()
{
    QFETCH(const ConnectVia *, connectVia);
    QFETCH(QString, cipher);
    QFETCH(int, port);
    QFETCH(QString, auth);
    QFETCH(bool, valid);
    QFETCH(bool, scrambled);
    QFETCH(QString, authAnswer);
    QFETCH(QString, storedAuth);

    // The constructor accepts any combination. Whether the site offers it shows only in the
    // resolved settings, which are invalid when nothing matches.
    const OpenVpnConnectionParameters chosen = parameters(connectVia, cipher, port, auth);
    QCOMPARE(chosen.cipherSettings().isValid(), valid);
    QCOMPARE(chosen.cipher(), valid ? cipher : QString());
    QCOMPARE(chosen.hasCipherOption(), scrambled);
    QVERIFY(chosen.hasAuthOption());
    QCOMPARE(chosen.auth(), authAnswer);
    // What travels is what was resolved, not what was asked for.
    const QJsonObject json = chosen.toJson();
    QCOMPARE(json.value("cipher").toString(), valid ? cipher : QString());
    // The defaults -1 and "absent" tell a missing key from a stored 0 or an empty string, so the
    // keys must be there even when nothing was resolved.
    QCOMPARE(json.value("port").toInt(-1), valid ? port : 0);
    QCOMPARE(json.value("auth").toString(QStringLiteral("absent")), storedAuth);
    // The description ends with that of the resolved option, which for an unmatched choice is the
    // text "Invalid Cipher".
    QCOMPARE(chosen.toString().endsWith(QLatin1String("\nInvalid Cipher")), !valid);
}

void TestConnectionParameters::jsonFormRoundTrips()
{
    // The values are picked to differ from one another: 8388 and 8443 would reveal two swapped
    // tunnel ports, and the check is off, unlike in parameters().
    const OpenVpnConnectionParameters chosen(fixtureSite(), ConnectVia::tcp(), "AES-256-CBC", 8080,
        { 8080, 443 }, "SHA256", SecureTunnelWsTunnel, 8388, 8443, false);
    // The names are written out literally, because taking them from the code would hide a renamed
    // key. Note that the mode is spelled "wsstunnel" and the port key "wstunnel-port". The order
    // of the keys does not matter when objects are compared.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "tunneltype": "OpenVPN", "serversite": "USA-Dallas", "connectvia": "TCP",
        "cipher": "AES-256-CBC", "port": 8080, "available-ports": [8080, 443],
        "auth": "SHA256", "securetunnel-mode": "securetunnel-wsstunnel",
        "shadowsocks-port": 8388, "wstunnel-port": 8443,
        "manage-route-program-check": false })")
                                     .object();
    QCOMPARE(chosen.toJson(), expected);

    // The reader finds the site in the catalogue and resolves the option again.
    const QSharedPointer<ConnectionParameters> read
        = OpenVpnConnectionParameters::fromJson(expected);
    QCOMPARE(read->toJson(), expected);
    QVERIFY(read->cipherSettings().isValid());
    // The mask is not among the JSON keys, so this value can only come from the option found again
    // at the site.
    QCOMPARE(read->cipherSettings().scrambleMask(), QStringLiteral("mask"));
    QCOMPARE(read->serverSite().serverSiteId(), dallas);
}

void TestConnectionParameters::jsonReaderRequiresEveryKeyButTunnelType_data()
{
    QTest::addColumn<JsonReader>("reader");
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("required");
    // Each form starts from what the class itself writes, so a key added to toJson() gets its own
    // row without a change here.
    const QList<QPair<JsonReader, QJsonObject>> forms {
        { &OpenVpnConnectionParameters::fromJson,
            parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").toJson() },
        { &OpenConnectConnectionParameters::fromJson,
            OpenConnectConnectionParameters(fixtureSite(), ConnectVia::tcp(), true).toJson() },
        { &WireGuardConnectionParameters::fromJson,
            WireGuardConnectionParameters(fixtureSite(), 1443, true).toJson() },
    };
    // Makes one row per key, with that key to be removed. The OpenVPN form has 11 keys, which
    // gives 11 rows, 10 of them expected to be refused. The tunnel type may be missing because the
    // reader already belongs to one class.
    for (const auto &[reader, json] : forms) {
        for (const QString &key : json.keys()) {
            QTest::newRow(qPrintable(json.value("tunneltype").toString() + ' ' + key))
                << reader << json << key << (key != QLatin1String("tunneltype"));
        }
    }
}

void TestConnectionParameters::jsonReaderRequiresEveryKeyButTunnelType()
{
    QFETCH(JsonReader, reader);
    QFETCH(QJsonObject, json);
    QFETCH(QString, key);
    QFETCH(bool, required);
    // Must be read before the key is removed, since in one row of each form the removed key is the
    // tunnel type itself.
    const QString tunnelType = json.value("tunneltype").toString();
    json.remove(key);
    try {
        const QSharedPointer<ConnectionParameters> read = reader(json);
        // Reaching this line means that the reader threw nothing, which is right only for the
        // optional key. The catch clause checks the opposite case.
        QVERIFY2(!required, "read without a required key");
        QCOMPARE(read->tunnelType()->name(), tunnelType);
    } catch (const JsonMessageException &exception) {
        QVERIFY2(required, "refused without a key it does not need");
        QCOMPARE(exception.message(), QStringLiteral("Json malformed"));
    }
}

void TestConnectionParameters::jsonReaderValues()
{
    QJsonObject json = parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").toJson();
    // Zero entries are dropped and the order of the rest is kept, so this array reads as 443,
    // 1194.
    json["available-ports"] = QJsonArray { 0, 443, 0, 1194 };
    // An unknown route does not fail the reader. It falls back to UDP, which is protocol 0 and is
    // written out again as "UDP".
    json["connectvia"] = "carrier pigeon";
    json["serversite"] = "ATA-South-Pole";
    // A string is not a JSON boolean, so it reads as false, although the object held true before.
    json["manage-route-program-check"] = "yes";
    const QSharedPointer<ConnectionParameters> read = OpenVpnConnectionParameters::fromJson(json);
    QCOMPARE(read.staticCast<OpenVpnConnectionParameters>()->availablePorts(),
        (QList<int> { 443, 1194 }));
    QCOMPARE(read->protocol(), 0);
    QCOMPARE(read->toJson().value("connectvia").toString(), QStringLiteral("UDP"));
    // A site the catalogue lacks gives the record of no site, not a failure.
    QCOMPARE(read->serverSite(), KelvoranServerSite());
    // Cipher, port and digest are still those that Dallas offers over UDP, but without a site
    // there are no options to match them against.
    QVERIFY(!read->cipherSettings().isValid());
    QVERIFY(!read->needsRoutingProgramCheck());

    // A value that is not an array reads as an empty list. The key is present, so the object does
    // not count as malformed.
    json["available-ports"] = "443";
    QVERIFY(OpenVpnConnectionParameters::fromJson(json)
                .staticCast<OpenVpnConnectionParameters>()
                ->availablePorts()
                .isEmpty());
    // The secure tunnel mode is the exception among these values: an unknown name is not replaced
    // by a default but refused, and with a different exception from the one for a missing key.
    json["securetunnel-mode"] = "securetunnel-carrier-pigeon";
    QVERIFY_EXCEPTION_THROWN(
        OpenVpnConnectionParameters::fromJson(json), UnexpectedSwitchValueException);
}

void TestConnectionParameters::settingsFormIsWhatThePreferencesRead()
{
    QSettings store = userStore();
    // A key of another tunnel type, stored beforehand, shows that saving writes over its own keys
    // without emptying the group first.
    store.setValue(QStringLiteral("connection-pref/wireguard-port"), 51820);
    BackendSettings settings;
    const OpenVpnConnectionParameters chosen(fixtureSite(), ConnectVia::tcpWithCustomProxy(),
        "AES-128-GCM", 443, { 443, 8080 }, "SHA256", SecureTunnelShadowSocks, 8388, 0, true);
    // In the group "available-ports" becomes "availablePorts", "securetunnel-mode" becomes
    // "securetunnelmode" and "serversite" becomes "serverSiteid". The port list is stored as a
    // QSettings array, whose entries are numbered from 1 and which has an extra size key, so two
    // ports take up three keys.
    chosen.save(settings);

    // Three keys differ from their JSON twins; the flag and the tunnel type
    // stay out of the group, and keys of other tunnel types stay in it.
    QCOMPARE(groupContents(store, QStringLiteral("connection-pref")),
        (QStringList { "auth=SHA256", "availablePorts/1/port=443", "availablePorts/2/port=8080",
            "availablePorts/size=2", "cipher=AES-128-GCM", "connectvia=TCP_WITH_CUSTOM_PROXY",
            "port=443", "securetunnelmode=securetunnel-shadowsocks", "serverSiteid=USA-Dallas",
            "shadowsocks-port=8388", "wireguard-port=51820", "wstunnel-port=0" }));
    // The tunnel type lives in the connect group, which is why clearing connection-pref leaves it
    // in place.
    QCOMPARE(
        store.value(QStringLiteral("connect/tunnelType")).toString(), QStringLiteral("OpenVPN"));

    // Reads the values back through the class on the GUI's side. Writer and reader share nothing
    // but the key names, so renaming a key on one side only makes a value go missing here.
    const QSharedPointer<ConnectionPreferences> preferences = loadOpenVpnPreferences(settings);
    QCOMPARE(preferences->tunnelType(), TunnelType::openVpn());
    QCOMPARE(preferences->openVpnConnectVia(), ConnectVia::tcpWithCustomProxy());
    QCOMPARE(preferences->cipher(), QStringLiteral("AES-128-GCM"));
    QCOMPARE(preferences->port(), 443);
    QCOMPARE(preferences->availablePorts(), (QList<int> { 443, 8080 }));
    QCOMPARE(preferences->auth(), QStringLiteral("SHA256"));
    QCOMPARE(preferences->secureTunnelMode(), SecureTunnelShadowSocks);
    QCOMPARE(preferences->shadowSocksPort(), 8388);
}

void TestConnectionParameters::secureTunnelModeOutsideTheFourIsRefusedWhenStored()
{
    QSettings store = userStore();
    // A good choice is stored first, so that the last comparison can tell whether the refused
    // write has touched anything.
    parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").writeSettings(store);
    const QStringList stored = groupContents(store, QStringLiteral("connection-pref"));

    // Mode 7 lies outside 0 to 3. The constructor takes it without complaint, and it is refused
    // only when it has to be turned into its stored name.
    const OpenVpnConnectionParameters impossible
        = parameters(ConnectVia::tcp(), "AES-128-GCM", 443, "SHA256", 7);
    QVERIFY_EXCEPTION_THROWN(impossible.toJson(), UnexpectedSwitchValueException);
    // The exception must come before the first change to the store. If the mode were translated
    // halfway through, the new route or port would be left mixed with the old choice, and the
    // comparison below would fail.
    QVERIFY_EXCEPTION_THROWN(impossible.writeSettings(store), UnexpectedSwitchValueException);
    QCOMPARE(groupContents(store, QStringLiteral("connection-pref")), stored);
}

void TestConnectionParameters::description_data()
{
    QTest::addColumn<int>("secureTunnelMode");
    QTest::addColumn<QString>("secureTunnel");
    QTest::newRow("none") << 0 << "None";
    QTest::newRow("ShadowSocks") << 1 << "ShadowSocks";
    QTest::newRow("stunnel") << 2 << "STunnel";
    QTest::newRow("WsTunnel") << 3 << "WssTunnel";
    // The description is more lenient than the stored forms: for an unknown mode it says "None",
    // where toJson() throws.
    QTest::newRow("unknown") << 7 << "None";
}

void TestConnectionParameters::description()
{
    QFETCH(int, secureTunnelMode);
    QFETCH(QString, secureTunnel);
    const OpenVpnConnectionParameters chosen
        = parameters(ConnectVia::tcp(), "AES-256-CBC", 8080, "SHA256", secureTunnelMode);
    // The chosen mode and the option's abilities are separate lines. With mode 2 the text says
    // that STunnel is active and still that it is not available, because the option on port 8080
    // has no such port. The list 1194, 53 comes from parameters(), while 8080 is the port of the
    // resolved option.
    QCOMPARE(chosen.toString(),
        QStringLiteral("ServerSite: USA-Dallas\nTunnelType: OpenVPN\nProtocol: TCP\n"
                       "Available ports: 1194, 53\nSecureTunnel active: %1\n"
                       "Cipher: AES-256-CBC\nPort: 8080\nAuth: SHA256\n"
                       "STunnel available: false\nStealth available: true")
            .arg(secureTunnel));
}

void TestConnectionParameters::cloneReplacesOnlyTheCheck()
{
    const OpenVpnConnectionParameters chosen(fixtureSite(), ConnectVia::udp(), "AES-128-GCM", 53,
        { 53 }, "", SecureTunnelSTunnel, 0, 0, true);
    const QSharedPointer<ConnectionParameters> clone = chosen.cloneShared(false);
    QVERIFY(!clone->needsRoutingProgramCheck());
    QJsonObject json = chosen.toJson();
    // The expected form is the original's own JSON with this one key changed, so a clone that lost
    // or altered another key would be caught.
    json["manage-route-program-check"] = false;
    QCOMPARE(clone->toJson(), json);
    // This port is not part of the JSON form, so the comparison above would not notice if the
    // clone had lost the resolved option.
    QCOMPARE(clone->cipherSettings().stunnelPort(), 1443u);
    // The flag can be turned on again from a clone that has it off, so cloning does not tie it to
    // the earlier value.
    QVERIFY(clone->cloneShared(true)->needsRoutingProgramCheck());
}

void TestConnectionParameters::remoteHosts_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<const ConnectVia *>("connectVia");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("configFile");

    // The route decides which of the site's config files is used, and the hosts are those named in
    // that file.
    QTest::newRow("UDP") << fixtureSite() << ConnectVia::udp()
                         << QStringList { "udp1.dallas.example", "udp2.dallas.example" }
                         << "usa-dallas-udp.ovpn";
    QTest::newRow("TCP through a proxy")
        << fixtureSite() << ConnectVia::tcpWithStealthProxy()
        << QStringList { "tcp1.dallas.example" } << "usa-dallas-tcp.ovpn";
    // A site with an address of its own keeps the hosts of its config file and adds the address at
    // the end. Index 0 picks the UDP file, to go with the UDP route of this row.
    const KelvoranServerSite dedicated = fixtureSite(QStringLiteral("203.0.113.7"));
    // The parentheses make the address part of the list. Without them << would pass it to the row
    // as the value of the next column.
    QTest::newRow("dedicated")
        << dedicated << ConnectVia::udp()
        << (KelvoranServerSite::remoteHostsOfConfigFile(dedicated.configFile(0)) << "203.0.113.7")
        << dedicated.configFile(0).fileName();
}

void TestConnectionParameters::remoteHosts()
{
    QFETCH(KelvoranServerSite, site);
    QFETCH(const ConnectVia *, connectVia);
    QFETCH(QStringList, hosts);
    QFETCH(QString, configFile);
    // Apart from site and route the arguments are the same in all rows, so only those two can
    // account for different hosts.
    const OpenVpnConnectionParameters chosen(
        site, connectVia, "AES-128-GCM", 1194, {}, "SHA512", 0, 0, 0, true);
    QCOMPARE(chosen.remoteHosts(), hosts);
    QCOMPARE(chosen.openVpnConfigFile().fileName(), configFile);
}

void TestConnectionParameters::valuesOfEveryTunnelType_data()
{
    QTest::addColumn<QSharedPointer<ConnectionParameters>>("chosen");
    QTest::addColumn<QString>("tunnelType");
    // Holds the prepare step id and the starting step id, joined by one space as in the list of
    // answers that it is compared with.
    QTest::addColumn<QString>("stepIds");
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("wireGuardPort");
    QTest::addColumn<bool>("hasCipherOption");
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<bool>("validCipherSettings");
    QTest::addColumn<bool>("hasAuthOption");
    QTest::addColumn<QString>("auth");
    // 0 stands for UDP and 1 for TCP. Parameters without a route to choose, such as those for
    // WireGuard, answer 0.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<const ConnectVia *>("openConnectConnectVia");
    // Tells whether assign() puts a new site in place. It is false for the null object and for
    // IpSec, which keep the one they have.
    QTest::addColumn<bool>("assignReplacesSite");

    const KelvoranServerSite site = fixtureSite();
    // The pointer is converted to the base type because a column accepts only values of exactly
    // the type it was added with.
    QTest::newRow("OpenVPN") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenVpnConnectionParameters>::create(site, ConnectVia::tcp(), "AES-128-GCM",
            443, QList<int> { 443 }, "SHA256", 0, 0, 0, true))
                             << "OpenVPN"
                             << "PREPARE_OPENVPN_ENVIRONMENT OPENVPN_STARTING" << true << 0 << false
                             << "AES-128-GCM" << true << true << "SHA256" << 1 << ConnectVia::tcp()
                             << true;
    QTest::newRow("null") << makeNullConnectionParameters() << "WireGuard"
                          << "PREPARE_GENERIC_VPN_ENVIRONMENT GENERIC_VPN_STARTING" << false << 0
                          << false << "n/a" << false << false << "" << 0 << ConnectVia::tcp()
                          << false;
    // For OpenConnect the protocol follows the route: UDP gives 0 here, and the stealth proxy in
    // the next row gives 1.
    QTest::newRow("OpenConnect UDP") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenConnectConnectionParameters>::create(site, ConnectVia::udp(), true))
                                     << "OpenConnect"
                                     << "PREPARE_OPENCONNECT_ENVIRONMENT OPENCONNECT_STARTING"
                                     << true << 0 << false << "n/a" << false << false << "" << 0
                                     << ConnectVia::udp() << true;
    QTest::newRow("OpenConnect TCP, no check")
        << QSharedPointer<ConnectionParameters>(
               QSharedPointer<OpenConnectConnectionParameters>::create(
                   site, ConnectVia::tcpWithStealthProxy(), false))
        << "OpenConnect"
        << "PREPARE_OPENCONNECT_ENVIRONMENT OPENCONNECT_STARTING" << false << 0 << false << "n/a"
        << false << false << "" << 1 << ConnectVia::tcpWithStealthProxy() << true;
    // Without a cipher choice the answers still differ: WireGuard and IpSec give an empty name,
    // OpenConnect and the null object "n/a".
    QTest::newRow("WireGuard") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<WireGuardConnectionParameters>::create(site, 51820, true))
                               << "WireGuard"
                               << "PREPARE_WIREGUARD_ENVIRONMENT WIREGUARD_STARTING" << true
                               << 51820 << false << "" << false << false << "" << 0
                               << ConnectVia::tcp() << true;
    QTest::newRow("IpSec") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<IpSecConnectionParameters>::create(site, true))
                           << "IpSec"
                           << "PREPARE_IPSEC_ENVIRONMENT IPSEC_STARTING" << true << 0 << false << ""
                           << false << false << "" << 0 << ConnectVia::tcp() << false;
}

void TestConnectionParameters::valuesOfEveryTunnelType()
{
    QFETCH(QSharedPointer<ConnectionParameters>, chosen);
    QFETCH(QString, tunnelType);
    QFETCH(QString, stepIds);
    QFETCH(bool, check);
    QFETCH(int, wireGuardPort);
    QFETCH(bool, hasCipherOption);
    QFETCH(QString, cipher);
    QFETCH(bool, validCipherSettings);
    QFETCH(bool, hasAuthOption);
    QFETCH(QString, auth);
    QFETCH(int, protocol);
    QFETCH(const ConnectVia *, openConnectConnectVia);
    QFETCH(bool, assignReplacesSite);

    // Everything but the check flag, so that a copy can be compared whole.
    const auto answers = [](const ConnectionParameters &parameters) {
        // The first five entries are compared with the row's columns by position, so their order
        // must stay as it is. Being a flat list of strings, the answers can be compared in one
        // step, and QCOMPARE names the index at which two lists differ.
        return QStringList {
            parameters.tunnelType()->name(),
            parameters.prepareStepId() + ' ' + parameters.startingStepId(),
            QString::number(parameters.wireGuardPort()),
            parameters.hasCipherOption() ? "cipher option" : "no cipher option",
            parameters.cipher(),
            parameters.cipherSettings().toString(),
            QString::number(parameters.protocol()),
            parameters.openConnectConnectVia()->key(),
            parameters.hasAuthOption() ? "auth option" : "no auth option",
            parameters.toString(),
            parameters.remoteHosts().join(' '),
            QJsonDocument(withoutCheck(parameters.toJson())).toJson(),
        };
    };
    const QStringList expected = answers(*chosen);
    QCOMPARE(expected.mid(0, 5),
        (QStringList { tunnelType, stepIds, QString::number(wireGuardPort),
            hasCipherOption ? "cipher option" : "no cipher option", cipher }));
    QCOMPARE(chosen->needsRoutingProgramCheck(), check);
    QCOMPARE(chosen->cipherSettings().isValid(), validCipherSettings);
    QCOMPARE(chosen->hasAuthOption(), hasAuthOption);
    QCOMPARE(chosen->auth(), auth);
    QCOMPARE(chosen->protocol(), protocol);
    QCOMPARE(chosen->openConnectConnectVia(), openConnectConnectVia);
    // The rows were all built without a secure tunnel, so these three answers need no columns.
    QCOMPARE(chosen->secureTunnelMode(), SecureTunnelNone);
    QCOMPARE(chosen->shadowSocksPort(), 0);
    QCOMPARE(chosen->wsTunnelPort(), 0);

    // The null object is the one kind that ignores the flag given to cloneShared(), so the loop
    // has to know whether it deals with it.
    const bool nullObject = !chosen.dynamicCast<NullConnectionParameters>().isNull();
    for (bool flag : { false, true }) {
        const QSharedPointer<ConnectionParameters> clone = chosen->cloneShared(flag);
        QCOMPARE(clone->needsRoutingProgramCheck(), flag && !nullObject);
        QCOMPARE(answers(*clone), expected);
        // Compared on its own because the JSON of the null object and of IpSec is empty and would
        // not show a changed site.
        QCOMPARE(clone->serverSite(), chosen->serverSite());
    }

    SiteMembers miami;
    miami.city = QStringLiteral("Miami");
    // assign() changes the object it is called on, so it is tried on a clone. That leaves the
    // original as the measure for the comparisons below.
    const QSharedPointer<ConnectionParameters> moved = chosen->cloneShared(check);
    moved->assign(miami.site());
    QCOMPARE(moved->serverSite(), assignReplacesSite ? miami.site() : chosen->serverSite());
    // Apart from the site id the JSON must stay the same, including the cipher and port of OpenVPN
    // parameters. Where assign() keeps the old site, nothing at all may change.
    QJsonObject json = chosen->toJson();
    if (assignReplacesSite)
        json["serversite"] = QStringLiteral("USA-Miami");
    QCOMPARE(moved->toJson(), json);
    QCOMPARE(moved->needsRoutingProgramCheck(), check);
    QCOMPARE(moved->wireGuardPort(), wireGuardPort);
    QCOMPARE(moved->openConnectConnectVia(), openConnectConnectVia);
}

void TestConnectionParameters::startupProducts_data()
{
    QTest::addColumn<QSharedPointer<ConnectionParameters>>("chosen");
    QTest::addColumn<QStringList>("calls");

    // The calls are listed in the order in which the test asks: first the start-up support, then
    // the handler. The number in the second is that of the tunnel type, 0 for OpenVPN, 1 for
    // OpenConnect and 2 for WireGuard.
    QTest::newRow("OpenVPN") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenVpnConnectionParameters>::create(fixtureSite(),
            ConnectVia::tcpWithStealthProxy(), "AES-128-GCM", 443, QList<int> { 443 }, "SHA256", 0,
            0, 0, true))
                             << QStringList { "OpenVPN support via TCP_WITH_STEALTH_PROXY",
                                    "cipher handler 0 for valid AES-128-GCM:443" };
    QTest::newRow("null") << makeNullConnectionParameters()
                          << QStringList { "null support", "null handler" };
    // OpenConnect has no cipher option, yet it asks for a cipher handler and passes invalid
    // settings along, hence the empty cipher and port 0.
    QTest::newRow("OpenConnect") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<OpenConnectConnectionParameters>::create(
            fixtureSite(), ConnectVia::tcp(), true))
                                 << QStringList { "OpenConnect support via TCP",
                                        "cipher handler 1 for invalid :0" };
    QTest::newRow("WireGuard") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<WireGuardConnectionParameters>::create(fixtureSite(), 1443,
            true)) << QStringList { "WireGuard support", "cipher handler 2 for invalid :0" };
    // Like the null object, IpSec asks for the null handler, but its start-up support is its own.
    QTest::newRow("IpSec") << QSharedPointer<ConnectionParameters>(
        QSharedPointer<IpSecConnectionParameters>::create(fixtureSite(), true))
                           << QStringList { "IPsec support", "null handler" };
}

void TestConnectionParameters::startupProducts()
{
    QFETCH(QSharedPointer<ConnectionParameters>, chosen);
    QFETCH(QStringList, calls);

    // Without a creator nothing stands in for the products.
    for (const auto &[product, create] : QList<QPair<QString, std::function<void()>>> {
             { "start-up support", [&] { chosen->createStartupSupport(os); } },
             { "cipher handler", [&] { chosen->createCipherHandler(tracker); } } }) {
        // init() has removed any creator, so both requests must throw. The message has to name the
        // product that could not be made, and the same text serves as the search word.
        try {
            create();
            QFAIL("made without a creator");
        } catch (const std::logic_error &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(product), error.what());
        }
    }

    QStringList recorded;
    // install() takes over the creator, while the list stays here and can be read afterwards.
    StartupProductCreator::install(std::make_unique<RecordingCreator>(recorded));
    chosen->createStartupSupport(os);
    chosen->createCipherHandler(tracker);
    QCOMPARE(recorded, calls);
}

void TestConnectionParameters::factory_data()
{
    QTest::addColumn<QSharedPointer<ConnectionPreferences>>("preferences");
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<KelvoranServerSite>("site");
    // An empty value also means that the made parameters have no valid cipher settings, since only
    // the OpenVPN row resolves an option.
    QTest::addColumn<QString>("scrambleMethod");

    const ServerSiteDetails details = toServerSiteDetails(fixtureSite());
    // The expected site comes from the catalogue rather than from the fixture, because the
    // parameters must be built around the catalogue's own record and not around the details held
    // by the preferences.
    const KelvoranServerSite catalogueSite = findServerSite(loadServerSites(), dallas);
    const auto openVpn = QSharedPointer<OpenVpnConnectionPreferences>::create(details,
        ConnectVia::tcp(), "AES-256-CBC", "SHA256", 8080, QList<int> { 8080, 443 },
        SecureTunnelShadowSocks, 8388, 0);
    QJsonObject openVpnJson = openVpn->toJson();
    // The preferences know nothing of this flag. It is added to their JSON as true because
    // parameters made from a choice start with the check on.
    openVpnJson["manage-route-program-check"] = true;
    // The catalogue's site, so the options are the catalogue's.
    QTest::newRow("OpenVPN") << QSharedPointer<ConnectionPreferences>(openVpn) << openVpnJson
                             << catalogueSite << "obfuscate";
    QTest::newRow("OpenConnect") << QSharedPointer<ConnectionPreferences>(
        QSharedPointer<OpenConnectConnectionPreferences>::create(details, ConnectVia::tcp()))
                                 << QJsonObject { { "tunneltype", "OpenConnect" },
                                        { "serversite", dallas }, { "connectvia", "TCP" },
                                        { "manage-route-program-check", true } }
                                 << catalogueSite << "";
    QTest::newRow("WireGuard") << QSharedPointer<ConnectionPreferences>(
        QSharedPointer<WireGuardConnectionPreferences>::create(details, 51820))
                               << QJsonObject { { "tunneltype", "WireGuard" },
                                      { "serversite", dallas }, { "port", 51820 },
                                      { "manage-route-program-check", true } }
                               << catalogueSite << "";
    // IpSec parameters have an empty JSON form, so in this row the site has to be checked by the
    // separate comparison.
    QTest::newRow("IpSec") << QSharedPointer<ConnectionPreferences>(
        QSharedPointer<IpSecConnectionPreferences>::create(details))
                           << QJsonObject() << catalogueSite << "";
    // No choice reports WireGuard on port 0, so it gives WireGuard parameters.
    QTest::newRow("no choice") << makeNullConnectionPreferences()
                               << QJsonObject { { "tunneltype", "WireGuard" },
                                      { "serversite", KelvoranServerSite().serverSiteId() },
                                      { "port", 0 }, { "manage-route-program-check", true } }
                               << KelvoranServerSite() << "";
}

void TestConnectionParameters::factory()
{
    QFETCH(QSharedPointer<ConnectionPreferences>, preferences);
    QFETCH(QJsonObject, json);
    QFETCH(KelvoranServerSite, site);
    QFETCH(QString, scrambleMethod);

    const QSharedPointer<ConnectionParameters> made = createConnectionParameters(preferences);
    // Not even preferences without a choice lead to the null parameters. They are treated by their
    // tunnel type like any others.
    QVERIFY(!made.dynamicCast<NullConnectionParameters>());
    QCOMPARE(made->tunnelType(), preferences->tunnelType());
    QVERIFY(made->needsRoutingProgramCheck());
    QCOMPARE(made->serverSite(), site);
    QCOMPARE(made->toJson(), json);
    QCOMPARE(made->wireGuardPort(), preferences->wireGuardPort());
    QCOMPARE(made->cipherSettings().isValid(), !scrambleMethod.isEmpty());
    QCOMPARE(made->cipherSettings().scrambleMethod(), scrambleMethod);

    // A site the catalogue lacks gives parameters around the record of no site.
    SiteMembers elsewhere;
    elsewhere.city = QStringLiteral("Austin");
    // This changes the row's preferences object itself, so it has to come after all comparisons
    // that rely on the first site.
    preferences->setServerSiteDetails(toServerSiteDetails(elsewhere.site()));
    const QSharedPointer<ConnectionParameters> lost = createConnectionParameters(preferences);
    // Losing the site does not change the kind of parameters. For OpenVPN it does take away the
    // cipher option, which was valid before, because there is no site left to resolve it against.
    QCOMPARE(lost->tunnelType(), preferences->tunnelType());
    QCOMPARE(lost->serverSite(), KelvoranServerSite());
    QVERIFY(!lost->cipherSettings().isValid());
}

KELVORAN_TEST_MAIN(TestConnectionParameters)
#include "tst_connectionparameters.moc"
