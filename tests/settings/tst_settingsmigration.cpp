/*
 * Plants a settings file in a temporary home, runs BackendSettings::migrate() on it and judges the
 * outcome by reading the file back, by the captured log, or by both. The migration goes from the
 * stored version up to 14 in one call, so a row that starts at one step also runs the later ones.
 * SnapshotInterfaceKeys therefore saves the file part way, and the rows for early steps are
 * compared with that copy instead of the end state. The home has to be set up before a store is
 * opened, because the stores here are created without a path.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "SettingsMigrationFixture.h"
#include "TestMain.h"
#include "serverlist/LegacyConnectSettingsConverterImpl.h"
#include "settings/BackendSettings.h"
#include "settings/KillSwitchInterfaceKeys.h"

#include <QProcess>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::TemporaryHome;

namespace {

// A machine whose only interface is "planted" (bearer type 1). It keeps the
// file as step 8 to 9 finds it on the disk: later steps, 12 to 13 above all,
// would hide what the steps before it did.
class SnapshotInterfaceKeys : public KillSwitchInterfaceKeys {
public:
    // The key is given without a group, so the store has to arrive inside "preferences": the 8 to
    // 9 rows expect "preferences/internet-kill-switch-interface.1.planted" to be gone.
    void removeKillSwitchSettings(QSettings &store) override
    {
        // Reads the bytes by file name and not through store, which may hold changes that are not
        // written yet. It has to come before the remove, so that the copy shows nothing of step 8
        // to 9.
        onDisk = TemporaryHome::readFile(Settings().fileName());
        store.remove(QStringLiteral("internet-kill-switch-interface.1.planted"));
    }

    // Stays empty when the migration does not reach step 8 to 9, for example when it starts at
    // version 9. steps() reads it for start versions below 8.
    QByteArray onDisk;
};

enum class Catalogue { None, Empty, Bundle };

// The catalogue the migration reads: none recorded, an empty configuration
// directory, or the fixture bundle (USA-Dallas, DEU-Berlin and more) with
// its WebSocket tunnel list.
std::unique_ptr<ConfigDirectory> makeCatalogue(Catalogue catalogue)
{
    // The callers keep the returned pointer in a local variable until migrate() is done, though
    // they do not use it again: dropping it earlier would destroy the directory object before the
    // run.
    if (catalogue == Catalogue::None)
        return nullptr;
    auto directory = std::make_unique<ConfigDirectory>();
    if (catalogue == Catalogue::Bundle) {
        const QDir bundle(ConfigDirectory::fixturePath(QStringLiteral("catalogue-bundle")));
        for (const QString &name : bundle.entryList(QDir::Files))
            directory->addFixture(QStringLiteral("catalogue-bundle/") + name, name);
        directory->addFixture(
            QStringLiteral("site-record-config/wstunnel.json"), QStringLiteral("wstunnel.json"));
    }
    return directory;
}

// Picks out the migration's progress lines and keeps their order, so a comparison with the result
// also catches steps that run twice or in the wrong order. Other debug lines do not disturb it.
QStringList versionLines(const LogCapture &log)
{
    QStringList lines;
    for (const QString &line : log.defaultLines(QtDebugMsg)) {
        if (line.startsWith(QLatin1String("Settings updated to version "))
            || line.startsWith(QLatin1String("Migration Settings:")))
            lines.append(line);
    }
    return lines;
}

// One line for each version reached after from: 12 gives the lines for 13 and 14, and 14 gives an
// empty list. The 14 is the newest version and has to grow with each new step, as do the other
// places here that expect 14.
QStringList updateLines(int from)
{
    QStringList lines;
    for (int version = from + 1; version <= 14; ++version)
        lines.append(QStringLiteral("Settings updated to version %1").arg(version));
    return lines;
}

} // namespace

// Lets the enum be the type of a table column, since Qt Test passes the cells by their meta-type.
// The macro has to stand at global scope, so it cannot move into the unnamed namespace above.
Q_DECLARE_METATYPE(Catalogue)

class TestSettingsMigration : public QObject {
    Q_OBJECT

private slots:
    void runsTheStepsFromTheStoredVersion_data();
    void runsTheStepsFromTheStoredVersion();
    void leavesOtherVersionsAlone_data();
    void leavesOtherVersionsAlone();
    void steps_data();
    void steps();
    void keepsTheChosenSiteTheCatalogueLacks_data();
    void keepsTheChosenSiteTheCatalogueLacks();
    void secretsLeaveTheClearText();
    void interruptedRunResumesAtTheUnfinishedStep();
};

void TestSettingsMigration::runsTheStepsFromTheStoredVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");

    // A file without a version counts as version 1: the expected log is the same as in the
    // "version 1" row, the extra first line and then the versions 2 to 14.
    QTest::newRow("no version")
        << QByteArray()
        << (QStringList { "Migration Settings: from version 1 to version 2" } + updateLines(1));
    // Ends at 13 because 14 has no step left to run; leavesOtherVersionsAlone() covers that case.
    // The row for 13 expects the single line for version 14, so the test skips its check of the
    // default site there.
    for (int version = 1; version <= 13; ++version) {
        QStringList lines = updateLines(version);
        if (version == 1)
            lines.prepend(QStringLiteral("Migration Settings: from version 1 to version 2"));
        QTest::addRow("version %d", version)
            << QByteArray("[General]\nsettingVersion=" + QByteArray::number(version) + "\n")
            << lines;
    }
}

void TestSettingsMigration::runsTheStepsFromTheStoredVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    TemporaryHome home;
    writeSettingsFile(home, content);
    SnapshotInterfaceKeys interfaceKeys;
    LogCapture log;
    {
        // The store lives only inside this block, so that the value set after the migration has
        // reached the file before it is read back.
        BackendSettings settings;
        settings.migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());
        // Every step hands the store back in "preferences".
        settings.setLanBypass(false);
    }
    QCOMPARE(versionLines(log), lines);
    const QVariantMap stored = storedValues(home.readSettingsFile());
    QCOMPARE(stored.value("settingVersion").toInt(), 14);
    // The rows for 2 to 3 and 11 to 12 expect lan-bypass to be "true", so "false" shows the value
    // set after the run. A step that left another group open would have sent it to a different
    // key, and this would fail.
    QCOMPARE(stored.value("preferences/lan-bypass").toString(), QStringLiteral("false"));
    // Step 12 to 13 gives an empty store the default choice.
    if (lines.contains(QStringLiteral("Settings updated to version 13")))
        QCOMPARE(
            stored.value("connection-pref/serverSiteid").toString(), QStringLiteral("USA-Dallas"));
}

// Only a missing version is taken as 1. A version that is present but is zero, negative or no
// number starts no step, and neither does one newer than 14.
void TestSettingsMigration::leavesOtherVersionsAlone_data()
{
    QTest::addColumn<QByteArray>("version");

    QTest::newRow("current") << QByteArray("14");
    QTest::newRow("newer") << QByteArray("15");
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("negative") << QByteArray("-3");
    QTest::newRow("not a number") << QByteArray("seven");
}

void TestSettingsMigration::leavesOtherVersionsAlone()
{
    QFETCH(QByteArray, version);
    TemporaryHome home;
    // Both preferences are ones that the steps remove, seamless-reconnect in 4 to 5 and
    // wireGuard-priKey in 5 to 6, so a migration that ran by mistake would show in the file.
    const QByteArray content = "[General]\nsettingVersion=" + version
        + "\n\n[preferences]\nseamless-reconnect=true\nwireGuard-priKey=plain\n";
    writeSettingsFile(home, content);
    SnapshotInterfaceKeys interfaceKeys;
    LogCapture log;
    BackendSettings().migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());
    // No line of any level may be logged, and the file has to match byte for byte, so even writing
    // the same values back in another order or layout would fail.
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(home.readSettingsFile(), content);
}

// Each row names the version to start from, the changes laid over the fixture for that version,
// and the keys to check. Expected values are not taken straight after the named step: "4 to 5" is
// checked once the file has reached version 8, and rows from 8 up once it has reached 14. A new
// expectation must therefore hold after those later steps too.
void TestSettingsMigration::steps_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QVariantMap>("expected");

    // An invalid QVariant, which steps() reads as "the key must not exist". A key stored with an
    // empty value does not pass for absent.
    const QVariant absent;
    // "*": present, value not compared (enciphered).
    const QVariant present = QStringLiteral("*");

    QTest::newRow("1 to 2")
        << 1 << QVariantMap()
        << QVariantMap { { "preferences/resolve-remote-hostnames-with-fallback-ips", absent },
               { "preferences/prevent-dns-leak", absent } };
    QTest::newRow("2 to 3") << 2 << QVariantMap()
                            << QVariantMap { { "preferences/openvpn243-enabled", absent },
                                   { "preferences/openvpn23-enabled", absent },
                                   { "preferences/pixel-ratio", absent },
                                   { "preferences/lan-bypass", "true" } };
    QTest::newRow("3 to 4, another site")
        << 3 << QVariantMap()
        << QVariantMap { { "preferences/connect/serverSite", absent },
               { "connection-pref/serverSiteid", "DEU-Berlin" } };
    // A stored default site is dropped and not moved, whereas DEU-Berlin in the row above goes to
    // the new key. This shows only in the copy taken at version 8, because step 12 to 13 stores
    // USA-Dallas when no site is chosen.
    QTest::newRow("3 to 4, the default site")
        << 3 << QVariantMap { { "preferences/connect/serverSite", "USA-Dallas" } }
        << QVariantMap { { "preferences/connect/serverSite", absent },
               { "connection-pref/serverSiteid", absent } };
    // manage-routes-in-house takes over the value of seamless-reconnect: true becomes "true" here,
    // and false becomes "false" in the next row. The old key goes in both cases.
    QTest::newRow("4 to 5, seamless")
        << 4 << QVariantMap()
        << QVariantMap { { "preferences/network-server-ip-lookup", absent },
               { "preferences/seamless-reconnect", absent },
               { "preferences/manage-routes-in-house", "true" } };
    QTest::newRow("4 to 5, not seamless")
        << 4 << QVariantMap { { "preferences/seamless-reconnect", false } }
        << QVariantMap { { "preferences/seamless-reconnect", absent },
               { "preferences/manage-routes-in-house", "false" } };
    // This row asks only that an enciphered key is stored; secretsLeaveTheClearText() checks that
    // it can be read back as the original.
    QTest::newRow("5 to 6") << 5 << QVariantMap()
                            << QVariantMap { { "preferences/openconnect-enabled", absent },
                                   { "preferences/wireGuard-priKey", absent },
                                   { "preferences/wireGuard-encrypted-priKey", present } };
    QTest::newRow("6 to 7") << 6 << QVariantMap()
                            << QVariantMap { { "dns/dns-action-afterconnect/dnspreference",
                                   "DNS_PREFERENCE_PUSHED" } };
    QTest::newRow("7 to 8") << 7 << QVariantMap()
                            << QVariantMap { { "dns/migrationFromAskOnStartWasDone", "true" },
                                   { "dns/recover-dns-stack-on-connect", "autoRecover" } };
    // A user who chose "forget" keeps that choice, and the flag stays absent because no value was
    // converted.
    QTest::newRow("7 to 8, forget")
        << 7 << QVariantMap { { "dns/recover-dns-stack-on-connect", "forget" } }
        << QVariantMap { { "dns/migrationFromAskOnStartWasDone", absent },
               { "dns/recover-dns-stack-on-connect", "forget" } };

    // The key of interface "gone" has to survive: removing interface keys is left to the
    // KillSwitchInterfaceKeys object, and the one here removes "planted" alone. A step that wiped
    // every key with that prefix would fail this.
    const QVariantMap killSwitchGone {
        { "preferences/internet-kill-switch-interface.1.planted", absent },
        { "preferences/internet-kill-switch-interface.1.gone", "true" },
        { "preferences/internet-kill-switch", absent },
        { "preferences/enable-interfaces-on-connect", absent },
        { "preferences/internet-kill-switch-disabled-interfaces", absent },
        { "preferences/remove-internet-kill-switch-on-close", absent },
    };
    QVariantMap withFlag = killSwitchGone;
    withFlag.insert("preferences/migrationFromIKSWasDone", "true");
    QVariantMap withoutFlag = killSwitchGone;
    // Naming the key as absent matters: a key left out of the map is not checked at all, so a flag
    // set by mistake would go unnoticed.
    withoutFlag.insert("preferences/migrationFromIKSWasDone", absent);
    QTest::newRow("8 to 9, kill switch on") << 8 << QVariantMap() << withFlag;
    QTest::newRow("8 to 9, kill switch off")
        << 8 << QVariantMap { { "preferences/internet-kill-switch", false } } << withoutFlag;

    // The conversion has its own tables; these show the step hands it the
    // stored tunnel type and site.
    const QVariantMap legacyGone { { "connect/OpenVPN24-cipher", absent },
        { "connect/OpenVPN24-ports/size", absent } };
    // Starts from the legacy keys that must be gone and adds the converted ones. The "size" entry
    // among the legacy keys is the count QSettings keeps for an array, so its absence shows that
    // the old port list went too.
    QVariantMap openVpn = legacyGone;
    // The site's own cipher and digest; the ShadowSocks choice outlives 12 to 13.
    openVpn.insert({ { "connection-pref/serverSiteid", "DEU-Berlin" },
        { "connection-pref/cipher", "AES-256-GCM" }, { "connection-pref/auth", "SHA512" },
        { "connection-pref/port", "1194" }, { "connection-pref/connectvia", "UDP" },
        { "connection-pref/securetunnelmode", "securetunnel-shadowsocks" },
        { "connection-pref/shadowsocks-port", "8388" } });
    QTest::newRow("9 to 10, OpenVPN") << 9 << QVariantMap() << openVpn;
    // Here the old OpenVPN cipher stays in the file, unlike in the rows for the other tunnel
    // types.
    QTest::newRow("9 to 10, OpenConnect")
        << 9 << QVariantMap { { "connect/tunnelType", "OpenConnect" } }
        << QVariantMap { { "connection-pref/serverSiteid", "DEU-Berlin" },
               { "connection-pref/connectvia", "TCP" },
               { "connect/OpenVPN24-cipher", "AES-128-GCM" } };
    for (const char *type : { "WireGuard", "IpSec" }) {
        QVariantMap other = legacyGone;
        other.insert({ { "connection-pref/serverSiteid", "DEU-Berlin" },
            { "connection-pref/cipher", absent } });
        QTest::addRow("9 to 10, %s", type)
            << 9 << QVariantMap { { "connect/tunnelType", type } } << other;
    }

    // The three clear login keys go whether or not the user wanted to be remembered; what differs
    // is whether login/credentials takes their place.
    const QVariantMap loginGone { { "login/username", absent }, { "login/password", absent },
        { "login/rememberCredentials", absent } };
    QVariantMap remembered = loginGone;
    remembered.insert("login/credentials", present);
    QVariantMap forgotten = loginGone;
    forgotten.insert("login/credentials", absent);
    QTest::newRow("10 to 11, remembered") << 10 << QVariantMap() << remembered;
    QTest::newRow("10 to 11, not remembered")
        << 10 << QVariantMap { { "login/rememberCredentials", false } } << forgotten;
    QTest::newRow("11 to 12") << 11 << QVariantMap()
                              << QVariantMap { { "preferences/lan-bypass", "true" } };

    // QSettings numbers array entries from 1, so the two ports are entries 1 and 2 with a size of
    // 2. The chosen port, 443, is the first of them.
    QTest::newRow("12 to 13, OpenVPN")
        << 12 << QVariantMap()
        << QVariantMap { { "connection-pref/serverSiteid", "DEU-Berlin" },
               { "connection-pref/connectvia", "TCP" }, { "connection-pref/cipher", "AES-256-GCM" },
               { "connection-pref/auth", "SHA512" }, { "connection-pref/port", "443" },
               { "connection-pref/availablePorts/1/port", "443" },
               { "connection-pref/availablePorts/2/port", "80" },
               { "connection-pref/availablePorts/size", "2" },
               { "connection-pref/securetunnelmode", "securetunnel-shadowsocks" },
               { "connection-pref/shadowsocks-port", "8388" },
               { "connection-pref/wstunnel-port", "0" } };
    QTest::newRow("12 to 13, OpenConnect")
        << 12 << QVariantMap { { "connect/tunnelType", "OpenConnect" } }
        << QVariantMap { { "connection-pref/serverSiteid", "DEU-Berlin" },
               { "connection-pref/connectvia", "TCP" } };
    QTest::newRow("12 to 13, WireGuard")
        << 12 << QVariantMap { { "connect/tunnelType", "WireGuard" } }
        << QVariantMap { { "connection-pref/serverSiteid", "DEU-Berlin" },
               { "connection-pref/port", "443" }, { "connection-pref/stunnel", "off" },
               { "connection-pref/shadowsocks", "on" } };
    QTest::newRow("12 to 13, IpSec")
        << 12 << QVariantMap { { "connect/tunnelType", "IpSec" } }
        << QVariantMap { { "connection-pref/serverSiteid", "DEU-Berlin" } };
    // The two invalid values leave neither a tunnel type nor anything in the connection-pref
    // group. The step then fills in the default site and port "0", but no cipher.
    QTest::newRow("12 to 13, nothing stored")
        << 12
        << QVariantMap { { "connect/tunnelType", QVariant() }, { "connection-pref", QVariant() } }
        << QVariantMap { { "connection-pref/serverSiteid", "USA-Dallas" },
               { "connection-pref/port", "0" }, { "connection-pref/cipher", absent } };

    // The two switches become one mode, and stunnel wins when both are on. With stunnel "off", as
    // in the next row, the mode is securetunnel-shadowsocks.
    QTest::newRow("13 to 14, OpenVPN")
        << 13 << QVariantMap()
        << QVariantMap { { "connection-pref/securetunnelmode", "securetunnel-stunnel" },
               { "connection-pref/stunnel", absent }, { "connection-pref/shadowsocks", absent } };
    QTest::newRow("13 to 14, OpenVPN, ShadowSocks")
        << 13 << QVariantMap { { "connection-pref/stunnel", "off" } }
        << QVariantMap { { "connection-pref/securetunnelmode", "securetunnel-shadowsocks" } };
    // For WireGuard the step changes nothing here: both switches stay as they were and no mode is
    // written.
    QTest::newRow("13 to 14, WireGuard")
        << 13 << QVariantMap { { "connect/tunnelType", "WireGuard" } }
        << QVariantMap { { "connection-pref/securetunnelmode", absent },
               { "connection-pref/stunnel", "on" }, { "connection-pref/shadowsocks", "on" } };
}

void TestSettingsMigration::steps()
{
    QFETCH(int, version);
    QFETCH(QVariantMap, changes);
    QFETCH(QVariantMap, expected);
    TemporaryHome home;
    installFixture(home, version, changes);
    const auto catalogue = makeCatalogue(Catalogue::Bundle);
    SnapshotInterfaceKeys interfaceKeys;
    BackendSettings().migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());

    const QVariantMap atEnd = storedValues(home.readSettingsFile());
    QCOMPARE(atEnd.value("settingVersion").toInt(), 14);
    // Version 8 itself needs the end state, because the copy is taken before step 8 to 9 has done
    // its work.
    const QVariantMap stored = version < 8 ? storedValues(interfaceKeys.onDisk) : atEnd;
    // Shows that the copy was really taken, as an empty one would give 0, and that the earlier
    // steps were already on the disk when step 8 to 9 began.
    if (version < 8)
        QCOMPARE(stored.value("settingVersion").toInt(), 8);
    // Values are compared as strings, so that "true" or "443" match whatever type the map holds. A
    // missing key reads as an empty string and fails against the texts expected here.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!it.value().isValid())
            QVERIFY2(!stored.contains(it.key()), qPrintable(it.key()));
        else if (it.value() == QStringLiteral("*"))
            QVERIFY2(!stored.value(it.key()).toString().isEmpty(), qPrintable(it.key()));
        else
            QCOMPARE(stored.value(it.key()).toString(), it.value().toString());
    }
}

void TestSettingsMigration::keepsTheChosenSiteTheCatalogueLacks_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("tunnelType");
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<QString>("site");

    // These are the starts of the two steps that convert the connection options. With two tunnel
    // types and three catalogues they make 12 rows. DEU-Berlin is in the bundle, so it is unknown
    // only where the catalogue is missing or empty; JPN-Osaka is used as the site the bundle
    // lacks.
    for (int version : { 9, 12 }) {
        for (const char *type : { "OpenVPN", "OpenConnect" }) {
            QTest::addRow("%d, %s, no catalogue", version, type)
                << version << type << Catalogue::None << "DEU-Berlin";
            QTest::addRow("%d, %s, empty catalogue", version, type)
                << version << type << Catalogue::Empty << "DEU-Berlin";
            QTest::addRow("%d, %s, site dropped", version, type)
                << version << type << Catalogue::Bundle << "JPN-Osaka";
        }
    }
}

void TestSettingsMigration::keepsTheChosenSiteTheCatalogueLacks()
{
    QFETCH(int, version);
    QFETCH(QString, tunnelType);
    QFETCH(Catalogue, catalogue);
    QFETCH(QString, site);
    TemporaryHome home;
    installFixture(home, version,
        { { "connect/tunnelType", tunnelType }, { "connection-pref/serverSiteid", site } });
    const auto directory = makeCatalogue(catalogue);
    SnapshotInterfaceKeys interfaceKeys;
    BackendSettings().migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());

    const QVariantMap stored = storedValues(home.readSettingsFile());
    // A site that cannot be looked up must not be replaced by the default USA-Dallas, which is for
    // a store with no choice at all.
    QCOMPARE(stored.value("connection-pref/serverSiteid").toString(), site);
    // The options are converted all the same.
    const bool tcp = version == 12 || tunnelType == QLatin1String("OpenConnect");
    // OpenVPN options converted from version 9 end as UDP, while those from version 12 end as TCP,
    // the same values as in the steps() rows. OpenConnect gives TCP from either version.
    QCOMPARE(stored.value("connection-pref/connectvia").toString(),
        tcp ? QStringLiteral("TCP") : QStringLiteral("UDP"));
}

// Starts at version 1 so that one run passes both steps that deal with secrets: 5 to 6 for the
// WireGuard key and 10 to 11 for the login.
void TestSettingsMigration::secretsLeaveTheClearText()
{
    TemporaryHome home;
    installFixture(home, 1, {});
    SnapshotInterfaceKeys interfaceKeys;
    BackendSettings().migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());

    const QByteArray bytes = home.readSettingsFile();
    QVERIFY(!bytes.contains("Clear-Text-Passw0rd-Fixture"));
    // Searched for without the "=" that ends the key, so that a match does not depend on how the
    // file writes that character.
    QVERIFY(!bytes.contains("cGxhaW4tdGV4dC13aXJlZ3VhcmQta2V5LWZpeHR1cmU"));
    QVERIFY(!bytes.contains("plain-text-wireguard-key-fixture"));
    // A new store reads the values back from the file, which shows that they were converted and
    // not just deleted.
    BackendSettings settings;
    QCOMPARE(settings.wireGuardPrivateKey(),
        QStringLiteral("cGxhaW4tdGV4dC13aXJlZ3VhcmQta2V5LWZpeHR1cmU="));
    QCOMPARE(settings.loginUsername(), QStringLiteral("traveller"));
    QCOMPARE(settings.loginPassword(), QStringLiteral("Clear-Text-Passw0rd-Fixture"));
}

// Runs the first part in a separate program that ends before step 8 to 9 is stored, then finishes
// the migration in this process. It holds only if each step is saved together with its version
// number before the next begins.
void TestSettingsMigration::interruptedRunResumesAtTheUnfinishedStep()
{
    TemporaryHome home;
    installFixture(home, 1, {});
    QProcess interrupted;
    // The program gets no arguments, so it has to find the same settings file through the
    // environment it inherits from this process.
    interrupted.start(QStringLiteral(KELVORAN_INTERRUPTED_MIGRATION), QStringList());
    QVERIFY(interrupted.waitForFinished(kelvoran::test::scaled(60000)));
    // A normal exit with the agreed code tells the planned stop from a crash and from a migration
    // that ran to its end.
    QCOMPARE(interrupted.exitStatus(), QProcess::NormalExit);
    QCOMPARE(interrupted.exitCode(), interruptedExitCode);

    // Steps 1 to 7 are on the disk, 8 to 9 is not.
    QVariantMap stored = storedValues(home.readSettingsFile());
    // The checks that follow take a trace of single steps: the old site key went in 3 to 4, the
    // clear WireGuard key in 5 to 6, and autoRecover came in 7 to 8. The kill switch and the login
    // password are still there because 8 to 9 and 10 to 11 have yet to run.
    QCOMPARE(stored.value("settingVersion").toInt(), 8);
    QVERIFY(!stored.contains("preferences/connect/serverSite"));
    QVERIFY(!stored.contains("preferences/wireGuard-priKey"));
    QCOMPARE(
        stored.value("dns/recover-dns-stack-on-connect").toString(), QStringLiteral("autoRecover"));
    QCOMPARE(stored.value("preferences/internet-kill-switch").toString(), QStringLiteral("true"));
    QVERIFY(stored.contains("login/password"));

    SnapshotInterfaceKeys interfaceKeys;
    LogCapture log;
    BackendSettings().migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());
    // Exactly the versions 9 to 14, without the line of step 1 to 2: no finished step is run
    // again.
    QCOMPARE(versionLines(log), updateLines(8));
    stored = storedValues(home.readSettingsFile());
    QCOMPARE(stored.value("settingVersion").toInt(), 14);
    QVERIFY(!stored.contains("preferences/internet-kill-switch"));
    // The flag is set only when the kill switch was on, so it shows that the interrupted run had
    // left that value for the resumed step to read.
    QCOMPARE(
        stored.value("preferences/migrationFromIKSWasDone").toString(), QStringLiteral("true"));
}

KELVORAN_TEST_MAIN(TestSettingsMigration)
#include "tst_settingsmigration.moc"
