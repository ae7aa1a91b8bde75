/*
 * Runs BackendSettings on a throwaway settings file and checks how dedicated IP entries and custom
 * WireGuard configurations are stored, read back and cleared. Each test creates a TemporaryHome,
 * sets the configuration directory and then looks from two sides: through BackendSettings, and
 * through a second QSettings on the same file that sees the raw keys. The describe overloads
 * flatten entries to text, so that whole lists compare in one step. The configuration directory
 * has to be set before anything is read, because the list readers answer with empty lists without
 * it.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "model/WireGuardConfig.h"
#include "settings/BackendSettings.h"
#include "settings/DedicatedIpEntry.h"

#include <QSettings>

using kelvoran::test::LogCapture;

namespace {

// Kept as text, not as decoded bytes. The first test searches the settings file for this text, for
// its decoded bytes, for a second base64 layer over it and for the hex form of the bytes.
const QByteArray dedicatedKey = "mLJ0sW3VgmzxGyBn6jp+ySs3BBvGEPrd3hr6k1hJPlE=";

// Stored elements count from 1 while the lists count from 0, so list index 1 is element 2 here.
// The same string is also handed to makeSecretCipher, so it serves both as the place of the value
// and as an input to its cipher.
QString dedicatedKeyName(int element)
{
    return QStringLiteral("server-sites/dedicated-ip/%1/dedicatedIpWireGuardPrivateKey")
        .arg(element);
}

QString customConfigName(int element)
{
    return QStringLiteral("server-sites/wireguardcustomconfig/%1/wireguard-config").arg(element);
}

// The file from its top level, as an outsider reads it.
QVariant rawValue(const QString &key)
{
    // QSettings objects on the same file share their state within a process, so this sees changes
    // of an open BackendSettings before they reach the disk.
    return QSettings(BackendSettings().fileName(), QSettings::IniFormat).value(key);
}

void setRawValue(const QString &key, const QVariant &value)
{
    QSettings(BackendSettings().fileName(), QSettings::IniFormat).setValue(key, value);
}

// A null string takes the directory away again, which one test does while its BackendSettings
// object stays open.
void setConfigDir(const QString &path)
{
    setRawValue(QStringLiteral("config/configDir"), path);
}

QString fixtureText(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../fixtures/") + name));
    // A fixture that cannot be opened gives a null string here, not a test failure.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

DedicatedIpEntry entry(const QString &address, const QByteArray &keyData = QByteArray())
{
    DedicatedIpEntry entry;
    entry.countryCode = QStringLiteral("DEU");
    entry.comment = QStringLiteral("office ") + address;
    entry.ipAddress = address;
    entry.wireGuardKeyData = keyData;
    return entry;
}

QString describe(const DedicatedIpEntry &entry)
{
    // The order of the fields is fixed, since dedicatedIpDefaults compares against a literal line.
    // Flags become 0 or 1, and an OpenConnect port that is not set becomes "default", which no
    // port number can be mistaken for.
    return QStringList { entry.countryCode, entry.comment, QString::number(entry.serverManaged),
        entry.ipAddress, entry.openVpnProtocol, QString::number(entry.openVpnPort),
        QString::number(entry.wireGuardSupported), QString::number(entry.wireGuardPort),
        QString::number(entry.openConnectSupported),
        entry.openConnectPort ? QString::number(*entry.openConnectPort) : QStringLiteral("default"),
        QString::number(entry.openVpnSupported), QString::fromLatin1(entry.wireGuardKeyData) }
        .join(QLatin1Char('|'));
}

QStringList describe(const QList<DedicatedIpEntry> &entries)
{
    QStringList lines;
    for (const DedicatedIpEntry &entry : entries)
        lines.append(describe(entry));
    return lines;
}

QStringList describe(const QList<WireGuardConfig> &configs)
{
    // The text of the configuration is not part of the line. Tests that need it verbatim compare
    // configText() on their own.
    QStringList lines;
    for (const WireGuardConfig &config : configs)
        lines.append(config.countryCode() + '|' + config.comment() + '|' + config.privateKey());
    return lines;
}

} // namespace

// One temporary directory is the configuration directory of all the tests, while each test has its
// own TemporaryHome for the settings file.
class ServerSiteEntriesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_configDir;

private slots:
    void dedicatedIpsAreStoredWithTheirKeyEnciphered()
    {
        kelvoran::test::TemporaryHome home;
        setConfigDir(m_configDir.path());
        // The fields are set away from their defaults, for example 51820 instead of 9443 for the
        // WireGuard port, so that a field lost on the way to the file shows in the comparison.
        DedicatedIpEntry full = entry("198.51.100.7", dedicatedKey);
        full.serverManaged = true;
        full.openVpnProtocol = QStringLiteral("TCP");
        full.openVpnPort = 443;
        full.wireGuardSupported = true;
        full.wireGuardPort = 51820;
        full.openConnectSupported = false;
        full.openConnectPort = 8443;
        full.openVpnSupported = false;
        // The entry without a key comes first, so element 1 covers the empty key and element 2 the
        // enciphered one.
        const QList<DedicatedIpEntry> entries { entry("198.51.100.9"), full };
        {
            BackendSettings settings;
            // Three entries are written first so that the next call has to shrink the stored list
            // from three elements to two.
            settings.setDedicatedIpEntries(
                { entry("192.0.2.1"), entry("192.0.2.2"), entry("192.0.2.3") });
            settings.setDedicatedIpEntries(entries);
            QCOMPARE(describe(settings.dedicatedIpEntries()), describe(entries));
        }

        // The old third element is gone, and the key is nowhere in the clear.
        QCOMPARE(rawValue("server-sites/dedicated-ip/size").toInt(), 2);
        QVERIFY(!rawValue("server-sites/dedicated-ip/3/ip-address").isValid());
        QCOMPARE(rawValue("server-sites/dedicated-ip/2/ip-address").toString(),
            QStringLiteral("198.51.100.7"));
        // QSettings gives a stored QByteArray back as a QByteArray, so the type QString shows that
        // the sealed key was stored as text.
        QCOMPARE(rawValue(dedicatedKeyName(2)).userType(), int(QMetaType::QString));
        // This holds for an empty value and for an absent one, as both convert to an empty
        // QByteArray.
        QCOMPARE(rawValue(dedicatedKeyName(1)).toByteArray(), QByteArray());
        const QByteArray file = home.readSettingsFile();
        // Shows that the entries did reach the file. Without it the searches below would also pass
        // on an empty file.
        QVERIFY(file.contains("198.51.100.7"));
        for (const QByteArray &form : { dedicatedKey, QByteArray::fromBase64(dedicatedKey),
                 dedicatedKey.toBase64(), QByteArray::fromBase64(dedicatedKey).toHex() })
            QVERIFY2(!file.contains(form), form.constData());
        QCOMPARE(BackendSettings().dedicatedIpEntries().at(1).wireGuardKeyData, dedicatedKey);

        // A key in the form before sealing still reads.
        const std::optional<Salsa20> cipher = BackendSettings().makeSecretCipher(
            dedicatedKeyName(2), BackendSettings::SecretUse::Read);
        // A failed QVERIFY leaves the test, so the optional is dereferenced only when it holds a
        // cipher.
        QVERIFY(cipher);
        // The bare result of process replaces the sealed text under the same key. The reader has
        // to turn either form into dedicatedKey.
        setRawValue(dedicatedKeyName(2), cipher->process(dedicatedKey));
        QCOMPARE(BackendSettings().dedicatedIpEntries().at(1).wireGuardKeyData, dedicatedKey);
    }

    void dedicatedIpDefaults()
    {
        kelvoran::test::TemporaryHome home;
        setConfigDir(m_configDir.path());
        // Each element has a single key, so the reader must fill in the other fields by itself.
        setRawValue("server-sites/dedicated-ip/1/ip-address", "203.0.113.4");
        setRawValue("server-sites/dedicated-ip/2/comment", "nothing else");
        // A damaged size must not make the reader walk absent elements.
        setRawValue("server-sites/dedicated-ip/size", 2000000000);

        DedicatedIpEntry first;
        first.ipAddress = QStringLiteral("203.0.113.4");
        DedicatedIpEntry second;
        second.comment = QStringLiteral("nothing else");
        QCOMPARE(describe(BackendSettings().dedicatedIpEntries()), describe({ first, second }));
        // The comparison above would still pass if the reader and the struct changed their
        // defaults together, so the literal pins them: WireGuard port 9443, OpenConnect and
        // OpenVPN supported, WireGuard not.
        QCOMPARE(describe(first), QStringLiteral("||0|203.0.113.4||0|0|9443|1|default|1|"));
    }

    void keyGoesIntoTheFirstMatchingElementOnly()
    {
        kelvoran::test::TemporaryHome home;
        setConfigDir(m_configDir.path());
        BackendSettings settings;
        settings.setDedicatedIpEntries(
            { entry("192.0.2.1", "old one"), entry("192.0.2.5"), entry("192.0.2.5", "old two") });
        const auto isFive
            = [](const DedicatedIpEntry &stored) { return stored.ipAddress == "192.0.2.5"; };

        // Elements 2 and 3 both match. Element 2 takes the key and element 3 keeps "old two", so
        // the search must end at the first match.
        settings.setDedicatedIpWireGuardKeyData(isFive, dedicatedKey);
        QCOMPARE(describe(settings.dedicatedIpEntries()),
            describe({ entry("192.0.2.1", "old one"), entry("192.0.2.5", dedicatedKey),
                entry("192.0.2.5", "old two") }));

        // With no match nothing may be stored, neither in an existing element nor as a new one.
        settings.setDedicatedIpWireGuardKeyData(
            [](const DedicatedIpEntry &) { return false; }, "unused");
        QCOMPARE(settings.dedicatedIpEntries().at(1).wireGuardKeyData, dedicatedKey);
    }

    void withoutConfigDirectoryReadersAreEmptyAndTheKeyWriterIdle()
    {
        kelvoran::test::TemporaryHome home;
        setConfigDir(m_configDir.path());
        const WireGuardConfig config("NLD", "home", fixtureText("wireguard-typical.conf"));
        BackendSettings settings;
        settings.setDedicatedIpEntries({ entry("192.0.2.1") });
        settings.setWireGuardCustomConfigs({ config });

        // The object that wrote the entries stays open. It must notice the change, so the
        // directory is looked up when a reader is called and not just once at construction.
        setConfigDir(QString());
        QVERIFY(settings.dedicatedIpEntries().isEmpty());
        QVERIFY(settings.wireGuardCustomConfigs().isEmpty());
        // The predicate accepts every entry, so only the absent directory can keep the key from
        // being written.
        settings.setDedicatedIpWireGuardKeyData(
            [](const DedicatedIpEntry &) { return true; }, dedicatedKey);
        QCOMPARE(rawValue(dedicatedKeyName(1)).toByteArray(), QByteArray());

        // The list writers do not need it.
        settings.setDedicatedIpEntries({ entry("192.0.2.1"), entry("192.0.2.2") });
        settings.setWireGuardCustomConfigs({ config, config });
        // Put back so that the readers can show what the writers stored without it.
        setConfigDir(m_configDir.path());
        QCOMPARE(settings.dedicatedIpEntries().size(), 2);
        QCOMPARE(settings.wireGuardCustomConfigs().size(), 2);

        // Each of them went back to "preferences".
        settings.setLanBypass(false);
        QCOMPARE(rawValue("preferences/lan-bypass").toBool(), false);
    }

    void customConfigsAreStoredEnciphered()
    {
        kelvoran::test::TemporaryHome home;
        setConfigDir(m_configDir.path());
        const QString typical = fixtureText("wireguard-typical.conf");
        const QString hooks = fixtureText("wireguard-hooks-and-extra-keys.conf");
        const QList<WireGuardConfig> configs { WireGuardConfig("NLD", "home", typical),
            WireGuardConfig("CHE", "lake", hooks) };
        {
            BackendSettings settings;
            settings.setWireGuardCustomConfigs(configs);
            const QList<WireGuardConfig> read = settings.wireGuardCustomConfigs();
            QCOMPARE(describe(read), describe(configs));
            // The second text has hooks and extra keys, and must come back with them, not only
            // with the fields that describe shows.
            QCOMPARE(read.at(1).configText(), hooks);
        }

        QCOMPARE(rawValue(customConfigName(1)).userType(), int(QMetaType::QString));
        const QByteArray file = home.readSettingsFile();
        QVERIFY(file.contains("wireguard-config"));
        for (const QString &text : { typical, hooks }) {
            QVERIFY(!file.contains(text.toUtf8().toBase64()));
            // The first 40 base64 characters stand for the first 30 bytes, so this also finds a
            // plain text whose encoding differs or is cut further on.
            QVERIFY(!file.contains(text.toUtf8().toBase64().left(40)));
        }
        QVERIFY(!file.contains(configs.at(0).privateKey().toLatin1()));
        // Works because this test stores no dedicated IPs: the name dedicatedIpWireGuardPrivateKey
        // contains the same word.
        QVERIFY(!file.contains("PrivateKey"));

        BackendSettings settings;
        settings.setWireGuardCustomConfigs({});
        QVERIFY(settings.wireGuardCustomConfigs().isEmpty());
        // An empty list has to remove the old elements themselves, not only set the size to 0, or
        // enciphered keys would stay behind.
        QVERIFY(!rawValue(customConfigName(1)).isValid());
    }

    // An entry that does not read is kept by a save, as it was: it may hold
    // the only copy of a private key.
    void saveKeepsTheEntriesThatDoNotRead()
    {
        kelvoran::test::TemporaryHome home;
        setConfigDir(m_configDir.path());
        const QString typical = fixtureText("wireguard-typical.conf");
        const QString hooks = fixtureText("wireguard-hooks-and-extra-keys.conf");
        BackendSettings settings;
        // The middle entry is the one damaged below, so the kept entry has a readable neighbour on
        // each side.
        settings.setWireGuardCustomConfigs({ WireGuardConfig("NLD", "home", typical),
            WireGuardConfig("DEU", "office", typical), WireGuardConfig("CHE", "lake", hooks) });
        QString damaged = rawValue(customConfigName(2)).toString();
        // One character changes and the length stays. An 'A' becomes 'B' and anything else becomes
        // 'A', so the new character always differs from the old one.
        damaged[damaged.size() / 2] = damaged.at(damaged.size() / 2) == 'A' ? 'B' : 'A';
        setRawValue(customConfigName(2), damaged);

        QList<WireGuardConfig> configs = settings.wireGuardCustomConfigs();
        // Elements 1 and 3 are left, so index 1 of this list is stored element 3.
        QCOMPARE(describe(configs).size(), 2);
        configs[0] = WireGuardConfig("NLD", "home again", typical);
        settings.setWireGuardCustomConfigs(configs);

        // Two configurations were saved but three elements remain: the unreadable one keeps its
        // number, its raw text and its comment.
        QCOMPARE(rawValue("server-sites/wireguardcustomconfig/size").toInt(), 3);
        QCOMPARE(rawValue(customConfigName(2)).toString(), damaged);
        QCOMPARE(rawValue("server-sites/wireguardcustomconfig/2/comment").toString(),
            QStringLiteral("office"));
        const QList<WireGuardConfig> read = BackendSettings().wireGuardCustomConfigs();
        QCOMPARE(describe(read), describe(configs));
        QCOMPARE(read.at(1).configText(), hooks);
    }

    // Logging out takes the account's data and the dedicated IPs the account
    // service manages; the user's own entries, their keys and the personal
    // servers stay, also an own entry the reader cannot show.
    void loggingOutClearsTheAccount()
    {
        kelvoran::test::TemporaryHome home;
        setConfigDir(m_configDir.path());
        DedicatedIpEntry managed = entry("203.0.113.5", dedicatedKey);
        managed.serverManaged = true;
        const QList<DedicatedIpEntry> own { entry("198.51.100.7", dedicatedKey),
            entry("198.51.100.8"), entry("198.51.100.9", "second key") };
        const QList<WireGuardConfig> personal { WireGuardConfig(
            "NLD", "home", fixtureText("wireguard-typical.conf")) };
        {
            BackendSettings settings;
            settings.setLoginCredentials("alice", "secret");
            settings.setSecurityToken("token");
            // The managed entries stand at elements 1 and 3, among the user's own. Removing one
            // renumbers those behind it, so own.at(0) moves from element 2 to 1. As the cipher is
            // made for a key name with the element number in it, the keys have to be read and
            // sealed anew for their new places.
            settings.setDedicatedIpEntries({ managed, own.at(0), managed, own.at(1), own.at(2) });
            setRawValue("server-sites/dedicated-ip/3/server-managed", "not a flag");
            settings.setWireGuardCustomConfigs(personal);
            settings.setConfigDownloadDate(QDateTime::currentDateTime());
            settings.setNextDueDate(QDate::currentDate());
            settings.setPathToBeforeConnectScript("/opt/before.sh");
            settings.clearAccountData();
        }

        BackendSettings settings;
        QVERIFY(!settings.hasLoginCredentials());
        QVERIFY(!settings.hasSecurityToken());
        // Its flag was overwritten with text that is no boolean. Such an entry counts as the
        // user's own, so it survives with its key, and the flag reads as false.
        DedicatedIpEntry unreadableFlag = managed;
        unreadableFlag.serverManaged = false;
        QCOMPARE(describe(settings.dedicatedIpEntries()),
            describe(QList<DedicatedIpEntry> { own.at(0), unreadableFlag, own.at(1), own.at(2) }));
        // Of the five elements only the first was removed.
        QCOMPARE(rawValue("server-sites/dedicated-ip/size").toInt(), 4);
        QCOMPARE(describe(settings.wireGuardCustomConfigs()), describe(personal));
        // The token stays as an empty value; the dates go.
        QCOMPARE(rawValue("login/security-token").toByteArray(), QByteArray());
        QVERIFY(rawValue("login/security-token").isValid());
        QVERIFY(!rawValue("preferences/config-download-date").isValid());
        QVERIFY(!rawValue("preferences/next-due-date").isValid());
        // Preferences that are not the account's stay.
        QCOMPARE(settings.pathToBeforeConnectScript(), QString("/opt/before.sh"));
    }

    // Older versions stored the text as plain base64, the private key in the
    // clear; the reader takes such entries and stores them enciphered. Entries
    // that are not valid configurations are left out without a trace of their
    // text in the log.
    void plainAndInvalidCustomConfigs()
    {
        kelvoran::test::TemporaryHome home;
        setConfigDir(m_configDir.path());
        const QString typical = fixtureText("wireguard-typical.conf");
        const QString twoPeers = fixtureText("wireguard-two-peers.conf");
        // Elements 1 and 4 are valid and equal, element 2 decodes to a text with two peers, and
        // element 3 does not decode at all.
        const QList<QByteArray> stored { typical.toUtf8().toBase64(), twoPeers.toUtf8().toBase64(),
            "not base64 !!", typical.toUtf8().toBase64() };
        for (int i = 0; i < stored.size(); ++i) {
            const QString element
                = QStringLiteral("server-sites/wireguardcustomconfig/%1/").arg(i + 1);
            setRawValue(element + "country-code", "NLD");
            setRawValue(element + "comment", QStringLiteral("server %1").arg(i + 1));
            setRawValue(element + "wireguard-config", stored.at(i));
        }
        // The elements were written one by one under their full names, so the size that belongs to
        // the list has to be written by hand.
        setRawValue("server-sites/wireguardcustomconfig/size", stored.size());

        const QString privateKey = WireGuardConfig("", "", typical).privateKey();
        const QStringList expected { "NLD|server 1|" + privateKey, "NLD|server 4|" + privateKey };
        {
            LogCapture log;
            BackendSettings settings;
            QCOMPARE(describe(settings.wireGuardCustomConfigs()), expected);
            // One warning each for elements 2 and 3.
            QCOMPARE(log.text().count("Warning: wireguard configuration not valid: "), 2);
            // Each "name = value" line is cut at its first '=' only, so a key that ends in '=' is
            // searched for with its padding.
            for (const QString &line : twoPeers.split('\n')) {
                if (line.contains('='))
                    QVERIFY2(
                        !log.text().contains(line.section('=', 1).trimmed()), qPrintable(line));
            }
        }

        // No save was called in between: reading the list was enough to replace the plain values
        // of elements 1 and 4.
        QVERIFY(rawValue(customConfigName(1)).toByteArray() != stored.at(0));
        QVERIFY(rawValue(customConfigName(4)).toByteArray() != stored.at(3));
        // The invalid entry must keep its bytes, since a rewrite could lose a key that the user
        // may still need.
        QCOMPARE(rawValue(customConfigName(2)).toByteArray(), stored.at(1));
        QCOMPARE(describe(BackendSettings().wireGuardCustomConfigs()), expected);
        const QByteArray file = home.readSettingsFile();
        QVERIFY(file.contains(stored.at(1)));
        // Elements 1 and 4 held the same text, so one search covers both.
        QVERIFY(!file.contains(stored.at(0)));
    }
};

KELVORAN_TEST_MAIN(ServerSiteEntriesTest)
#include "tst_serversiteentries.moc"
