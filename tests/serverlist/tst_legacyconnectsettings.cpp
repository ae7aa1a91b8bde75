/*
 * Checks how connection choices stored under the old OpenVPN24 keys are read, matched against the
 * cipher options of a site, converted to connection parameters and finally migrated to the new
 * settings group. The tests work on the real settings file of the test user and on the stored
 * proxy setting, so init() resets both before each row. Storage tests fill the file through
 * storeLegacySettings(), while the matching and conversion tests build the legacy object directly.
 * Small cipher options that differ in transport, port, ciphers and scrambling serve as the site's
 * offer.
 */
#include "LogCapture.h"
#include "SiteMembers.h"
#include "TestMain.h"
#include "model/ConnectVia.h"
#include "model/TunnelType.h"
#include "serverlist/OpenVpn24ConnectionSettings.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "settings/BackendSettings.h"

using kelvoran::test::LogCapture;

// Test columns travel through QVariant, which needs these types declared. The declarations must
// stand at global scope and before the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(const ConnectVia *)
Q_DECLARE_METATYPE(ProxySettings)
Q_DECLARE_METATYPE(const TunnelType *)
Q_DECLARE_METATYPE(QList<OpenVpnConfigCipher>)

namespace {

// Builds a cipher option in which only transport, port, ciphers and scrambling vary. The first
// cipher of the list is also passed as the option's own cipher, so the list must not be empty.
OpenVpnConfigCipher option(const QString &protocol, int port, const QStringList &ciphers,
    const QString &scrambleMethod = QString())
{
    return OpenVpnConfigCipher(ciphers.first(), ciphers, protocol, port, QStringLiteral("SHA256"),
        QString(), QString(), false, scrambleMethod, QString(), 0, false);
}

// AES-128-GCM comes second here on purpose: rows that expect it show that the whole cipher list is
// searched, not just the first entry.
const OpenVpnConfigCipher udp1194 = option("UDP", 1194, { "AES-256-GCM", "AES-128-GCM" });
const OpenVpnConfigCipher udp443 = option("UDP", 443, { "CHACHA20-POLY1305" });
// The only option with a scramble method, which puts it in a group apart from the plain UDP
// options.
const OpenVpnConfigCipher udp53 = option("UDP", 53, { "AES-128-GCM" }, "obfuscate");
// The only TCP option among these four. A legacy setting for UDP finds nothing to connect with in
// a site that has just this one.
const OpenVpnConfigCipher tcp443 = option("TCP", 443, { "none" });

KelvoranServerSite site(const OpenVpnConfigCipherList &options)
{
    SiteMembers members;
    members.cipherOptions = options;
    return members.site();
}

// The user's settings file, at the top level, as the migration sees it.
QSettings userStore()
{
    // QSettings cannot be copied, so the object must be built in the return statement itself;
    // returning a named local would not compile. Objects on the same file within one process see
    // each other's changes.
    return QSettings(Settings().fileName(), QSettings::IniFormat);
}

// The keys of a group with their values, arrays included, in key order.
QStringList groupContents(QSettings &store, const QString &group)
{
    // allKeys() lists keys relative to the current group and includes those of subgroups, so an
    // array shows up as "availablePorts/1/port=443" and "availablePorts/size=1". The group must be
    // closed again, because the caller goes on using the same store.
    QStringList contents;
    store.beginGroup(group);
    for (const QString &key : store.allKeys())
        contents.append(key + '=' + store.value(key).toString());
    store.endGroup();
    return contents;
}

// Writes a full set of old keys. An invalid QVariant in the port list creates an array entry that
// exists but has no port, which is how a test makes a damaged list.
void storeLegacySettings(QSettings &store, const QVariantList &ports)
{
    // Array entries are numbered from 1 in the file, so index 0 becomes
    // "connect/OpenVPN24-ports/1/port". No size is given, so endArray() stores it from the highest
    // index used.
    store.beginWriteArray(QStringLiteral("connect/OpenVPN24-ports"));
    for (int index = 0; index < ports.size(); ++index) {
        store.setArrayIndex(index);
        if (ports.at(index).isValid())
            store.setValue(QStringLiteral("port"), ports.at(index));
        else
            store.setValue(QStringLiteral("other"), 1);
    }
    store.endArray();
    store.setValue(QStringLiteral("connect/OpenVPN24-cipher"), "AES-128-GCM");
    store.setValue(QStringLiteral("connect/OpenVPN24-protocol"), "TCP");
    store.setValue(QStringLiteral("connect/OpenVPN24-stunnel"), false);
    store.setValue(QStringLiteral("connect/OpenVPN24-shadowsocks"), true);
    store.setValue(QStringLiteral("connect/OpenVPN24-shadowsocks-port"), 8388);
    // Lies in the same group but is no OpenVPN24 key. It must survive the removal of the others,
    // and the OpenConnect migration reads it.
    store.setValue(QStringLiteral("connect/protocol-openconnect"), "TCP");
}

} // namespace

class TestLegacyConnectSettings : public QObject {
    Q_OBJECT

private slots:
    void init();

    void transportFollowsTheProxySetting_data();
    void transportFollowsTheProxySetting();
    void legacyCipherOrDefault_data();
    void legacyCipherOrDefault();
    void matchingCipherOptions_data();
    void matchingCipherOptions();
    void conversion_data();
    void conversion();
    void conversionLogsItsChoice();
    void hasLegacySettings_data();
    void hasLegacySettings();
    void readAndRemoveLegacySettings();
    void migration_data();
    void migration();
};

// Runs before every test function and every data row. Without it, keys and a proxy choice left by
// one row would change the transport or the presence check in the next. The "connection-pref"
// group is not reset here.
void TestLegacyConnectSettings::init()
{
    QSettings store = userStore();
    store.remove(QStringLiteral("connect"));
    BackendSettings().setProxySettings(ProxySettings::DIRECT);
}

void TestLegacyConnectSettings::transportFollowsTheProxySetting_data()
{
    QTest::addColumn<ProxySettings>("proxy");
    QTest::addColumn<QString>("storedProtocol");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<const ConnectVia *>("connectVia");

    QTest::newRow("direct TCP") << ProxySettings::DIRECT << "TCP"
                                << "TCP" << ConnectVia::tcp();
    QTest::newRow("direct UDP") << ProxySettings::DIRECT << "UDP"
                                << "UDP" << ConnectVia::udp();
    // The protocol text is kept as stored, but only the exact "TCP" selects TCP. The lower-case
    // form therefore falls back to UDP.
    QTest::newRow("direct, unknown") << ProxySettings::DIRECT << "tcp"
                                     << "tcp" << ConnectVia::udp();
    // A proxy works over TCP only, so the stored UDP is overridden both in the protocol text and
    // in the transport.
    QTest::newRow("stealth") << ProxySettings::STEALTH << "UDP"
                             << "TCP" << ConnectVia::tcpWithStealthProxy();
    QTest::newRow("custom") << ProxySettings::CUSTOM << "UDP"
                            << "TCP" << ConnectVia::tcpWithCustomProxy();
}

void TestLegacyConnectSettings::transportFollowsTheProxySetting()
{
    QFETCH(ProxySettings, proxy);
    QFETCH(QString, storedProtocol);
    QFETCH(QString, protocol);
    QFETCH(const ConnectVia *, connectVia);
    // Must come before the legacy object is built, since the constructor's protocol is judged by
    // the proxy setting in force at that moment.
    BackendSettings().setProxySettings(proxy);
    const OpenVpn24ConnectionSettings legacy("AES-128-GCM", storedProtocol, {}, false, false, 0);
    QCOMPARE(legacy.protocol(), protocol);
    QCOMPARE(legacy.connectVia(), connectVia);
    // The setting in force when the protocol was set counts, not a later one.
    BackendSettings().setProxySettings(ProxySettings::DIRECT);
    // For the stealth and custom rows this would now be a plain transport if the object looked the
    // setting up again. The direct rows cannot tell the difference.
    QCOMPARE(legacy.connectVia(), connectVia);
}

// The stored cipher is kept if any option offers it, in whatever place of its list; otherwise the
// answer is AES-128-GCM, even when no option offers that either.
void TestLegacyConnectSettings::legacyCipherOrDefault_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<OpenVpnConfigCipherList>("options");
    QTest::addColumn<QString>("cipher");

    QTest::newRow("offered") << "AES-128-GCM" << OpenVpnConfigCipherList { udp443, udp1194 }
                             << "AES-128-GCM";
    QTest::newRow("not offered") << "BF-CBC" << OpenVpnConfigCipherList { udp443, udp1194 }
                                 << "AES-128-GCM";
    // The option offers AES-256-GCM, but names are compared case-sensitively, so the lower-case
    // spelling counts as not offered.
    QTest::newRow("case differs") << "aes-256-gcm" << OpenVpnConfigCipherList { udp1194 }
                                  << "AES-128-GCM";
    QTest::newRow("only none") << "BF-CBC" << OpenVpnConfigCipherList { tcp443 } << "AES-128-GCM";
    // The legacy object in this test uses UDP while the option is TCP, so the check for an offered
    // cipher does not look at the transport.
    QTest::newRow("none itself is kept") << "none" << OpenVpnConfigCipherList { tcp443 } << "none";
    QTest::newRow("no options") << "BF-CBC" << OpenVpnConfigCipherList() << "AES-128-GCM";
}

void TestLegacyConnectSettings::legacyCipherOrDefault()
{
    QFETCH(QString, stored);
    QFETCH(OpenVpnConfigCipherList, options);
    QFETCH(QString, cipher);
    const OpenVpn24ConnectionSettings legacy(stored, "UDP", {}, false, false, 0);
    QCOMPARE(legacy.legacyCipherOrDefault(options), cipher);
}

// Expected groups are lists of options for the stored transport. Stored ports pick a group only if
// they match its ports as a whole; otherwise the first group is taken.
void TestLegacyConnectSettings::matchingCipherOptions_data()
{
    QTest::addColumn<OpenVpnConfigCipherList>("options");
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<int>("filterType");
    QTest::addColumn<OpenVpnConfigCipherList>("group");

    // Holds three options for UDP, the transport of the legacy object in this test. The TCP option
    // is there to be left out of every result.
    const OpenVpnConfigCipherList three { udp1194, udp443, udp53, tcp443 };
    // The stored order 443, 1194 differs from the order of the options, yet the group matches, and
    // it comes back in the site's order.
    QTest::newRow("all plain ports")
        << three << QList<int> { 443, 1194 } << 1 << OpenVpnConfigCipherList { udp1194, udp443 };
    QTest::newRow("one port") << three << QList<int> { 443 } << 1
                              << OpenVpnConfigCipherList { udp443 };
    QTest::newRow("obfuscated port")
        << three << QList<int> { 53 } << 1 << OpenVpnConfigCipherList { udp53 };
    // Port 53 belongs to the scrambled option and 443 to a plain one, and no group mixes the two.
    // The first group, with ports 1194 and 443, is used instead.
    QTest::newRow("no such group")
        << three << QList<int> { 53, 443 } << 1 << OpenVpnConfigCipherList { udp1194, udp443 };
    // With this filter the scrambled option is returned although the stored ports are both plain.
    // The next row shows that there is no fallback to plain options when none is scrambled.
    QTest::newRow("obfuscated filter")
        << three << QList<int> { 443, 1194 } << 5 << OpenVpnConfigCipherList { udp53 };
    QTest::newRow("obfuscated filter, none obfuscated") << OpenVpnConfigCipherList { udp1194,
        udp443 } << QList<int> { 443 } << 5 << OpenVpnConfigCipherList();
    QTest::newRow("no options for the transport")
        << OpenVpnConfigCipherList { tcp443 } << QList<int> { 443 } << 1
        << OpenVpnConfigCipherList();
}

void TestLegacyConnectSettings::matchingCipherOptions()
{
    QFETCH(OpenVpnConfigCipherList, options);
    QFETCH(QList<int>, ports);
    QFETCH(int, filterType);
    QFETCH(OpenVpnConfigCipherList, group);
    const OpenVpn24ConnectionSettings legacy("AES-128-GCM", "UDP", ports, false, false, 0);
    QCOMPARE(legacy.matchingCipherOptions(site(options), filterType), group);
}

// In the first row port 80 matches nothing, so the plain group with 1194 and 443 is used. Only the
// option on 443 offers the stored CHACHA20-POLY1305, which makes 443 the chosen port. Both
// wrappers are switched on there, and STunnel takes precedence over ShadowSocks.
void TestLegacyConnectSettings::conversion_data()
{
    QTest::addColumn<OpenVpnConfigCipherList>("options");
    QTest::addColumn<QString>("storedCipher");
    QTest::addColumn<QList<int>>("storedPorts");
    QTest::addColumn<bool>("stunnel");
    QTest::addColumn<bool>("shadowSocks");
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<int>("port");
    QTest::addColumn<QList<int>>("availablePorts");
    QTest::addColumn<int>("secureTunnelMode");

    // No group matches the stored port: the first one, with its ports.
    QTest::newRow("group of plain options")
        << OpenVpnConfigCipherList { udp1194, udp53, udp443 } << "CHACHA20-POLY1305"
        << QList<int> { 80 } << true << true << "CHACHA20-POLY1305" << 443
        << QList<int> { 1194, 443 } << int(SecureTunnelSTunnel);
    // BF-CBC is replaced by AES-128-GCM, which the option on 1194 offers as its second cipher, so
    // the converted settings are valid and do not use the option's first cipher.
    QTest::newRow("stored cipher not offered")
        << OpenVpnConfigCipherList { udp1194 } << "BF-CBC" << QList<int> { 1194 } << false << true
        << "AES-128-GCM" << 1194 << QList<int> { 1194 } << int(SecureTunnelShadowSocks);
    // Nothing to connect with, but no failure either.
    QTest::newRow("no options") << OpenVpnConfigCipherList { tcp443 } << "AES-256-GCM"
                                << QList<int> { 1194 } << false << false << "" << 0 << QList<int>()
                                << int(SecureTunnelNone);
}

// Converts with transport UDP and a fixed ShadowSocks port. An empty expected cipher stands for
// invalid cipher settings; the parameters object itself is returned in that case too.
void TestLegacyConnectSettings::conversion()
{
    QFETCH(OpenVpnConfigCipherList, options);
    QFETCH(QString, storedCipher);
    QFETCH(QList<int>, storedPorts);
    QFETCH(bool, stunnel);
    QFETCH(bool, shadowSocks);
    QFETCH(QString, cipher);
    QFETCH(int, port);
    QFETCH(QList<int>, availablePorts);
    QFETCH(int, secureTunnelMode);

    const OpenVpn24ConnectionSettings legacy(
        storedCipher, "UDP", storedPorts, stunnel, shadowSocks, 8388);
    const QSharedPointer<OpenVpnConnectionParameters> converted
        = legacy.toOpenVpnConnectionParameters(site(options), 1);
    QCOMPARE(converted->cipherSettings().isValid(), !cipher.isEmpty());
    QCOMPARE(converted->cipher(), cipher);
    QCOMPARE(converted->cipherSettings().port(), port);
    QCOMPARE(converted->availablePorts(), availablePorts);
    QCOMPARE(int(converted->secureTunnelMode()), secureTunnelMode);
    // The stored port is carried over even when ShadowSocks is off or loses to STunnel. The old
    // settings have no port for the other wrapper, which therefore stays 0.
    QCOMPARE(converted->shadowSocksPort(), 8388);
    QCOMPARE(converted->wsTunnelPort(), 0);
    QCOMPARE(converted->toJson().value("connectvia").toString(), QStringLiteral("UDP"));
    // Holds for each row, including the one without a usable option.
    QVERIFY(converted->needsRoutingProgramCheck());
}

void TestLegacyConnectSettings::conversionLogsItsChoice()
{
    // Turns the stored UDP into TCP through the stealth proxy, so the TCP option defined below is
    // the one that fits. It has to be set before the legacy object is created.
    BackendSettings().setProxySettings(ProxySettings::STEALTH);
    const OpenVpn24ConnectionSettings legacy("AES-128-GCM", "UDP", { 443 }, false, false, 0);
    const OpenVpnConfigCipher stealth = option("TCP", 443, { "AES-128-GCM" });
    LogCapture log;
    const QSharedPointer<OpenVpnConnectionParameters> converted
        = legacy.toOpenVpnConnectionParameters(site({ stealth }), 1);
    QCOMPARE(converted->toJson().value("connectvia").toString(),
        QStringLiteral("TCP_WITH_STEALTH_PROXY"));
    QVERIFY(converted->cipherSettings().isValid());
    // The text must match to the blank. qDebug puts a blank between its items and quotes around
    // strings, which explains the doubled blanks and the escaped quotes.
    QCOMPARE(log.lines(QtDebugMsg),
        QStringList { QStringLiteral("ConnectionParameters for OpenVPN 2.4:  connectVia:  "
                                     "\"TCP_WITH_STEALTH_PROXY\"  - cipher:  \"%1\"   "
                                     "\"AES-128-GCM\"")
                          .arg(stealth.displayText()) });
}

// The set counts as present only if the four keys of the loop below exist and every entry of the
// port list has a port. An empty list and a missing ShadowSocks port are both accepted, and a port
// of 0 counts as a port.
void TestLegacyConnectSettings::hasLegacySettings_data()
{
    QTest::addColumn<QVariantList>("ports");
    QTest::addColumn<QString>("removedKey");
    QTest::addColumn<bool>("present");

    QTest::newRow("complete") << QVariantList { 443, 0 } << "" << true;
    QTest::newRow("no ports") << QVariantList() << "" << true;
    QTest::newRow("no ShadowSocks port")
        << QVariantList { 443 } << "connect/OpenVPN24-shadowsocks-port" << true;
    QTest::newRow("port entry without port") << QVariantList { 443, QVariant() } << "" << false;
    // Removes one required key per row, and the row takes the key as its name, so a failure shows
    // which key the check ignored.
    for (const char *key : { "connect/OpenVPN24-cipher", "connect/OpenVPN24-protocol",
             "connect/OpenVPN24-stunnel", "connect/OpenVPN24-shadowsocks" })
        QTest::newRow(key) << QVariantList { 443 } << key << false;
}

void TestLegacyConnectSettings::hasLegacySettings()
{
    QFETCH(QVariantList, ports);
    QFETCH(QString, removedKey);
    QFETCH(bool, present);
    QSettings store = userStore();
    storeLegacySettings(store, ports);
    if (!removedKey.isEmpty())
        store.remove(removedKey);
    QCOMPARE(OpenVpn24ConnectionSettings::hasLegacyOpenVpn24Settings(store), present);
}

void TestLegacyConnectSettings::readAndRemoveLegacySettings()
{
    BackendSettings().setProxySettings(ProxySettings::CUSTOM);
    QSettings store = userStore();
    // Mixes a number, a zero and a text. The zero must be kept as a real entry, and "1194" must be
    // read as a number.
    storeLegacySettings(store, { 443, 0, "1194" });
    // A damaged size must not make the reader walk absent entries.
    store.setValue(QStringLiteral("connect/OpenVPN24-ports/size"), 2000000000);
    const OpenVpn24ConnectionSettings legacy
        = OpenVpn24ConnectionSettings::readLegacyOpenVpn24Settings(store);
    QCOMPARE(legacy.ports(), (QList<int> { 443, 0, 1194 }));
    QCOMPARE(legacy.cipher(), QStringLiteral("AES-128-GCM"));
    QCOMPARE(legacy.protocol(), QStringLiteral("TCP"));
    QCOMPARE(legacy.connectVia(), ConnectVia::tcpWithCustomProxy());
    QVERIFY(!legacy.isSTunnel());
    QVERIFY(legacy.isShadowSocks());
    QCOMPARE(legacy.shadowSocksPort(), 8388);

    OpenVpn24ConnectionSettings::removeLegacyOpenVpn24Settings(store);
    store.beginGroup(QStringLiteral("connect"));
    // Everything stored for OpenVPN24 has to go, the overwritten array size included, while the
    // OpenConnect key beside it stays.
    QCOMPARE(store.allKeys(), QStringList { QStringLiteral("protocol-openconnect") });
    store.endGroup();
    // Absent keys read as their defaults.
    const OpenVpn24ConnectionSettings empty
        = OpenVpn24ConnectionSettings::readLegacyOpenVpn24Settings(store);
    QVERIFY(empty.ports().isEmpty());
    QVERIFY(!empty.isShadowSocks());
    QCOMPARE(empty.shadowSocksPort(), 0);
}

// Each choice is the complete content expected in "connection-pref" in key order, so a surplus key
// fails the row as much as a missing one. An empty list means that no choice is written.
void TestLegacyConnectSettings::migration_data()
{
    QTest::addColumn<const TunnelType *>("tunnelType");
    QTest::addColumn<QString>("removedKey");
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<bool>("legacyKeysStay");

    // No group holds the stored port: the transport's first group, with its ports.
    QTest::newRow("OpenVPN") << TunnelType::openVpn() << QString()
                             << QStringList { "auth=SHA256", "availablePorts/1/port=443",
                                    "availablePorts/size=1", "cipher=AES-128-GCM", "connectvia=TCP",
                                    "port=443", "securetunnelmode=securetunnel-shadowsocks",
                                    "serverSiteid=USA-Dallas", "shadowsocks-port=8388",
                                    "wstunnel-port=0" }
                             << false;
    // With one required key missing the old choice is not converted, but the remaining OpenVPN24
    // keys are removed all the same.
    QTest::newRow("OpenVPN, incomplete keys")
        << TunnelType::openVpn() << "connect/OpenVPN24-shadowsocks" << QStringList() << false;
    // OpenConnect takes only its own protocol key and the site id. The OpenVPN24 keys are left in
    // place, and the next row shows that an absent protocol gives UDP.
    QTest::newRow("OpenConnect") << TunnelType::openConnect() << QString()
                                 << QStringList { "connectvia=TCP", "serverSiteid=USA-Dallas" }
                                 << true;
    QTest::newRow("OpenConnect without its protocol")
        << TunnelType::openConnect() << "connect/protocol-openconnect"
        << QStringList { "connectvia=UDP", "serverSiteid=USA-Dallas" } << true;
    // These tunnel types have no old choice to carry over, so nothing is written, yet the
    // OpenVPN24 keys are cleared.
    QTest::newRow("WireGuard") << TunnelType::wireGuard() << QString() << QStringList() << false;
    QTest::newRow("IpSec") << TunnelType::ipSec() << QString() << QStringList() << false;
}

void TestLegacyConnectSettings::migration()
{
    QFETCH(const TunnelType *, tunnelType);
    QFETCH(QString, removedKey);
    QFETCH(QStringList, choice);
    QFETCH(bool, legacyKeysStay);

    QSettings store = userStore();
    // init() does not clear this group, so the choice written by an earlier row would otherwise be
    // found in rows that expect none.
    store.remove(QStringLiteral("connection-pref"));
    storeLegacySettings(store, { 1194 });
    if (!removedKey.isEmpty())
        store.remove(removedKey);
    // Taken after the row's key was removed, so the later comparison asks whether the migration
    // changed anything, not whether the set was complete.
    const QStringList legacyKeys = groupContents(store, QStringLiteral("connect"));

    ConfigDirectory directory;
    for (const char *name : { "openconnect.json", "wireguard.json", "wstunnel.json" })
        directory.addFixture(QStringLiteral("site-record-config/") + name, name);
    SiteMembers members;
    members.configDir = QDir(directory.path());
    // The stored protocol is TCP and the stored port 1194, which only a UDP option uses. The last
    // option is the sole TCP one, hence port 443 in the OpenVPN row.
    members.cipherOptions = { udp1194, udp443, option("TCP", 443, { "AES-128-GCM" }) };
    // The migration is called from inside an unrelated group. It must still read and write at the
    // top level, and it must leave the store in the group it found, as the check after the call
    // demands.
    store.beginGroup(QStringLiteral("preferences"));
    migrateLegacyConnectSettings(store, tunnelType, members.site());
    QCOMPARE(store.group(), QStringLiteral("preferences"));
    store.endGroup();

    QCOMPARE(groupContents(store, QStringLiteral("connection-pref")), choice);
    QStringList remaining = groupContents(store, QStringLiteral("connect"));
    // When the old keys are to go, only the OpenConnect protocol may remain. When they stay, the
    // values must be unchanged too, since each text holds key and value.
    QCOMPARE(remaining,
        legacyKeysStay ? legacyKeys : QStringList { QStringLiteral("protocol-openconnect=TCP") });
}

KELVORAN_TEST_MAIN(TestLegacyConnectSettings)
#include "tst_legacyconnectsettings.moc"
