/*
 * Writes a list named configs-stealth-proxies.csv into a ConfigDirectory, reads it back with
 * readStealthProxies() and readStealthServerLocations(), and compares the entries and the log text
 * with exact expectations. The two readers treat the same lines differently: the first refuses
 * lines with a bad host or port and logs why, the second takes them silently. The tests that check
 * the log start a LogCapture before the read. proxyChecks() needs no list, as it calls the
 * StealthProxy constructor directly and sorts the result by the exception type thrown.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "TestStreamKey.h"
#include "serverlist/StealthProxyList.h"

#include <stdexcept>

using kelvoran::test::LogCapture;

namespace {

// The expected messages in rejected() and wrongKeySizeIsReported() spell this name out again, so a
// change here has to be made there too.
const QString listName = QStringLiteral("configs-stealth-proxies.csv");

QString describe(const StealthProxy &proxy)
{
    return QStringList { proxy.id(), proxy.hostName(),
        proxy.isHostName() ? "name" : proxy.address().toString(), QString::number(proxy.port()),
        proxy.password(), proxy.method() }
        .join('|');
}

// Keeps the order of the list, so a comparison also checks that proxies come back in file order.
QStringList describe(const QList<StealthProxy> &proxies)
{
    QStringList descriptions;
    for (const StealthProxy &proxy : proxies)
        descriptions.append(describe(proxy));
    return descriptions;
}

// A location with neither country code nor city becomes a lone "-".
QStringList describe(const QList<StealthServerLocation> &locations)
{
    QStringList descriptions;
    for (const StealthServerLocation &location : locations)
        descriptions.append(location.countryCode() + '-' + location.city());
    return descriptions;
}

// The reason is filled in last, so a percent sign with a digit inside it would not be taken for a
// place marker.
QString rejected(int line, const QString &reason)
{
    return QStringLiteral("Can't parse configs-stealth-proxies.csv, line %1: %2")
        .arg(line)
        .arg(reason);
}

} // namespace

// Qt Test runs each private slot as a test. The class has no data members, so every test sets up
// what it needs by itself.
class TestStealthProxies : public QObject {
    Q_OBJECT

private slots:
    void readsValidLinesAndReportsTheOthers();
    void locationsListEveryDataLine();
    // Qt Test pairs this with proxyChecks() by the _data suffix and runs that test once for each
    // row. Renaming one of the two without the other breaks the pair.
    void proxyChecks_data();
    void proxyChecks();
    void fieldsEndAtZeroByte();
    void emptyListHasNoLines();
    void unreadableList_data();
    void unreadableList();
    void wrongKeySizeIsReported_data();
    void wrongKeySizeIsReported();
};

// One bad line must not end the read: the Tokyo and Sydney entries come after the nine refused
// lines and are still returned.
void TestStealthProxies::readsValidLinesAndReportsTheOthers()
{
    ConfigDirectory directory;
    directory.addFixture("stealth-proxies-line-checks.csv", listName);

    LogCapture log;
    const QList<StealthProxy> proxies = readStealthProxies(testkey::streamKey());

    QCOMPARE(describe(proxies),
        QStringList({
            "USA-Dallas|192.0.2.1|192.0.2.1|443|pw-dallas|aes-256-gcm",
            "DEU-Berlin|proxy-1.example.net|name|65535|pw-berlin|chacha20-ietf-poly1305",
            // Not an IPv4 address, but a valid host name.
            "CAN-Toronto|1.2.3.256|name|8388|pw-toronto|aes-256-gcm",
            // Four fields: no password and no method.
            "JPN-Tokyo|192.0.2.8|192.0.2.8|8443||",
            // Fields after the sixth are ignored.
            "AUS-Sydney|192.0.2.9|192.0.2.9|443|pw-sydney|aes-256-gcm",
        }));

    // Line numbers count the header lines; the blank line 13 has no port either.
    QCOMPARE(log.lines(QtWarningMsg),
        QStringList({
            rejected(5, "Port number out of range: 65536"),
            rejected(6, "Not a port number: -1"),
            rejected(7, "Not a port number: 443a"),
            rejected(8, "Port number out of range: 0"),
            rejected(9, "Not a valid hostname or IP address: 'bad_host.example'"),
            rejected(10, "Not a valid hostname or IP address: ' 192.0.2.6'"),
            rejected(11, "Not a valid hostname or IP address: Empty-String"),
            rejected(12, "Not a port number: "),
            rejected(13, "Not a port number: "),
        }));
    // Without a level, lines() is compared with the same count as the nine warnings above, so the
    // read may log nothing else at another level.
    QCOMPARE(log.lines().size(), 9);
    // The fifth field of a rejected line is a password and stays out of the log.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("pw-"), qPrintable(line));
}

void TestStealthProxies::locationsListEveryDataLine()
{
    ConfigDirectory directory;
    directory.addFixture("stealth-proxies-line-checks.csv", listName);

    LogCapture log;
    QCOMPARE(describe(readStealthServerLocations(testkey::streamKey())),
        QStringList({ "USA-Dallas", "DEU-Berlin", "CAN-Toronto", "GBR-London", "FRA-Paris",
            "ITA-Rome", "ESP-Madrid", "NLD-Amsterdam", "SWE-Stockholm", "NOR-Oslo", "FIN-Helsinki",
            "-", "JPN-Tokyo", "AUS-Sydney" }));
    // The lines that make readStealthProxies() warn must pass without a message here.
    QVERIFY(log.lines().isEmpty());
}

void TestStealthProxies::proxyChecks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    // "name", "address", or the kind of error: "invalid" or "range".
    QTest::addColumn<QString>("outcome");
    // Empty in the rows that yield a proxy, since proxyChecks() reads it just in its catch blocks.
    QTest::addColumn<QString>("message");

    QTest::newRow("IPv4") << "192.0.2.1"
                          << "443"
                          << "address"
                          << "";
    // An octet with a leading zero is not read as IPv4, but digits and dots still pass as a host
    // name.
    QTest::newRow("leading zero is a name") << "01.2.3.4"
                                            << "443"
                                            << "name"
                                            << "";
    QTest::newRow("octet 256 is a name") << "1.2.3.256"
                                         << "443"
                                         << "name"
                                         << "";
    QTest::newRow("host name") << "vpn-1.example.com"
                               << "1"
                               << "name"
                               << "";
    // 65535 is the largest value of a 16-bit port; the row for 65536 below is the first one past
    // it.
    QTest::newRow("highest port") << "192.0.2.1"
                                  << "65535"
                                  << "address"
                                  << "";
    // Zero consists of digits, so it counts as a number outside the range and not as malformed
    // text.
    QTest::newRow("port 0") << "192.0.2.1"
                            << "0"
                            << "range"
                            << "Port number out of range: 0";
    QTest::newRow("port 65536") << "192.0.2.1"
                                << "65536"
                                << "range"
                                << "Port number out of range: 65536";
    // Too large even for 64 bits. The overflow has to be reported as out of range, with the digits
    // unchanged, and not as text that is no number.
    QTest::newRow("huge port") << "192.0.2.1"
                               << "99999999999999999999999"
                               << "range"
                               << "Port number out of range: 99999999999999999999999";
    // The minus sign makes the text malformed, so this is "invalid" and not "range", although the
    // value lies below 1.
    QTest::newRow("negative port") << "192.0.2.1"
                                   << "-1"
                                   << "invalid"
                                   << "Not a port number: -1";
    QTest::newRow("port with letter") << "192.0.2.1"
                                      << "443a"
                                      << "invalid"
                                      << "Not a port number: 443a";
    // Blanks are not trimmed. The message has two in a row, one from its own wording and one from
    // the value.
    QTest::newRow("port with blank") << "192.0.2.1"
                                     << " 443"
                                     << "invalid"
                                     << "Not a port number:  443";
    QTest::newRow("empty port") << "192.0.2.1"
                                << ""
                                << "invalid"
                                << "Not a port number: ";
    // Host and port are both wrong here; the message names the port, which fixes the order of the
    // two checks.
    QTest::newRow("port checked first") << "a_b"
                                        << "x"
                                        << "invalid"
                                        << "Not a port number: x";
    // A null QString and an empty one are told apart in the message, and both words stand without
    // the quotes that surround other refused hosts.
    QTest::newRow("absent host") << QString() << "443"
                                 << "invalid"
                                 << "Not a valid hostname or IP address: Null-String";
    QTest::newRow("empty host") << ""
                                << "443"
                                << "invalid"
                                << "Not a valid hostname or IP address: Empty-String";
    QTest::newRow("blank host") << "  "
                                << "443"
                                << "invalid"
                                << "Not a valid hostname or IP address: '  '";
    QTest::newRow("underscore") << "a_b.example"
                                << "443"
                                << "invalid"
                                << "Not a valid hostname or IP address: 'a_b.example'";
    QTest::newRow("leading blank") << " 192.0.2.1"
                                   << "443"
                                   << "invalid"
                                   << "Not a valid hostname or IP address: ' 192.0.2.1'";
    // In a regular expression, $ also matches just before a final line end, so this row makes sure
    // that the host is checked to its very last character.
    QTest::newRow("trailing line end") << "192.0.2.1\n"
                                       << "443"
                                       << "invalid"
                                       << "Not a valid hostname or IP address: '192.0.2.1\n'";
    QTest::newRow("trailing dot") << "example.com."
                                  << "443"
                                  << "invalid"
                                  << "Not a valid hostname or IP address: 'example.com.'";
}

// A row passes by one of three ways: the constructor returns, or it throws std::out_of_range, or
// it throws std::invalid_argument. Each way compares its own word with the outcome column, so a
// proxy that is wrongly accepted or refused fails there.
void TestStealthProxies::proxyChecks()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, outcome);
    QFETCH(QString, message);

    try {
        const StealthProxy proxy("USA", "Dallas", host, port, "secret", "aes-256-gcm");
        QCOMPARE(proxy.isHostName() ? QStringLiteral("name") : QStringLiteral("address"), outcome);
        QCOMPARE(proxy.hostName(), host);
        // The address is null exactly when the host is a name, so callers can rely on either sign.
        QCOMPARE(proxy.address().isNull(), proxy.isHostName());
        // Comparing as text works because the accepted rows write their ports without leading
        // zeros.
        QCOMPARE(QString::number(proxy.port()), port);
        QCOMPARE(proxy.id(), QStringLiteral("USA-Dallas"));
    } catch (const std::out_of_range &error) {
        // Both exception types derive from std::logic_error and neither from the other, so the
        // order of the catch blocks does not matter.
        QCOMPARE(QStringLiteral("range"), outcome);
        QCOMPARE(QString::fromUtf8(error.what()), message);
    } catch (const std::invalid_argument &error) {
        QCOMPARE(QStringLiteral("invalid"), outcome);
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void TestStealthProxies::fieldsEndAtZeroByte()
{
    ConfigDirectory directory;
    // A zero byte ends its field but not the line: "secret\0junk" is read as "secret", and after
    // "Ber\0lin" the host and port are still found. A digit placed right after \0 would become
    // part of the octal escape, so letters follow it here.
    const char plain[] = "USA;Dallas;192.0.2.1;443;secret\0junk;aes\0x\n"
                         "DEU;Ber\0lin;192.0.2.2;443\n";
    // The length is passed explicitly because QByteArray would otherwise stop at the first zero
    // byte. The 1 taken off is the terminator of the literal.
    directory.write(listName, testkey::encipher(QByteArray(plain, sizeof plain - 1)));

    QCOMPARE(describe(readStealthProxies(testkey::streamKey())),
        QStringList({ "USA-Dallas|192.0.2.1|192.0.2.1|443|secret|aes",
            "DEU-Ber|192.0.2.2|192.0.2.2|443||" }));
}

// An existing list without content is not an error and logs nothing, unlike the missing list in
// unreadableList().
void TestStealthProxies::emptyListHasNoLines()
{
    ConfigDirectory directory;
    directory.write(listName, QByteArray());

    LogCapture log;
    QVERIFY(readStealthProxies(testkey::streamKey()).isEmpty());
    QVERIFY(readStealthServerLocations(testkey::streamKey()).isEmpty());
    QVERIFY(log.lines().isEmpty());
}

void TestStealthProxies::unreadableList_data()
{
    QTest::addColumn<bool>("configDirSet");
    // Selects the reader: true for readStealthProxies(), false for readStealthServerLocations().
    QTest::addColumn<bool>("proxies");

    QTest::newRow("no configDir, proxies") << false << true;
    QTest::newRow("no configDir, locations") << false << false;
    QTest::newRow("no list, proxies") << true << true;
    QTest::newRow("no list, locations") << true << false;
}

void TestStealthProxies::unreadableList()
{
    QFETCH(bool, configDirSet);
    QFETCH(bool, proxies);

    // No list is ever added to this directory, so in the rows with configDirSet the open fails.
    // The other rows clear the setting, and the read stops with a different warning.
    ConfigDirectory directory;
    if (!configDirSet)
        ConfigDirectory::pointSettingsAt(QString());

    LogCapture log;
    const int count = proxies ? readStealthProxies(testkey::streamKey()).size()
                              : readStealthServerLocations(testkey::streamKey()).size();

    QCOMPARE(count, 0);
    // Both readers must log the same single warning. The two blanks before the quoted path belong
    // to the expected text.
    QCOMPARE(log.lines(QtWarningMsg),
        QStringList { configDirSet ? "WARNING: Can't open  \"" + directory.filePath(listName) + '"'
                                   : QStringLiteral("WARNING: configDir not set") });
}

void TestStealthProxies::wrongKeySizeIsReported_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    // One reason is given even when both sizes are wrong: the hex row doubles the key to 64 bytes
    // and the nonce to 16, and the message names the nonce.
    QTest::addColumn<QString>("reason");

    QTest::newRow("short key") << testkey::key().left(16) << testkey::nonce()
                               << "Invalid key! 32 bytes needed but got 16.";
    // Four characters added to the 8-byte nonce give the 12 in the message.
    QTest::newRow("long nonce") << testkey::key() << testkey::nonce() + "1234"
                                << "Invalid nonce! 8 bytes needed but got 12.";
    // The text forms of the values, not the values themselves.
    QTest::newRow("hex in place of bytes") << testkey::key().toHex() << testkey::nonce().toHex()
                                           << "Invalid nonce! 8 bytes needed but got 16.";
}

void TestStealthProxies::wrongKeySizeIsReported()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QString, reason);

    ConfigDirectory directory;
    directory.addFixture("stealth-proxies-line-checks.csv", listName);
    // Building the key object with wrong sizes does not throw; the mistake shows up as a warning
    // when a list is read.
    const ProviderStreamKey wrongKey(key, nonce);
    const QStringList warning { "Can't decipher configs-stealth-proxies.csv: " + reason };

    {
        // Each reader gets its own scope and capture, so the second comparison does not see the
        // warning of the first.
        LogCapture log;
        QVERIFY(readStealthProxies(wrongKey).isEmpty());
        QCOMPARE(log.lines(), warning);
    }
    {
        LogCapture log;
        QVERIFY(readStealthServerLocations(wrongKey).isEmpty());
        QCOMPARE(log.lines(), warning);
    }
}

// The class is defined in a .cpp file, so the moc output for its Q_OBJECT macro has to be included
// after it.
KELVORAN_TEST_MAIN(TestStealthProxies)
#include "tst_stealthproxies.moc"
