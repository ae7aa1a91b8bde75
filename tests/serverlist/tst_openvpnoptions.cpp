/*
 * Checks how cipher options and ShadowSocks settings are read out of config5.json, for the
 * defaults and for one country and city. Most tests load a fixture through a temporary
 * configuration directory, then start a LogCapture, so the expected log lines come from the
 * parsing calls and not from reading the file. The parsed lists are compared whole, order
 * included, with the expected lists built by the helpers at the top. Passwords are deciphered with
 * the test stream key, and rows with keys or nonces of a wrong size show what is reported and
 * dropped.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "TestStreamKey.h"
#include "serverlist/OpenVpnOptionsFile.h"
#include "settings/Settings.h"

using kelvoran::test::LogCapture;

// addColumn() and QFETCH carry test data through the meta-type system, so both list types have to
// be known to it.
Q_DECLARE_METATYPE(QList<OpenVpnConfigCipher>)
Q_DECLARE_METATYPE(QList<ShadowSocksConfig>)

namespace {

// Settings is not handed the directory but reads from it, so the directory must exist first and
// stay alive until the read is done. The returned object lives in memory and outlasts both.
QJsonObject fixtureConfig5()
{
    ConfigDirectory directory;
    directory.addFixture("config5-site-entries.json", "config5.json");
    Settings settings;
    return readConfig5Json(settings);
}

// A count of zero gives an empty list, which compares equal to a log without lines.
QStringList repeated(int count, const QString &line)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(line);
    return lines;
}

// The order counts, because QCOMPARE compares the lists element by element. The last entry carries
// 65535, the highest port number there is; an entry with 65536 is among the rejected ones.
QList<OpenVpnConfigCipher> expectedDefaults()
{
    return {
        OpenVpnConfigCipher("AES-256-GCM", { "AES-256-GCM", "AES-128-GCM" }, "UDP", 1194, "SHA512",
            "ta-crypt.key", "", true, "", "", 0, false),
        OpenVpnConfigCipher("AES-128-GCM", { "AES-128-GCM" }, "TCP", 443, "SHA256", "", "ta.key",
            false, "", "", 0, false),
        OpenVpnConfigCipher("AES-256-CBC", { "AES-256-CBC", "NONE" }, "TCP", 8080, "", "", "",
            false, "obfuscate", "mask", 65535, true),
    };
}

// The first entry stores just a password, so its cipher, port 21 and timeout 60 are the values
// filled in. The last has no password and must stay last: the test for wrong keys picks it with
// last() as the one entry that survives.
QList<ShadowSocksConfig> expectedDefaultShadowSocks()
{
    return { ShadowSocksConfig("aes-256-cfb", 21, 60, "default-secret"),
        ShadowSocksConfig("chacha20-ietf-poly1305", 8388, 300, "cut"),
        ShadowSocksConfig("aes-128-gcm", 21, 60, "") };
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the _data slot of the same name.
// As the class stands in a .cpp file, its moc output has to be included at the end.
class TestOpenVpnOptions : public QObject {
    Q_OBJECT

private slots:
    void defaultOptionsLeaveOutRejectedOnes();
    void siteEntryReplacesDefaults_data();
    void siteEntryReplacesDefaults();
    void shadowSocksPasswordsAreDeciphered();
    void wrongKeySizeIsReported_data();
    void wrongKeySizeIsReported();
    void missingFileGivesNothing();
};

void TestOpenVpnOptions::defaultOptionsLeaveOutRejectedOnes()
{
    const QJsonObject config5 = fixtureConfig5();

    LogCapture log;
    const QList<OpenVpnConfigCipher> options = defaultCipherOptions(config5);

    // "udp", the string port, both TLS keys and stunnel port 65536 are left out;
    // every cipher name holding "none" is dropped, "NONE" is not.
    QCOMPARE(options, expectedDefaults());
    QVERIFY(options.first().isDefault());
    QVERIFY(!options.last().isDefault());
    // One message for each rejected entry: the lower-case protocol, the string port, the entry
    // with both TLS keys and the stunnel port, four in all. The size check below makes sure that
    // no other level logged anything.
    QCOMPARE(log.lines(QtDebugMsg),
        repeated(4, QStringLiteral("Invalid argument while parsing JSON defaults")));
    QCOMPARE(log.lines().size(), 4);
}

void TestOpenVpnOptions::siteEntryReplacesDefaults_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QList<OpenVpnConfigCipher>>("options");
    QTest::addColumn<QList<ShadowSocksConfig>>("shadowSocks");
    QTest::addColumn<QStringList>("log");

    // The one bad entry of the site is reported with its country and city, and the defaults are
    // not consulted, so their four messages are absent.
    QTest::newRow("own entries")
        << "Dallas"
        << QList<OpenVpnConfigCipher> { OpenVpnConfigCipher(
               "AES-128-GCM", { "AES-128-GCM" }, "UDP", 53, "", "", "", false, "", "", 0, false) }
        << QList<ShadowSocksConfig> { ShadowSocksConfig("aes-256-gcm", 443, 60, "site-secret") }
        << QStringList { "Invalid argument while parsing JSON for country/city:  \"USA\" "
                         "\"Dallas\"" };
    // A list that is present but empty still replaces the defaults: the result is empty, and
    // nothing is logged.
    QTest::newRow("empty lists") << "Empty" << QList<OpenVpnConfigCipher>()
                                 << QList<ShadowSocksConfig>() << QStringList();
    // Without lists of its own the site falls back to the defaults. The four messages stem from
    // the cipher options alone, since the default ShadowSocks entries parse silently with the
    // right key.
    QTest::newRow("entry without lists")
        << "Seattle" << expectedDefaults() << expectedDefaultShadowSocks()
        << repeated(4,
               "Invalid argument while parsing JSON "
               "defaults");
    QTest::newRow("no entry") << "Chicago" << expectedDefaults() << expectedDefaultShadowSocks()
                              << repeated(4, "Invalid argument while parsing JSON defaults");
}

void TestOpenVpnOptions::siteEntryReplacesDefaults()
{
    QFETCH(QString, city);
    QFETCH(QList<OpenVpnConfigCipher>, options);
    QFETCH(QList<ShadowSocksConfig>, shadowSocks);
    QFETCH(QStringList, log);

    const QJsonObject config5 = fixtureConfig5();
    // One capture spans both calls below, so the expected log is that of the cipher options
    // followed by that of the ShadowSocks entries.
    LogCapture capture;

    QCOMPARE(siteCipherOptions(config5, "USA", city), options);
    QCOMPARE(siteShadowSocksConfigs(config5, "USA", city, testkey::streamKey()), shadowSocks);
    QCOMPARE(capture.lines(), log);
}

void TestOpenVpnOptions::shadowSocksPasswordsAreDeciphered()
{
    const QJsonObject config5 = fixtureConfig5();

    LogCapture log;
    // Defaults fill in what an entry leaves out, and a zero byte ends the password.
    QCOMPARE(
        defaultShadowSocksConfigs(config5, testkey::streamKey()), expectedDefaultShadowSocks());
    QVERIFY(log.lines().isEmpty());

    // The stored text is no password by itself: another key reads another one.
    const QList<ShadowSocksConfig> otherKey = defaultShadowSocksConfigs(config5);
    // A different key of the right size drops no entry; the passwords merely come out as other
    // text.
    QCOMPARE(otherKey.size(), 3);
    QVERIFY(otherKey.first().password() != QLatin1String("default-secret"));

    // Parsing the first entry by itself must give the same result as parsing the list, filled-in
    // values included.
    const QJsonValue onlyPass = config5["default"]["supportedShadowShocksConfigs"][0];
    QCOMPARE(parseShadowSocksConfig(onlyPass, testkey::streamKey()),
        ShadowSocksConfig("aes-256-cfb", 21, 60, "default-secret"));
}

void TestOpenVpnOptions::wrongKeySizeIsReported_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QString>("reason");

    QTest::newRow("short key") << testkey::key().left(31) << testkey::nonce()
                               << "Invalid key! 32 bytes needed but got 31.";
    QTest::newRow("long key") << testkey::key() + 'x' << testkey::nonce()
                              << "Invalid key! 32 bytes needed but got 33.";
    QTest::newRow("short nonce") << testkey::key() << testkey::nonce().left(7)
                                 << "Invalid nonce! 8 bytes needed but got 7.";
    // Key and nonce are both wrong here, yet the nonce is the one reported: its size is checked
    // before that of the key.
    QTest::newRow("nothing") << QByteArray() << QByteArray()
                             << "Invalid nonce! 8 bytes needed but got 0.";
}

void TestOpenVpnOptions::wrongKeySizeIsReported()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QString, reason);
    const ProviderStreamKey wrongKey(key, nonce);

    const QJsonObject config5 = fixtureConfig5();
    const QString warning = "Can't decipher the ShadowSocks password: " + reason;

    {
        LogCapture log;
        // Only the entry without a password survives: nothing is deciphered with a bad key.
        QCOMPARE(defaultShadowSocksConfigs(config5, wrongKey),
            QList<ShadowSocksConfig> { expectedDefaultShadowSocks().last() });
        // Two of the three default entries hold a password, so the failure is reported twice, with
        // one debug line for each dropped entry.
        QCOMPARE(log.lines(QtWarningMsg), QStringList({ warning, warning }));
        QCOMPARE(log.lines(QtDebugMsg),
            repeated(2,
                "Invalid argument while parsing JSON defaults for ShadowSocks "
                "config"));
    }
    {
        LogCapture log;
        // The site's only entry is dropped, and the result stays empty instead of falling back to
        // the defaults.
        QVERIFY(siteShadowSocksConfigs(config5, "USA", "Dallas", wrongKey).isEmpty());
        QCOMPARE(log.lines(QtWarningMsg), QStringList { warning });
        QCOMPARE(log.lines(QtDebugMsg),
            QStringList { "Invalid argument while getting ShadowSocks config from JSON for "
                          "country/city:  \"USA\" \"Dallas\"" });
    }
}

void TestOpenVpnOptions::missingFileGivesNothing()
{
    ConfigDirectory directory;
    Settings settings;
    // Unlike in the other tests the capture starts before the read, because the message about the
    // missing file is what is expected. The four queries on the empty object add no line.
    LogCapture log;
    const QJsonObject config5 = readConfig5Json(settings);

    QVERIFY(defaultCipherOptions(config5).isEmpty());
    QVERIFY(siteCipherOptions(config5, "USA", "Dallas").isEmpty());
    QVERIFY(defaultShadowSocksConfigs(config5, testkey::streamKey()).isEmpty());
    QVERIFY(siteShadowSocksConfigs(config5, "USA", "Dallas", testkey::streamKey()).isEmpty());
    QCOMPARE(log.lines(),
        QStringList { "FATAL: can not read  \"" + directory.filePath("config5.json") + '"' });
}

KELVORAN_TEST_MAIN(TestOpenVpnOptions)
#include "tst_openvpnoptions.moc"
