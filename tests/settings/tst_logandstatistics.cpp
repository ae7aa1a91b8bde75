/*
 * Checks that log handler choices and usage counts are stored and read back as expected. init()
 * gives each test a fresh temporary home and an empty process-wide count map, so nothing carries
 * over from the test before. The tests then plant or inspect values through plain QSettings
 * objects on the same settings path that GuiSettings and UserStatistics use, which pins the stored
 * form as well as the round trip.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "model/ServerSiteDetails.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/UserStatistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

using kelvoran::test::LogCapture;

namespace {

// Only the id varies: the site made for USA-Dallas also carries "DEU" and "Berlin". The separate
// counts that recordAndSave() expects can therefore come from the id alone.
ServerSiteDetails site(const QString &id)
{
    ServerSiteDetails record(id, "DEU", "Berlin", OpenVpnDetails(), OpenConnectDetails(),
        WireGuardDetails(), GeoLocation(), ProxySettings::DIRECT, QHostAddress(), false, QString(),
        false, false, true, {}, {}, false);
    return record;
}

} // namespace

class TestLogAndStatistics : public QObject {
    Q_OBJECT

private slots:
    void init();
    void logHandlerFromName_data();
    void logHandlerFromName();
    void logHandlerSetting();
    void recordAndSave();
    void loadDropsCountsThatAreNotNumbers();
    void loadWithoutStoredStatisticsKeepsMemory();
    void clear();

private:
    // QSettings can be neither copied nor moved, so this relies on the returned object being built
    // directly in the caller's variable. Its destructor writes pending changes, which is why
    // callers that write keep it in an inner block.
    QSettings raw() const { return QSettings(m_home->settingsFilePath(), QSettings::IniFormat); }
    // A missing entry also reads as an empty map, so a test that needs the entry to exist has to
    // look at its keys.
    QVariantMap storedStatistics() const
    {
        QSettings settings(m_home->settingsFilePath(), QSettings::IniFormat);
        return settings.value("preferences/user-statistics").toMap();
    }

    QScopedPointer<kelvoran::test::TemporaryHome> m_home;
};

void TestLogAndStatistics::init()
{
    // The old home must go first. reset(new ...) alone would run the new constructor before the
    // old destructor, and the old cleanup would then follow the new setup.
    m_home.reset();
    m_home.reset(new kelvoran::test::TemporaryHome);
    // This is the map's own clear(), which empties memory only. UserStatistics::clear() would also
    // store an empty count map, and the tests that start with nothing stored would no longer do
    // so.
    UserStatistics::instance().clear();
}

void TestLogAndStatistics::logHandlerFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<LogHandlerOption *>("expected");
    QTest::addColumn<bool>("logged");

    QTest::newRow("StdErr") << "StdErr" << LogHandlerOption::stdErr() << false;
    QTest::newRow("File") << "File" << LogHandlerOption::file() << false;
    // "None" and an unknown name give the same option, so only the logged column tells a valid
    // choice from the fallback.
    QTest::newRow("None") << "None" << LogHandlerOption::none() << false;
    // Matching is exact: "file" differs from "File" by case alone, yet falls back to none() with a
    // log line.
    QTest::newRow("other case") << "file" << LogHandlerOption::none() << true;
    QTest::newRow("Stderr") << "Stderr" << LogHandlerOption::none() << true;
    QTest::newRow("empty") << "" << LogHandlerOption::none() << true;
}

void TestLogAndStatistics::logHandlerFromName()
{
    QFETCH(QString, name);
    QFETCH(LogHandlerOption *, expected);
    QFETCH(bool, logged);

    LogCapture log;
    LogHandlerOption *option = LogHandlerOption::fromName(name);
    const QStringList captured = log.lines(QtDebugMsg);

    QCOMPARE(option, expected);
    // A recognised name comes back unchanged, while a fallback reports "None": for "file" the
    // comparison is false, which matches !logged.
    QCOMPARE(option->name() == name, !logged);
    QCOMPARE(captured, logged ? QStringList { "Unexpected Log option: " + name } : QStringList());
    QVERIFY(*LogHandlerOption::stdErr() != *LogHandlerOption::none());
}

void TestLogAndStatistics::logHandlerSetting()
{
    // Each call uses a new GuiSettings, so the choice read back further down cannot come from a
    // member of the object that set it.
    QCOMPARE(GuiSettings().logHandlerOption(), LogHandlerOption::none());
    GuiSettings().setLogHandlerOption(LogHandlerOption::file());
    QCOMPARE(raw().value("preferences/logHandlerOption").toString(), QStringLiteral("File"));
    QCOMPARE(GuiSettings().logHandlerOption(), LogHandlerOption::file());

    const QVariant item = QVariant::fromValue(LogHandlerOption::stdErr());
    QCOMPARE(QString(item.typeName()), QStringLiteral("LogHandlerOption*"));
    QCOMPARE(item.value<LogHandlerOption *>(), LogHandlerOption::stdErr());
}

void TestLogAndStatistics::recordAndSave()
{
    {
        QSettings settings = raw();
        // The left-over key is there to be lost: save() must replace the whole entry, not merge
        // into it.
        settings.setValue("preferences/user-statistics",
            QVariantMap { { "serverFrequencyUsage", QVariantMap() }, { "left-over", 3 } });
    }
    UserStatistics::Map &usage = UserStatistics::instance();
    UserStatistics::recordUsage(usage, site("DEU-Berlin"));
    UserStatistics::recordUsage(usage, site("DEU-Berlin"));
    UserStatistics::recordUsage(usage, site("USA-Dallas"));
    QCOMPARE(usage, (UserStatistics::Map { { "DEU-Berlin", 2u }, { "USA-Dallas", 1u } }));
    QVERIFY2(!storedStatistics().value("serverFrequencyUsage").toMap().contains("DEU-Berlin"),
        "recording must not save");

    UserStatistics::save(usage);
    const QVariantMap stored = storedStatistics();
    QCOMPARE(stored.keys(), QStringList { "serverFrequencyUsage" });
    const QVariantMap counts = stored.value("serverFrequencyUsage").toMap();
    // The type is checked apart from the value because toUInt() would also turn the text "2" into
    // 2.
    QCOMPARE(counts.value("DEU-Berlin").userType(), int(QMetaType::UInt));
    QCOMPARE(counts.value("DEU-Berlin").toUInt(), 2u);

    // Loading replaces the map when counts are stored, so the stale key must vanish and not be
    // merged with the two sites.
    UserStatistics::Map loaded { { "stale", 7u } };
    UserStatistics::load(loaded);
    QCOMPARE(loaded, usage);
}

// One count of another type, as an edit or another program leaves it, costs
// that count alone: the others are read, and the log names the key it drops,
// never the value.
void TestLogAndStatistics::loadDropsCountsThatAreNotNumbers()
{
    // Written by Qt elsewhere and put in place, so that the client's own
    // reader reads it: a file Qt has open in this process it would share.
    QTemporaryDir elsewhere;
    const QString written = elsewhere.filePath("written.conf");
    // The temporary QSettings is destroyed at the end of this statement, which writes the file out
    // before it is copied.
    QSettings(written, QSettings::IniFormat)
        .setValue("preferences/user-statistics",
            QVariantMap { { "serverFrequencyUsage",
                QVariantMap { { "USA-Dallas", 3u }, { "X", "abc" }, { "Y", -4 }, { "Z", "12" },
                    { "B", QByteArray("bytes") }, { "I", 5 }, { "L", Q_INT64_C(6) },
                    { "M", QVariantMap { { "inner", 1u } } }, { "D", QDate(2024, 5, 6) },
                    { "T", QTime(7, 8) }, { "W", QDateTime(QDate(2024, 5, 6), QTime(7, 8)) },
                    { "S", QStringList { "12" } }, { "V", QVariantList { 1u, "x" } } } } });
    // QFile::copy() creates no directories and refuses an existing target, so the directory must
    // exist and the settings file must not.
    QVERIFY(QDir().mkpath(QFileInfo(m_home->settingsFilePath()).path()));
    QVERIFY(QFile::copy(written, m_home->settingsFilePath()));
    LogCapture log;
    UserStatistics::loadInstance();
    // Signed 5 and 6 and the text "12" all convert to counts; -4 is a number but cannot be a
    // count, so it is dropped like the text "abc".
    QCOMPARE(UserStatistics::instance(),
        (UserStatistics::Map { { "USA-Dallas", 3u }, { "Z", 12u }, { "I", 5u }, { "L", 6u } }));
    const QString dropped = "UserStatistics: the stored count of \"%1\" is not a number of starts,"
                            " dropping it";
    // The warnings follow the sorted key order of the map, not the order in which the counts were
    // written above.
    QCOMPARE(log.lines(QtWarningMsg),
        QStringList({ dropped.arg("B"), dropped.arg("D"), dropped.arg("M"), dropped.arg("S"),
            dropped.arg("T"), dropped.arg("V"), dropped.arg("W"), dropped.arg("X"),
            dropped.arg("Y") }));
    for (const QString value : { "abc", "bytes", "inner", "-4" })
        QVERIFY2(!log.text().contains(value), qPrintable(log.text()));
}

void TestLogAndStatistics::loadWithoutStoredStatisticsKeepsMemory()
{
    UserStatistics::Map usage { { "DEU-Berlin", 4u } };
    UserStatistics::load(usage);
    QCOMPARE(usage, (UserStatistics::Map { { "DEU-Berlin", 4u } }));

    {
        QSettings settings = raw();
        settings.setValue("preferences/user-statistics", QVariantMap { { "other", 1 } });
    }
    // The entry now exists but has no serverFrequencyUsage key. That too leaves the 4 in memory
    // alone, where stored counts would have replaced it.
    UserStatistics::load(usage);
    QCOMPARE(usage, (UserStatistics::Map { { "DEU-Berlin", 4u } }));
}

void TestLogAndStatistics::clear()
{
    UserStatistics::Map usage { { "DEU-Berlin", 4u } };
    UserStatistics::save(usage);
    UserStatistics::clear(usage);

    QVERIFY(usage.isEmpty());
    const QVariantMap stored = storedStatistics();
    // The key stays, with an empty map under it. Without this check an entry removed altogether
    // would pass the next line as well.
    QCOMPARE(stored.keys(), QStringList { "serverFrequencyUsage" });
    QVERIFY(stored.value("serverFrequencyUsage").toMap().isEmpty());
}

KELVORAN_TEST_MAIN(TestLogAndStatistics)
#include "tst_logandstatistics.moc"
