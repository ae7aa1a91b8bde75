/*
 * Checks what a settings reset leaves in the file, reading it back through a separate QSettings or
 * as raw bytes. The cases cover a file without a version, the values a reset must carry over, a
 * repeated reset and a reset of a file other than the default one. They share a temporary home and
 * the process-wide UserStatistics, both renewed by init() before each case.
 */
#include "TestMain.h"

#include "model/GeoLocation.h"
#include "settings/GuiSettings.h"
#include "settings/Settings.h"
#include "settings/UserStatistics.h"

#include <QFile>
#include <QSettings>

namespace {

// Every key of the file with its value, read afresh.
QVariantMap fileContents(const QString &path)
{
    QSettings settings(path, QSettings::IniFormat);
    QVariantMap contents;
    for (const QString &key : settings.allKeys())
        contents.insert(key, settings.value(key));
    return contents;
}

// What a reset leaves under "preferences/user-statistics": the frequency map is present but has no
// entries.
const QVariantMap emptyStatistics { { "serverFrequencyUsage", QVariantMap() } };

} // namespace

class TestSettingsReset : public QObject {
    Q_OBJECT

private slots:
    void init();
    void resetOfAFileWithoutVersion();
    void resetKeepsWhatItMust();
    void secondResetChangesNothing();
    void resetOfANamedFileStaysInThatFile();

private:
    QString path() const { return m_home->settingsFilePath(); }
    QScopedPointer<kelvoran::test::TemporaryHome> m_home;
};

void TestSettingsReset::init()
{
    // Destroys the old home before the next one is built. The single call below would construct
    // the new home first, so two would briefly exist together.
    m_home.reset();
    m_home.reset(new kelvoran::test::TemporaryHome);
    // The statistics are a singleton in memory, so entries from one case would otherwise reach the
    // next despite the new home.
    UserStatistics::instance().clear();
}

void TestSettingsReset::resetOfAFileWithoutVersion()
{
    {
        // The inner scope ends this QSettings, which writes its values to disk before the raw
        // append that follows.
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue("preferences/firewall-blocking", false);
        raw.setValue("guiSettingVersion", 2);
    }
    // A value the client cannot read, which it keeps through other writes:
    // reset takes it with everything else.
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::Append));
        file.write("[preferences]\nunreadable=@Variant(\\x1)\n");
    }
    // Fills the statistics in memory, so the test can tell that a reset empties the object as well
    // as the file.
    UserStatistics::instance().insert("DEU-Berlin", 3);

    Settings settings;
    settings.reset();

    // The complete set of keys after a reset. A file that had no version gets 1, and the kept
    // entries that had no value appear as empty strings or zeros.
    const QVariantMap expected { { "settingVersion", 1 }, { "lifecycle/installId", "" },
        { "config/configDir", "" }, { "my-location-latitude", 0.0 },
        { "my-location-longitude", 0.0 }, { "my-location-countrycode", "" },
        { "preferences/user-statistics", emptyStatistics } };
    const QVariantMap contents = fileContents(path());
    // Both maps list their keys in sorted order, so this fails on a missing key as well as on a
    // surplus one.
    QCOMPARE(contents.keys(), expected.keys());
    // Compared as text because an INI file does not keep the number types. A map turns into an
    // empty string on both sides, which is why the statistics get a comparison of their own below.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(contents.value(it.key()).toString(), it.value().toString());
    QCOMPARE(contents.value("preferences/user-statistics").toMap(), emptyStatistics);
    // Searches the raw bytes, so the check does not depend on QSettings being able to parse the
    // entry.
    QVERIFY(!m_home->readSettingsFile().contains("unreadable"));
    QVERIFY(UserStatistics::instance().isEmpty());
    // The object is back in its group: a plain key lands in "preferences".
    QVERIFY(!settings.isMigrationFromIKSDone());
    // The location keys do exist now, but zero coordinates with an empty country count as no
    // location.
    QVERIFY(!settings.hasMyLocation());
}

void TestSettingsReset::resetKeepsWhatItMust()
{
    const GeoLocation vienna(QStringLiteral("AT"), 48.2, 16.35);
    const QVariantMap kept {
        { "settingVersion", 4 },
        { "lifecycle/installId", "7f3c" },
        { "config/configDir", "/home/user/.local/share/Kelvoran/config" },
    };
    // What earlier versions kept for a clean-up after a crash: root keeps its
    // own records now, these go like any other setting.
    const QVariantMap dropped {
        { "dns/current-dns-stack", QStringList { "start", "beforeConnect", "afterConnect" } },
        { "saved-resolv-conf/start/is-symlink", false },
        { "saved-resolv-conf/afterConnect/symlink-target", "/run/resolv.conf" },
        { "preferences/wireGuardInterfaceName", "kelvoran-wg" },
        { "host-routes", QStringList { "192.0.2.53/32 via 198.51.100.2 dev eth0" } },
    };
    {
        QSettings raw(path(), QSettings::IniFormat);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            raw.setValue(it.key(), it.value());
        for (auto it = dropped.cbegin(); it != dropped.cend(); ++it)
            raw.setValue(it.key(), it.value());
        // Ordinary settings from several groups; the exact key list at the end proves that none of
        // them outlives the reset.
        raw.setValue("preferences/firewall-blocking", false);
        raw.setValue("preferences/serversitesorder", "Usage");
        raw.setValue("connection-pref/serverSiteid", "DEU-Berlin");
        raw.setValue("login/credentials", "c2VjcmV0");
        raw.setValue("dns/ad-blocking-dns-preferred", true);
        raw.setValue("server-sites/public/DEU-Berlin/favorite", true);
    }
    // Stored through the class itself, after the raw writer has closed, so the location has the
    // form the program gives it.
    GuiSettings().setMyLocation(vienna);

    GuiSettings().reset();

    const QVariantMap contents = fileContents(path());
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        QCOMPARE(contents.value(it.key()), it.value());
    QCOMPARE(GuiSettings().myLocation(), vienna);
    QCOMPARE(GuiSettings().myLocation().countryCode(), QStringLiteral("AT"));

    // Kept keys plus the location and statistics that a reset writes; the dropped ones are covered
    // by their absence from this list.
    QStringList expectedKeys = kept.keys();
    expectedKeys << "my-location-latitude"
                 << "my-location-longitude"
                 << "my-location-countrycode"
                 << "preferences/user-statistics";
    // The map yields sorted keys, while the appended ones stand at the end: "my-location-latitude"
    // has to move ahead of "settingVersion" before the lists can match.
    expectedKeys.sort();
    QCOMPARE(contents.keys(), expectedKeys);
}

void TestSettingsReset::secondResetChangesNothing()
{
    {
        // This file has no "settingVersion", so the first reset has to add one and the second must
        // leave it alone.
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue("lifecycle/installId", "7f3c");
        raw.setValue("dns/current-dns-stack", QStringList { "start" });
        raw.setValue("saved-resolv-conf/start/file-exists", false);
        raw.setValue("preferences/tray-icon-enabled", true);
    }
    GuiSettings().setMyLocation(GeoLocation(QStringLiteral("DE"), 52.5, 13.4));

    Settings().reset();
    const QByteArray afterFirst = m_home->readSettingsFile();
    Settings().reset();
    // Compares bytes, so a change in order or formatting would fail here too, not just a changed
    // value.
    QCOMPARE(m_home->readSettingsFile(), afterFirst);
}

void TestSettingsReset::resetOfANamedFileStaysInThatFile()
{
    const QString other = m_home->path() + "/other.conf";
    {
        QSettings raw(other, QSettings::IniFormat);
        raw.setValue("preferences/start-minimized", true);
        raw.setValue("settingVersion", 3);
    }
    // Gives the default file some content, so that a reset reaching the wrong file would show in
    // the comparison at the end.
    GuiSettings().setShowTheme(1);
    const QByteArray defaultFile = m_home->readSettingsFile();

    Settings(other).reset();

    const QVariantMap contents = fileContents(other);
    // The version is the named file's own 3, neither the 1 of a fresh file nor anything taken from
    // the default file.
    QCOMPARE(contents.value("settingVersion").toInt(), 3);
    QVERIFY(!contents.contains("preferences/start-minimized"));
    QCOMPARE(contents.value("preferences/user-statistics").toMap(), emptyStatistics);
    QCOMPARE(m_home->readSettingsFile(), defaultFile);
}

KELVORAN_TEST_MAIN(TestSettingsReset)
#include "tst_settingsreset.moc"
