/*
 * Checks which arguments a BackendOpenVpnConfigCipher accepts, what it answers once it has taken
 * or refused them, and how a TLS version name is shortened for display. The data functions fill
 * tables of rows, and Qt Test runs the test function of the same base name once for each row,
 * fetching the columns by name. Refusal is judged both by the object's answers and by the debug
 * line that constructing it logs, so the log capture has to be in place before the object is
 * built.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"

using kelvoran::test::LogCapture;

class TestCipherOption : public QObject {
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void rejectedValuesLogOneDebugLine();
    void descriptionOfValidOption();
    void shortTlsVersion_data();
    void shortTlsVersion();
};

void TestCipherOption::validation_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("tlsCrypt");
    QTest::addColumn<QString>("tlsKey");
    QTest::addColumn<unsigned>("stunnelPort");
    QTest::addColumn<bool>("valid");

    // The first three rows sit just outside the range 1 to 65535. Their other values are
    // acceptable, so the port alone decides.
    QTest::newRow("port 0") << 0 << ""
                            << "" << 0u << false;
    QTest::newRow("negative port") << -1 << ""
                                   << "" << 0u << false;
    QTest::newRow("port 65536") << 65536 << ""
                                << "" << 0u << false;
    QTest::newRow("port 1") << 1 << ""
                            << "" << 0u << true;
    QTest::newRow("both ports 65535") << 65535 << ""
                                      << "" << 65535u << true;
    // The second port has the same upper bound, but 0 is allowed there and means that there is
    // none, as the "port 1" row shows.
    QTest::newRow("stunnel port 65536") << 443 << ""
                                        << "" << 65536u << false;
    QTest::newRow("tls-crypt only") << 443 << "tc.key"
                                    << "" << 0u << true;
    QTest::newRow("tls-auth only") << 443 << ""
                                   << "ta.key" << 0u << true;
    // Either key file may be given alone, as the two rows above show. Only the pair is refused.
    QTest::newRow("tls-crypt and tls-auth") << 443 << "tc.key"
                                            << "ta.key" << 0u << false;
}

void TestCipherOption::validation()
{
    QFETCH(int, port);
    QFETCH(QString, tlsCrypt);
    QFETCH(QString, tlsKey);
    QFETCH(unsigned, stunnelPort);
    QFETCH(bool, valid);

    LogCapture log;
    const BackendOpenVpnConfigCipher option(QStringLiteral("AES-128-GCM"), port,
        QStringLiteral("SHA256"), tlsCrypt, tlsKey, QStringLiteral("obfuscate"),
        QStringLiteral("mask"), stunnelPort);

    QCOMPARE(option.isValid(), valid);
    // A refusal logs exactly one debug line, and an accepted option logs none.
    QCOMPARE(log.lines(QtDebugMsg).size(), valid ? 0 : 1);
    if (valid) {
        QCOMPARE(option.port(), port);
        QCOMPARE(option.stunnelPort(), stunnelPort);
        QCOMPARE(option.hasSTunnelPort(), stunnelPort != 0);
        QCOMPARE(option.tlsCrypt(), tlsCrypt);
        QCOMPARE(option.tlsKey(), tlsKey);
    } else {
        // Nothing of the rejected values survives.
        QCOMPARE(option.toString(), QStringLiteral("Invalid Cipher"));
        // QString treats null and empty strings as equal, so these comparisons demand only that no
        // text is left.
        QCOMPARE(option.cipher(), QString());
        QCOMPARE(option.port(), 0);
        QCOMPARE(option.authRaw(), QString());
        QCOMPARE(option.scrambleMethod(), QString());
        QCOMPARE(option.stunnelPort(), 0u);
        QVERIFY(!option.hasScrambleMethod());
    }
}

void TestCipherOption::rejectedValuesLogOneDebugLine()
{
    LogCapture log;
    // Both ports are in range here, so it is the pair of key files that gets the values refused.
    BackendOpenVpnConfigCipher(QStringLiteral("AES-256-GCM"), 443, QStringLiteral("SHA512"),
        QStringLiteral("tc.key"), QStringLiteral("ta.key"), QStringLiteral("obfuscate"),
        QStringLiteral("mask"), 8443);

    // QDebug puts a space after each streamed item and quotes a QString, hence the double spaces
    // and the quotation marks.
    QCOMPARE(log.lines(),
        QStringList { "Invalid argument while constructing BackendOpenVpnConfigCipher:  "
                      "cipher  \"AES-256-GCM\" port  443 auth  \"SHA512\" tlscrypt  "
                      "\"tc.key\" tlskey  \"ta.key\" scrambleMethod  \"obfuscate\" "
                      "scrambleMask  \"mask\" stunnel-port  8443" });
}

void TestCipherOption::descriptionOfValidOption()
{
    // Without a digest authRaw() stays empty, while auth() and the description answer SHA1.
    const BackendOpenVpnConfigCipher plain(QStringLiteral("AES-128-GCM"), 1194, QString(),
        QString(), QString(), QString(), QString(), 0);
    QCOMPARE(plain.authRaw(), QString());
    QCOMPARE(plain.auth(), QStringLiteral("SHA1"));
    QCOMPARE(plain.toString(),
        QStringLiteral("Cipher: AES-128-GCM\nPort: 1194\nAuth: SHA1\n"
                       "STunnel available: false\nStealth available: false"));

    const BackendOpenVpnConfigCipher stealth(QStringLiteral("AES-256-GCM"), 443,
        QStringLiteral("SHA256"), QString(), QString(), QStringLiteral("obfuscate"),
        QStringLiteral("m"), 8443);
    QCOMPARE(stealth.auth(), QStringLiteral("SHA256"));
    QCOMPARE(stealth.toString(),
        QStringLiteral("Cipher: AES-256-GCM\nPort: 443\nAuth: SHA256\n"
                       "STunnel available: true\nStealth available: true"));
}

void TestCipherOption::shortTlsVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");

    QTest::newRow("TLSv1.2") << "TLSv1.2"
                             << "v1.2";
    QTest::newRow("TLSv1.3") << "TLSv1.3"
                             << "v1.3";
    QTest::newRow("lower case") << "tlsv1.2"
                                << "n/a";
    QTest::newRow("empty") << ""
                           << "n/a";
    // The prefix "TLSv" is matched with its case, and the answer starts at the "v": "TLSv1.2"
    // gives "v1.2", and the prefix alone leaves "v".
    QTest::newRow("bare prefix") << "TLSv"
                                 << "v";
    QTest::newRow("other protocol") << "SSLv3"
                                    << "n/a";
}

void TestCipherOption::shortTlsVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, expected);

    // The leading :: is needed, because inside this class the plain name finds the test function
    // and hides the free function.
    QCOMPARE(::shortTlsVersion(version), expected);
}

KELVORAN_TEST_MAIN(TestCipherOption)
#include "tst_cipheroption.moc"
