/*
 * Checks DnsJson end to end against real files: looking up a host's addresses in a loaded object,
 * reading the configured and the cached file, editing hosts and the update stamp, and saving or
 * removing the cache. Each run gets its own temporary home from init(), so the tests share no
 * files and may run in any order. Outcomes are judged from returned objects, directory listings
 * and, where a function reports a problem only in the log, the captured lines.
 */
#include "protection/DnsJson.h"
#include "settings/Settings.h"

#include "LogCapture.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QSettings>
#include <QStandardPaths>

using kelvoran::test::LogCapture;
using kelvoran::test::writeFile;

namespace {

// Keeps order and duplicates, so comparing the result checks both. IPv6 comes out in
// QHostAddress's own spelling, so expected values must use it too, as in "2001:db8::7".
QStringList texts(const QList<QHostAddress> &addresses)
{
    QStringList result;
    for (const QHostAddress &address : addresses)
        result << address.toString();
    return result;
}

// Builds an object for one host only; a test that needs a second must add it to the "resolve"
// object itself.
QJsonObject resolveOf(const QString &host, const QStringList &addresses)
{
    return { { "resolve", QJsonObject { { host, QJsonArray::fromStringList(addresses) } } } };
}

} // namespace

class DnsJsonTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kelvoran::test::TemporaryHome> m_home;

    // Worked out at each call and not stored, because the home changes between tests and data
    // rows.
    QString cacheDir() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    }
    QString localPath() const { return cacheDir() + "/dns_local.json"; }
    // Everything in the cache directory, hidden files too.
    QStringList cacheEntries() const
    {
        return QDir(cacheDir())
            .entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    // Qt Test calls init() before every data row as well as every plain test, so a file written by
    // one row is not there for the next.
    void init() { m_home = std::make_unique<kelvoran::test::TemporaryHome>(); }
    // Without the reset, the next init() would construct the new home while the old one was still
    // alive.
    void cleanup() { m_home.reset(); }

    void hostAddresses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("addresses");

        QTest::newRow("literal IPv4") << "192.0.2.200" << QStringList { "192.0.2.200" };
        QTest::newRow("literal IPv6") << "2001:db8::7" << QStringList { "2001:db8::7" };
        QTest::newRow("unusable entries skipped, order and duplicates kept")
            << "mixed.kelvoran.net" << QStringList { "192.0.2.1", "2001:db8::1", "192.0.2.1" };
        QTest::newRow("member not an array") << "not-a-list.kelvoran.net" << QStringList {};
        QTest::newRow("empty array") << "empty.kelvoran.net" << QStringList {};
        QTest::newRow("unknown host") << "other.kelvoran.net" << QStringList {};
        // Host names are matched by exact case: the lower-case name gives three addresses in the
        // row above, this one none.
        QTest::newRow("name in another case") << "MIXED.kelvoran.net" << QStringList {};
    }

    // Read from the configuration directory, as the bundle's file is.
    void hostAddresses()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, addresses);

        const QString configDir = m_home->path() + "/config";
        QVERIFY(QDir().mkpath(configDir));
        // QFile::copy neither creates the directory nor overwrites a file, so it relies on the
        // mkpath above and on a fresh home for each row.
        QVERIFY(QFile::copy(
            QFINDTESTDATA("../fixtures/dns-mixed-entries.json"), configDir + "/dns.json"));
        {
            // The block ends before DnsJson is asked, since the QSettings destructor writes
            // pending changes to the file.
            QSettings store(Settings().fileName(), QSettings::IniFormat);
            store.setValue("config/configDir", configDir);
        }
        QCOMPARE(DnsJson::configFile().absoluteFilePath(), configDir + "/dns.json");
        const QJsonObject json = DnsJson::loadConfig();
        // Without this check, the rows expecting no addresses would pass even if the fixture had
        // failed to load.
        QVERIFY(!json.isEmpty());
        QCOMPARE(texts(DnsJson::hostAddresses(json, name)), addresses);
    }

    void unreadableOrMalformedFileGivesEmptyObject_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Serves two ends: true leaves the file uncreated and expects the can-not-open message,
        // false writes the content and expects that message to be absent.
        QTest::addColumn<bool>("readMessage");

        QTest::newRow("missing file") << QByteArray() << true;
        QTest::newRow("not JSON") << QByteArray("{\"resolve\": {") << false;
        // Valid JSON, but not an object at the top, so it must count as malformed too.
        QTest::newRow("array at top") << QByteArray("[{\"resolve\": {}}]") << false;
    }

    void unreadableOrMalformedFileGivesEmptyObject()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readMessage);

        QVERIFY(QDir().mkpath(cacheDir()));
        if (!readMessage)
            writeFile(localPath(), content);
        LogCapture log;
        const QJsonObject json = DnsJson::loadLocal();
        QVERIFY(json.isEmpty());
        QCOMPARE(DnsJson::lastUpdate(json), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        const QString message = "DnsJson: Can not open " + QFileInfo(localPath()).absoluteFilePath()
            + " in ReadOnly mode, fallback IPs are not available";
        QCOMPARE(log.lines().contains(message), readMessage);
    }

    void updateHostTouchesOnlyThatHost()
    {
        QJsonObject json = resolveOf("a.kelvoran.net", { "192.0.2.1" });
        json.insert("last-update", "2026-01-02T03:04:05Z");
        // toObject() returns a copy, so the second host reaches json only when the changed copy is
        // inserted again under the same key.
        QJsonObject resolve = json.value("resolve").toObject();
        resolve.insert("b.kelvoran.net", QJsonArray { "192.0.2.2" });
        json.insert("resolve", resolve);

        LogCapture log;
        DnsJson::updateHost(
            json, "b.kelvoran.net", { QHostAddress("198.51.100.1"), QHostAddress("2001:db8::2") });
        QCOMPARE(texts(DnsJson::hostAddresses(json, "b.kelvoran.net")),
            QStringList({ "198.51.100.1", "2001:db8::2" }));
        QVERIFY(log.lines().contains("DnsJson: b.kelvoran.net refreshed. IPs found: 2"));

        // An empty list removes the host's key altogether instead of leaving an empty array
        // behind.
        DnsJson::updateHost(json, "a.kelvoran.net", {});
        QVERIFY(!json.value("resolve").toObject().contains("a.kelvoran.net"));
        QCOMPARE(texts(DnsJson::hostAddresses(json, "b.kelvoran.net")),
            QStringList({ "198.51.100.1", "2001:db8::2" }));
        // updateHost leaves the stamp alone; a caller that wants it renewed must call
        // setLastUpdate as well.
        QCOMPARE(json.value("last-update").toString(), QString("2026-01-02T03:04:05Z"));

        // With no "resolve" member yet, updateHost creates it. Comparing whole objects also shows
        // that it adds nothing else.
        QJsonObject fresh;
        DnsJson::updateHost(fresh, "c.kelvoran.net", { QHostAddress("192.0.2.3") });
        QCOMPARE(fresh, resolveOf("c.kelvoran.net", { "192.0.2.3" }));
    }

    void lastUpdate_data()
    {
        QTest::addColumn<QJsonValue>("stamp");
        QTest::addColumn<QDateTime>("expected");

        const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        // Undefined marks the row in which the key is not inserted at all.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << epoch;
        QTest::newRow("stamped") << QJsonValue("2026-01-02T03:04:05Z")
                                 << QDateTime({ 2026, 1, 2 }, { 3, 4, 5 }, Qt::UTC);
        // A stamp that does not parse must not stop the next refresh.
        QTest::newRow("garbage") << QJsonValue("yesterday") << epoch;
        QTest::newRow("not a string") << QJsonValue(12) << epoch;
    }

    void lastUpdate()
    {
        QFETCH(QJsonValue, stamp);
        QFETCH(QDateTime, expected);
        QJsonObject json;
        if (!stamp.isUndefined())
            json.insert("last-update", stamp);
        QCOMPARE(DnsJson::lastUpdate(json), expected);
    }

    void setLastUpdateStampsUtcSeconds()
    {
        QJsonObject json;
        // The stamp holds whole seconds, so it can lie before the moment it was taken: at
        // 12:00:05.700 it reads 12:00:05. Starting one second earlier, at 12:00:04.700, keeps the
        // lower bound true.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        DnsJson::setLastUpdate(json);
        const QString stamp = json.value("last-update").toString();
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                     .match(stamp)
                     .hasMatch(),
            qPrintable(stamp));
        QVERIFY(DnsJson::lastUpdate(json) >= before);
        QVERIFY(DnsJson::lastUpdate(json) <= QDateTime::currentDateTimeUtc());
    }

    void saveLocalRoundTripsAndReplaces()
    {
        QVERIFY(!DnsJson::localFileExists());
        QJsonObject json = resolveOf("a.kelvoran.net", { "192.0.2.1", "2001:db8::1" });
        // A member DnsJson has no function for must survive saving and loading unchanged.
        json.insert("kept", QJsonObject { { "by", "the writer" } });
        DnsJson::setLastUpdate(json);

        LogCapture log;
        DnsJson::saveLocal(json);
        QVERIFY(DnsJson::localFileExists());
        // The listing includes hidden files, so a temporary file left behind by the save would
        // fail here.
        QCOMPARE(cacheEntries(), QStringList { "dns_local.json" });
        QCOMPARE(DnsJson::loadLocal(), json);
        QVERIFY(
            log.lines().contains("IPs refreshed: " + QFileInfo(localPath()).absoluteFilePath()));

        // A file at the name older versions wrote through first is neither
        // written through nor in the way.
        writeFile(cacheDir() + "/dns_local.json.temp", "stale");
        // Changes the content so that the second save has to replace an existing file, not just
        // create one.
        DnsJson::updateHost(json, "a.kelvoran.net", {});
        DnsJson::saveLocal(json);
        QCOMPARE(DnsJson::loadLocal(), json);
        QCOMPARE(kelvoran::test::TemporaryHome::readFile(cacheDir() + "/dns_local.json.temp"),
            QByteArray("stale"));
        QCOMPARE(cacheEntries(), (QStringList { "dns_local.json", "dns_local.json.temp" }));
    }

    // A directory stands in the way where the cache file is expected, which
    // stops even root; it is left as it was, and so is everything in it.
    void saveLocalFailureKeepsWhatWasThere()
    {
        QVERIFY(QDir().mkpath(localPath() + "/inside"));
        const QStringList before = cacheEntries();

        LogCapture log;
        DnsJson::saveLocal(resolveOf("a.kelvoran.net", { "192.0.2.99" }));
        // The temporary file is hidden and its suffix varies, hence a pattern. The paths are
        // escaped because their dots would otherwise match any character.
        const QRegularExpression message("^DnsJson: Can not rename "
            + QRegularExpression::escape(QFileInfo(cacheDir()).absoluteFilePath())
            + "/\\.dns_local\\.json\\.[0-9a-z]+ into "
            + QRegularExpression::escape(QFileInfo(localPath()).absoluteFilePath()) + "$");
        QVERIFY2(log.lines().indexOf(message) >= 0, qPrintable(log.text()));
        QVERIFY(QFileInfo(localPath() + "/inside").isDir());
        // An unchanged listing also means that the temporary file named in the message was removed
        // after the failed rename.
        QCOMPARE(cacheEntries(), before);
    }

    void removeLocalFile()
    {
        // Removing a file that does not exist counts as success, both before the first save and
        // after the deletion below.
        QVERIFY(DnsJson::removeLocalFile());
        DnsJson::saveLocal(resolveOf("a.kelvoran.net", { "192.0.2.1" }));
        QVERIFY(DnsJson::localFileExists());
        QVERIFY(DnsJson::deleteLocalCache());
        QVERIFY(!DnsJson::localFileExists());
        QVERIFY(DnsJson::removeLocalFile());
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output must be included after it;
// otherwise the meta-object code would be missing at link time.
KELVORAN_TEST_MAIN(DnsJsonTest)
#include "tst_dnsjson.moc"
