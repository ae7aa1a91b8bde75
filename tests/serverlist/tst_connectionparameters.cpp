#include "ConfigDirectory.h"
#include "SiteMembers.h"
#include "TestMain.h"
#include "model/ConnectVia.h"
#include "model/ConnectionPreferences.h"
#include "model/NullConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "model/TunnelType.h"
#include "model/UnexpectedSwitchValueException.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/createConnectionParameters.h"
#include "settings/BackendSettings.h"
#include "settings/JsonMessageException.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

Q_DECLARE_METATYPE(const ConnectVia *)
Q_DECLARE_METATYPE(KelvoranServerSite)

namespace {

const QString dallas = QStringLiteral("USA-Dallas");

// The user's settings file, at the top level, as the parameters see it.
QSettings userStore()
{
    return QSettings(Settings().fileName(), QSettings::IniFormat);
}

// A site with the options of the site-record fixture, read from its
// configuration directory as the catalogue reads it.
KelvoranServerSite fixtureSite(const QString &dedicatedIp = QString())
{
    const QDir configDir(ConfigDirectory::fixturePath(QStringLiteral("site-record-config")));
    const QList<OpenVpnConfigCipher> options {
        { "AES-256-GCM", { "AES-256-GCM", "AES-128-GCM" }, "UDP", 1194, "SHA512", "", "", true, "",
            "", 0, false },
        { "AES-128-GCM", { "AES-128-GCM" }, "TCP", 443, "SHA256", "", "", false, "", "", 0, false },
        { "AES-256-CBC", { "AES-256-CBC" }, "TCP", 8080, "SHA256", "", "", false, "obfuscate",
            "mask", 0, false },
        { "AES-128-GCM", { "AES-128-GCM" }, "UDP", 53, "", "", "", false, "", "", 1443, false },
    };
    if (!dedicatedIp.isEmpty()) {
        return makeUserDedicatedIpSite(QStringLiteral("__A"), QStringLiteral("office"), dedicatedIp,
            configDir, QString(), 0, false, 0, false, 0, true, QByteArray());
    }
    SiteMembers members;
    members.configDir = configDir;
    members.cipherOptions = options;
    return members.site();
}

OpenVpnConnectionParameters parameters(const ConnectVia *connectVia, const QString &cipher,
    int port, const QString &auth, int secureTunnelMode = SecureTunnelNone)
{
    return OpenVpnConnectionParameters(fixtureSite(), connectVia, cipher, port, { 1194, 53 }, auth,
        secureTunnelMode, 8388, 0, true);
}

// The keys of a group with their values, arrays included, in key order.
QStringList groupContents(QSettings &store, const QString &group)
{
    QStringList contents;
    store.beginGroup(group);
    for (const QString &key : store.allKeys())
        contents.append(key + '=' + store.value(key).toString());
    store.endGroup();
    return contents;
}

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

    void factory();

private:
    std::unique_ptr<ConfigDirectory> m_directory;
};

void TestConnectionParameters::initTestCase()
{
    m_directory = std::make_unique<ConfigDirectory>();
    for (const char *name : { "config5.json", "openconnect.json", "wireguard.json", "wstunnel.json",
             "usa-dallas-udp.ovpn", "usa-dallas-tcp.ovpn" })
        m_directory->addFixture(QStringLiteral("site-record-config/") + name, name);
    m_directory->write("configs2.csv",
        "Country;City;UDP;TCP;STEALTH;BITTORRENT;LATITUDE;LONGITUDE;SHADOWSOCKS\n"
        "USA;Dallas;usa-dallas-udp.ovpn;usa-dallas-tcp.ovpn;no;no;32.78;-96.8;no\n");
}

void TestConnectionParameters::init()
{
    QSettings store = userStore();
    store.remove(QStringLiteral("connection-pref"));
    store.remove(QStringLiteral("connect"));
}

void TestConnectionParameters::nullParametersStandForNoChoice()
{
    const QSharedPointer<ConnectionParameters> null = makeNullConnectionParameters();
    QCOMPARE(null->tunnelType()->name(), QStringLiteral("WireGuard"));
    QCOMPARE(null->cipher(), QStringLiteral("n/a"));
    QCOMPARE(null->prepareStepId(), QStringLiteral("PREPARE_GENERIC_VPN_ENVIRONMENT"));
    QCOMPARE(null->startingStepId(), QStringLiteral("GENERIC_VPN_STARTING"));
    QCOMPARE(null->openConnectConnectVia(), ConnectVia::tcp());
    QCOMPARE(null->serverSite(), KelvoranServerSite());
    QVERIFY(!null->cipherSettings().isValid());
    QVERIFY(null->toJson().isEmpty());
    QVERIFY(!null->needsRoutingProgramCheck());
    // The check cannot be turned on for no connection.
    QVERIFY(!null->cloneShared(true)->needsRoutingProgramCheck());
    QVERIFY(null->cloneShared(true).dynamicCast<NullConnectionParameters>());
}

void TestConnectionParameters::nullParametersReadOnlyTheEmptyObject()
{
    QVERIFY(
        NullConnectionParameters::fromJson(QJsonObject()).dynamicCast<NullConnectionParameters>());
    try {
        NullConnectionParameters::fromJson(QJsonObject { { "tunneltype", "WireGuard" } });
        QFAIL("a non-empty object was read as no connection");
    } catch (const JsonMessageException &exception) {
        QCOMPARE(exception.message(), QStringLiteral("Json malformed"));
    }
}

void TestConnectionParameters::savingNullParametersClearsTheStoredChoice()
{
    BackendSettings settings;
    parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").save(settings);
    QVERIFY(settings.hasConnectionPreferences());
    QCOMPARE(settings.tunnelType(), TunnelType::openVpn());

    makeNullConnectionParameters()->save(settings);
    QVERIFY(!settings.hasConnectionPreferences());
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
    QTest::addColumn<QString>("authAnswer");
    QTest::addColumn<QString>("storedAuth");

    // The option's second cipher is as good as its first.
    QTest::newRow("offered") << ConnectVia::udp() << "AES-128-GCM" << 1194 << "SHA512" << true
                             << false << "SHA512"
                             << "SHA512";
    QTest::newRow("cipher not offered on the port")
        << ConnectVia::udp() << "AES-256-CBC" << 1194 << "SHA512" << false << false << "SHA1"
        << "";
    QTest::newRow("cipher case differs")
        << ConnectVia::udp() << "aes-128-gcm" << 1194 << "SHA512" << false << false << "SHA1"
        << "";
    QTest::newRow("other digest") << ConnectVia::udp() << "AES-128-GCM" << 1194 << "SHA256" << false
                                  << false << "SHA1"
                                  << "";
    QTest::newRow("port of the other protocol")
        << ConnectVia::udp() << "AES-128-GCM" << 443 << "SHA256" << false << false << "SHA1"
        << "";
    // The stealth proxy carries TCP, so the TCP options count.
    QTest::newRow("stealth proxy") << ConnectVia::tcpWithStealthProxy() << "AES-128-GCM" << 443
                                   << "SHA256" << true << false << "SHA256"
                                   << "SHA256";
    QTest::newRow("scrambled") << ConnectVia::tcp() << "AES-256-CBC" << 8080 << "SHA256" << true
                               << true << "SHA256"
                               << "SHA256";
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

    const OpenVpnConnectionParameters chosen = parameters(connectVia, cipher, port, auth);
    QCOMPARE(chosen.cipherSettings().isValid(), valid);
    QCOMPARE(chosen.cipher(), valid ? cipher : QString());
    QCOMPARE(chosen.hasCipherOption(), scrambled);
    QVERIFY(chosen.hasAuthOption());
    QCOMPARE(chosen.auth(), authAnswer);
    // What travels is what was resolved, not what was asked for.
    const QJsonObject json = chosen.toJson();
    QCOMPARE(json.value("cipher").toString(), valid ? cipher : QString());
    QCOMPARE(json.value("port").toInt(-1), valid ? port : 0);
    QCOMPARE(json.value("auth").toString(QStringLiteral("absent")), storedAuth);
    QCOMPARE(chosen.toString().endsWith(QLatin1String("\nInvalid Cipher")), !valid);
}

void TestConnectionParameters::jsonFormRoundTrips()
{
    const OpenVpnConnectionParameters chosen(fixtureSite(), ConnectVia::tcp(), "AES-256-CBC", 8080,
        { 8080, 443 }, "SHA256", SecureTunnelWsTunnel, 8388, 8443, false);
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
    QCOMPARE(read->cipherSettings().scrambleMask(), QStringLiteral("mask"));
    QCOMPARE(read->serverSite().serverSiteId(), dallas);
}

void TestConnectionParameters::jsonReaderRequiresEveryKeyButTunnelType_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("required");
    const QJsonObject json = parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").toJson();
    for (const QString &key : json.keys())
        QTest::newRow(qPrintable(key)) << key << (key != QLatin1String("tunneltype"));
}

void TestConnectionParameters::jsonReaderRequiresEveryKeyButTunnelType()
{
    QFETCH(QString, key);
    QFETCH(bool, required);
    QJsonObject json = parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").toJson();
    json.remove(key);
    try {
        const QSharedPointer<ConnectionParameters> read
            = OpenVpnConnectionParameters::fromJson(json);
        QVERIFY2(!required, "read without a required key");
        QCOMPARE(read->tunnelType(), TunnelType::openVpn());
    } catch (const JsonMessageException &exception) {
        QVERIFY2(required, "refused without a key it does not need");
        QCOMPARE(exception.message(), QStringLiteral("Json malformed"));
    }
}

void TestConnectionParameters::jsonReaderValues()
{
    QJsonObject json = parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").toJson();
    json["available-ports"] = QJsonArray { 0, 443, 0, 1194 };
    json["connectvia"] = "carrier pigeon";
    json["serversite"] = "ATA-South-Pole";
    json["manage-route-program-check"] = "yes";
    const QSharedPointer<ConnectionParameters> read = OpenVpnConnectionParameters::fromJson(json);
    QCOMPARE(read.staticCast<OpenVpnConnectionParameters>()->availablePorts(),
        (QList<int> { 443, 1194 }));
    QCOMPARE(read->protocol(), 0);
    QCOMPARE(read->toJson().value("connectvia").toString(), QStringLiteral("UDP"));
    // A site the catalogue lacks gives the record of no site, not a failure.
    QCOMPARE(read->serverSite(), KelvoranServerSite());
    QVERIFY(!read->cipherSettings().isValid());
    QVERIFY(!read->needsRoutingProgramCheck());

    json["available-ports"] = "443";
    QVERIFY(OpenVpnConnectionParameters::fromJson(json)
                .staticCast<OpenVpnConnectionParameters>()
                ->availablePorts()
                .isEmpty());
    json["securetunnel-mode"] = "securetunnel-carrier-pigeon";
    QVERIFY_EXCEPTION_THROWN(
        OpenVpnConnectionParameters::fromJson(json), UnexpectedSwitchValueException);
}

void TestConnectionParameters::settingsFormIsWhatThePreferencesRead()
{
    QSettings store = userStore();
    store.setValue(QStringLiteral("connection-pref/wireguard-port"), 51820);
    BackendSettings settings;
    const OpenVpnConnectionParameters chosen(fixtureSite(), ConnectVia::tcpWithCustomProxy(),
        "AES-128-GCM", 443, { 443, 8080 }, "SHA256", SecureTunnelShadowSocks, 8388, 0, true);
    chosen.save(settings);

    // Three keys differ from their JSON twins; the flag and the tunnel type
    // stay out of the group, and keys of other tunnel types stay in it.
    QCOMPARE(groupContents(store, QStringLiteral("connection-pref")),
        (QStringList { "auth=SHA256", "availablePorts/1/port=443", "availablePorts/2/port=8080",
            "availablePorts/size=2", "cipher=AES-128-GCM", "connectvia=TCP_WITH_CUSTOM_PROXY",
            "port=443", "securetunnelmode=securetunnel-shadowsocks", "serverSiteid=USA-Dallas",
            "shadowsocks-port=8388", "wireguard-port=51820", "wstunnel-port=0" }));
    QCOMPARE(
        store.value(QStringLiteral("connect/tunnelType")).toString(), QStringLiteral("OpenVPN"));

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
    parameters(ConnectVia::udp(), "AES-128-GCM", 1194, "SHA512").writeSettings(store);
    const QStringList stored = groupContents(store, QStringLiteral("connection-pref"));

    const OpenVpnConnectionParameters impossible
        = parameters(ConnectVia::tcp(), "AES-128-GCM", 443, "SHA256", 7);
    QVERIFY_EXCEPTION_THROWN(impossible.toJson(), UnexpectedSwitchValueException);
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
    QTest::newRow("unknown") << 7 << "None";
}

void TestConnectionParameters::description()
{
    QFETCH(int, secureTunnelMode);
    QFETCH(QString, secureTunnel);
    const OpenVpnConnectionParameters chosen
        = parameters(ConnectVia::tcp(), "AES-256-CBC", 8080, "SHA256", secureTunnelMode);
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
    json["manage-route-program-check"] = false;
    QCOMPARE(clone->toJson(), json);
    QCOMPARE(clone->cipherSettings().stunnelPort(), 1443u);
    QVERIFY(clone->cloneShared(true)->needsRoutingProgramCheck());
}

void TestConnectionParameters::remoteHosts_data()
{
    QTest::addColumn<KelvoranServerSite>("site");
    QTest::addColumn<const ConnectVia *>("connectVia");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("configFile");

    QTest::newRow("UDP") << fixtureSite() << ConnectVia::udp()
                         << QStringList { "udp1.dallas.example", "udp2.dallas.example" }
                         << "usa-dallas-udp.ovpn";
    QTest::newRow("TCP through a proxy")
        << fixtureSite() << ConnectVia::tcpWithStealthProxy()
        << QStringList { "tcp1.dallas.example" } << "usa-dallas-tcp.ovpn";
    const KelvoranServerSite dedicated = fixtureSite(QStringLiteral("203.0.113.7"));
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
    const OpenVpnConnectionParameters chosen(
        site, connectVia, "AES-128-GCM", 1194, {}, "SHA512", 0, 0, 0, true);
    QCOMPARE(chosen.remoteHosts(), hosts);
    QCOMPARE(chosen.openVpnConfigFile().fileName(), configFile);
}

void TestConnectionParameters::factory()
{
    ServerSiteDetails details = toServerSiteDetails(fixtureSite());
    const auto preferences = QSharedPointer<OpenVpnConnectionPreferences>::create(details,
        ConnectVia::tcp(), "AES-256-CBC", "SHA256", 8080, QList<int> { 8080, 443 },
        SecureTunnelShadowSocks, 8388, 0);
    const QSharedPointer<ConnectionParameters> made = createConnectionParameters(preferences);
    QCOMPARE(made->tunnelType(), TunnelType::openVpn());
    QVERIFY(made->needsRoutingProgramCheck());
    QCOMPARE(made->serverSite().serverSiteId(), dallas);
    // The catalogue's site, so the options are the catalogue's.
    QVERIFY(made->cipherSettings().isValid());
    QCOMPARE(made->cipherSettings().scrambleMethod(), QStringLiteral("obfuscate"));
    QJsonObject expected = preferences->toJson();
    expected["manage-route-program-check"] = true;
    QCOMPARE(made->toJson(), expected);

    // A site the catalogue lacks gives parameters around the record of no site.
    SiteMembers elsewhere;
    elsewhere.city = QStringLiteral("Austin");
    preferences->setServerSiteDetails(toServerSiteDetails(elsewhere.site()));
    const QSharedPointer<ConnectionParameters> lost = createConnectionParameters(preferences);
    QCOMPARE(lost->tunnelType(), TunnelType::openVpn());
    QCOMPARE(lost->serverSite(), KelvoranServerSite());
    QVERIFY(!lost->cipherSettings().isValid());
}

KELVORAN_TEST_MAIN(TestConnectionParameters)
#include "tst_connectionparameters.moc"
