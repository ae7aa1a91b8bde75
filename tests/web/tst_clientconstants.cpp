/*
 * Tests the constants built into the client, the setting that overrides each service host, and the
 * check that guards the constants when the project is configured. The first two parts call the C++
 * accessors directly, with host values written to the settings file beforehand. The last two run
 * cmake as a child process and judge it by its exit code and by how many errors it prints. Slots
 * ending in _data fill the table of rows for the slot of the same name, which Qt Test then runs
 * once for each row.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "web/ClientConstants.h"
#include "web/ServiceHosts.h"

#include "settings/Settings.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

using kelvoran::test::LogCapture;

// The build's constants have their widths, and each service host can be
// pointed elsewhere through the settings, but only at a host.
class TestClientConstants : public QObject {
    Q_OBJECT

private slots:
    void widths()
    {
        QCOMPARE(ClientConstants::contentSignaturePublicKey().size(), 32);
        // This key and the next are kept as hex text, so they are decoded before measuring: 64
        // digits make 32 bytes.
        QCOMPARE(QByteArray::fromHex(ClientConstants::checksumKey().toLatin1()).size(), 32);
        QCOMPARE(QByteArray::fromHex(ClientConstants::announcementKey().toLatin1()).size(), 32);
        QCOMPARE(ClientConstants::accountSalt().size(), 16);
    }

    void hostSetting_data()
    {
        QTest::addColumn<QString>("stored"); // null: nothing stored
        QTest::addColumn<bool>("taken");

        // A null string, unlike an empty one, makes hostSetting() remove the key instead of
        // storing a value.
        QTest::newRow("nothing stored") << QString() << false;
        QTest::newRow("name") << "provider.lab.example" << true;
        QTest::newRow("name and port") << "provider.lab.example:8443" << true;
        QTest::newRow("IPv4") << "203.0.113.80" << true;
        QTest::newRow("IPv4 and port") << "203.0.113.80:443" << true;
        QTest::newRow("IPv6 and port") << "[2001:db8::80]:443" << true;
        QTest::newRow("IPv6 alone") << "[2001:db8::80]" << true;
        QTest::newRow("a URL") << "https://provider.lab.example" << false;
        QTest::newRow("a path") << "provider.lab.example/x" << false;
        QTest::newRow("user part") << "user@provider.lab.example" << false;
        // Port 0 and port 65536 lie just outside the usable range, 1 to 65535.
        QTest::newRow("port 0") << "provider.lab.example:0" << false;
        QTest::newRow("port 65536") << "provider.lab.example:65536" << false;
        QTest::newRow("empty port") << "provider.lab.example:" << false;
        QTest::newRow("blank") << " provider.lab.example" << false;
        // In many pattern languages "$" also matches before a final line feed, so a loose check
        // would accept this row.
        QTest::newRow("line feed") << "provider.lab.example\n" << false;
        // Without brackets the last group could also be read as a port, here 80.
        QTest::newRow("IPv6 without brackets") << "2001:db8::80" << false;
        QTest::newRow("IPv4 shorthand") << "203.113" << false;
        QTest::newRow("label with a leading hyphen") << "-x.lab.example" << false;
        QTest::newRow("empty label") << "provider..example" << false;
    }

    void hostSetting()
    {
        QFETCH(QString, stored);
        QFETCH(bool, taken);
        // The bound relies on WireGuardInstall having the highest value and on the values having
        // no gaps. A service placed after it would go untested.
        for (int index = 0; index <= int(WebService::WireGuardInstall); ++index) {
            const auto service = WebService(index);
            const QString key = ServiceHosts::settingsKey(service);
            {
                // The inner block destroys the QSettings object, which writes its changes to the
                // file before host() is called.
                QSettings store(Settings().fileName(), QSettings::IniFormat);
                store.beginGroup("preferences");
                if (stored.isNull())
                    store.remove(key);
                else
                    store.setValue(key, stored);
            }
            // Created after the write, so that the warnings counted are those of the calls below.
            LogCapture log;
            // An accepted value comes back unchanged, port and brackets included; a refused one
            // gives way to the built-in host.
            QCOMPARE(ServiceHosts::host(service),
                taken ? stored : ClientConstants::defaultHost(service));
            QVERIFY(ServiceHosts::isValidHost(ClientConstants::defaultHost(service)));
            const QStringList warnings = log.lines(QtWarningMsg);
            if (taken || stored.isNull()) {
                QVERIFY(warnings.isEmpty());
            } else {
                // A refused value is reported once, by its key, and the value itself stays out of
                // the log.
                QCOMPARE(warnings.size(), 1);
                QVERIFY(warnings[0].contains(key));
                QVERIFY(!warnings[0].contains(stored));
            }
        }
    }

    // A value of the wrong form stops the configuration with one line naming it.
    void configureCheck_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");

        // 32 bytes take 44 base64 characters: ten groups of three bytes make 40, and the last two
        // bytes make three more and one "=".
        const QString key = "8K38e8OBlrbmkDt13KHLGPF88CvqhJir2Cztz9RMOG0=";
        QTest::newRow("key") << "key32" << key << true;
        QTest::newRow("key of 43") << "key32" << key.mid(1) << false;
        QTest::newRow("key of 48 (36 bytes)") << "key32" << key.left(43) + "AAAA=" << false;
        // The "!" takes the place of the first character, so the length stays 44 and only the
        // alphabet can refuse it.
        QTest::newRow("key not base64") << "key32"
                                        << "!" + key.mid(1) << false;
        QTest::newRow("hex") << "hex64" << QString(64, 'a') << true;
        QTest::newRow("hex of 63") << "hex64" << QString(63, 'a') << false;
        QTest::newRow("hex with g") << "hex64" << QString(63, 'a') + "g" << false;
        QTest::newRow("salt") << "ascii16"
                              << "ufjCulP0yKgOjFFS" << true;
        QTest::newRow("salt of 17") << "ascii16"
                                    << "ufjCulP0yKgOjFFSx" << false;
        // Fifteen characters and a blank: the length of 16 is right, so the blank itself must be
        // refused.
        QTest::newRow("salt with a blank") << "ascii16"
                                           << "ufjCulP0yKgOjFF " << false;
        QTest::newRow("host") << "host"
                              << "api.dravimond.com:443" << true;
        QTest::newRow("host URL") << "host"
                                  << "https://api.dravimond.com" << false;
    }

    void configureCheck()
    {
        QFETCH(QString, form);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QProcess cmake;
        // With -P cmake runs just the script, and it needs the -D values ahead of that option.
        cmake.start("cmake",
            { "-DVALUE=" + value, "-DFORM=" + form, "-P",
                QStringLiteral(KELVORAN_SOURCE_DIR "/src/web/CheckClientConstant.cmake") });
        QVERIFY(cmake.waitForFinished(kelvoran::test::scaled(30000)));
        const QString output = QString::fromUtf8(cmake.readAllStandardError());
        QCOMPARE(cmake.exitCode() == 0, accepted);
        if (!accepted)
            QCOMPARE(output.count("CMake Error"), 1);
    }

    // The whole project refuses a content key of the wrong width at once.
    void configuringWithAShortKeyFails()
    {
        // A fresh build directory has no cache, so no key from an earlier configuration can stand
        // in for the one given here.
        QTemporaryDir build;
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        // The key given here has 43 characters, one fewer than the 44 required.
        cmake.start("cmake",
            { "-S", KELVORAN_SOURCE_DIR, "-B", build.path(), "-G", "Ninja",
                "-DKELVORAN_CONTENT_SIGNATURE_KEY=8K38e8OBlrbmkDt13KHLGPF88CvqhJir2Cztz9RMOG=" });
        QVERIFY(cmake.waitForFinished(kelvoran::test::scaled(120000)));
        const QString output = QString::fromUtf8(cmake.readAll());
        QVERIFY2(cmake.exitCode() != 0, qPrintable(output));
        // Exactly one error means that configuring stopped at the key and did not go on to further
        // failures.
        QCOMPARE(output.count("CMake Error"), 1);
        QVERIFY2(output.contains("KELVORAN_CONTENT_SIGNATURE_KEY must be 44 base64 characters"),
            qPrintable(output));
    }
};

KELVORAN_TEST_MAIN(TestClientConstants)

#include "tst_clientconstants.moc"
