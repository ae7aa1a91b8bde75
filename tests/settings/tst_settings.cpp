/*
 * Checks on a temporary home where Settings puts each value in the INI file, what it answers for
 * absent or unreadable values, and when it writes the file at all. OpenSettings opens up the
 * store, so a test can leave the "preferences" group, plant keys by their full path, enter the
 * group again and then call the accessor it is about. That return matters, because plain keys are
 * stored relative to the open group. Other tests look at the result from outside, through the
 * text, the mode or the inode of the file.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "settings/Settings.h"

#include "settings/GuiServerSitesOrder.h"
#include "settings/GuiSettings.h"

#include "model/GeoLocation.h"
#include "model/TunnelType.h"

#include <QFileInfo>
#include <QSettings>
#include <functional>
#include <sys/stat.h>

using kelvoran::test::LogCapture;
using kelvoran::test::TemporaryHome;

namespace {

// Gives tests the store, to write plain keys and to check the open group.
class OpenSettings : public Settings {
public:
    using Settings::Settings;
    using Settings::store;
};

// The raw INI text as section -> keys, in the form QSettings writes it.
QMap<QString, QStringList> iniKeys(const QByteArray &text)
{
    // The map sorts the sections by name, while the keys of a section stay in file order. A
    // section header without keys leaves no entry, so an empty map means that no key is stored.
    QMap<QString, QStringList> keys;
    QString section;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith('[') && line.endsWith(']'))
            section = line.mid(1, line.size() - 2);
        else if (line.contains('='))
            keys[section].append(line.section('=', 0, 0).trimmed());
    }
    return keys;
}

int fileMode(const QString &path)
{
    // The word struct is needed, as the function of the same name hides the type.
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky, so 0100600
    // becomes 0600. A file that cannot be examined gives -1 above, which equals no mode.
    return int(status.st_mode & 07777);
}

} // namespace

// Qt Test calls initTestCase before the other slots. A slot whose name ends in _data fills the
// table for the slot named before the suffix, which then runs once for each row.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The first QSettings of the process still sees the process's home,
        // so Qt's own default for this organisation and application can be
        // compared here, before QSettings caches it.
        QCOMPARE(Settings().fileName(), QSettings("DravimondLLC", "Kelvoran").fileName());
    }

    void fileLiesInTheCurrentConfigurationDirectoryAndIsPrivate()
    {
        // Declared before the settings, so that it is in place when they open their file and is
        // destroyed only after them.
        TemporaryHome home;
        OpenSettings settings;
        QCOMPARE(settings.fileName(), home.settingsFilePath());
        // Nothing has been stored yet, so the file must exist with this mode as soon as the object
        // is constructed.
        QCOMPARE(fileMode(settings.fileName()), 0600);

        settings.addFavorite("USA-Dallas");
        // QSettings delays its writes, so the file is brought up to date before it is read.
        settings.store().sync();
        QVERIFY(home.readSettingsFile().contains("USA-Dallas"));
        // Checked again after the write, because saving can put a new file in the place of the
        // private one.
        QCOMPARE(fileMode(settings.fileName()), 0600);
    }

    void pathKeysLiveAtTheTopLevelAndPlainKeysInPreferences()
    {
        TemporaryHome home;
        OpenSettings settings;
        // Inside the group the key would end up as preferences/config/configDir, where configDir()
        // does not look.
        settings.store().endGroup();
        settings.store().setValue("config/configDir", home.path());
        settings.store().beginGroup("preferences");

        // Every path accessor, each followed by a check that it left the
        // store in "preferences" and nowhere else.
        const QList<std::function<void()>> pathAccessors {
            [&] { settings.isMigrationFromAskOnStartDone(); },
            [&] { settings.removeMigrationFromAskOnStartDone(); },
            [&] { settings.hasConfigDir(); },
            [&] { settings.configDir(); },
            [&] { settings.setPinnedIp("DEU-Berlin", QHostAddress("203.0.113.1")); },
            [&] { settings.setPinnedIpEnabled("DEU-Berlin", true); },
            [&] { settings.pinnedIp("DEU-Berlin"); },
            [&] { settings.isPinnedIpEnabled("DEU-Berlin"); },
            [&] { settings.addFavorite("USA-Dallas"); },
            [&] { settings.isFavorite("USA-Dallas"); },
            [&] { settings.removeFavorite("USA-Dallas"); },
            [&] { settings.addFavorite("USA-Dallas"); },
            [&] { settings.setPinnedIp("AUT-Vienna", QHostAddress("203.0.113.2")); },
            [&] { settings.removePinnedIp("AUT-Vienna"); },
            [&] { settings.setMyLocation(GeoLocation("AT", 48.2, 16.35)); },
            [&] { settings.myLocation(); },
            [&] { settings.hasMyLocation(); },
            [&] { settings.setTunnelType(TunnelType::openConnect()); },
            [&] { settings.tunnelType(); },
        };
        for (const auto &accessor : pathAccessors) {
            accessor();
            // group() gives the whole path of open groups, so both a group left open and one
            // closed too often show here, right after the accessor that caused it.
            QCOMPARE(settings.store().group(), QStringLiteral("preferences"));
        }
        // Written without a prefix, so it lands in whichever group the accessors left open.
        settings.store().setValue("tray-icon-enabled", true);
        settings.store().sync();

        // The expected keys are what the calls above leave behind. Dallas was added, removed and
        // added again, so its favourite stays, while the Vienna address was removed and must not
        // appear.
        const auto keys = iniKeys(home.readSettingsFile());
        QCOMPARE(keys.value("preferences"), QStringList { "tray-icon-enabled" });
        QCOMPARE(keys.value("config"), QStringList { "configDir" });
        // The first part of a path becomes the section, and QSettings writes the further slashes
        // as backslashes: server-sites/public/DEU-Berlin/pinned-ip becomes
        // public\DEU-Berlin\pinned-ip under [server-sites].
        QCOMPARE(keys.value("server-sites"),
            (QStringList { "public\\DEU-Berlin\\pinned-ip", "public\\DEU-Berlin\\pinned-ip-enabled",
                "public\\USA-Dallas\\favorite" }));
        QCOMPARE(keys.value("connect"), QStringList { "tunnelType" });
        // QSettings files keys that have no group under [General].
        QCOMPARE(keys.value("General"),
            (QStringList {
                "my-location-countrycode", "my-location-latitude", "my-location-longitude" }));
        // The complete list of sections, so a key written to some unexpected group fails here. It
        // is in the order of the map, with the capital letter first.
        QCOMPARE(keys.keys(),
            (QStringList { "General", "config", "connect", "preferences", "server-sites" }));
    }

    void perSiteKeysReplaceSlashes()
    {
        TemporaryHome home;
        OpenSettings settings;
        settings.addFavorite("A/B/C");
        settings.setPinnedIp("A/B/C", QHostAddress("192.0.2.7"));
        QVERIFY(settings.isFavorite("A/B/C"));
        // Both spellings lead to the same stored entry, so ids that differ only in this way share
        // their settings.
        QVERIFY(settings.isFavorite("A_B_C"));
        settings.store().endGroup();
        QCOMPARE(settings.store().value("server-sites/public/A_B_C/favorite").toBool(), true);
        QCOMPARE(settings.store().value("server-sites/public/A_B_C/pinned-ip").toString(),
            QStringLiteral("192.0.2.7"));
        // With the slashes kept, the id would spread over three levels of groups.
        QVERIFY(!settings.store().contains("server-sites/public/A/B/C/favorite"));
        settings.store().beginGroup("preferences");
    }

    void pinnedIpIsEnabledOnlyWithAnAddress_data()
    {
        // The columns are QVariant so that a row can hold a text, a flag or, when invalid, no
        // value at all.
        QTest::addColumn<QVariant>("storedIp");
        QTest::addColumn<QVariant>("storedEnabled");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("address and flag") << QVariant("203.0.113.23") << QVariant(true) << true;
        QTest::newRow("IPv6 address and flag") << QVariant("2001:db8::1") << QVariant(true) << true;
        QTest::newRow("address, flag off") << QVariant("203.0.113.23") << QVariant(false) << false;
        QTest::newRow("flag without address") << QVariant() << QVariant(true) << false;
        // A host name is text but no address, so the flag alone does not enable it.
        QTest::newRow("flag with a host name")
            << QVariant("vpn.example") << QVariant(true) << false;
        QTest::newRow("flag with empty text") << QVariant("") << QVariant(true) << false;
        QTest::newRow("unreadable flag") << QVariant("203.0.113.23") << QVariant("maybe") << false;
    }

    void pinnedIpIsEnabledOnlyWithAnAddress()
    {
        QFETCH(QVariant, storedIp);
        QFETCH(QVariant, storedEnabled);
        QFETCH(bool, enabled);
        TemporaryHome home;
        OpenSettings settings;
        settings.store().endGroup();
        // An invalid variant means that the key is absent, which is a different case from the row
        // with empty text.
        if (storedIp.isValid())
            settings.store().setValue("server-sites/public/X-Y/pinned-ip", storedIp);
        settings.store().setValue("server-sites/public/X-Y/pinned-ip-enabled", storedEnabled);
        settings.store().beginGroup("preferences");
        // Only the row with "maybe" has a text as its flag. ignoreMessage also demands the
        // message: the test fails if it does not come.
        if (storedEnabled.userType() == QMetaType::QString)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("pinned-ip-enabled.*unreadable"));
        QCOMPARE(settings.isPinnedIpEnabled("X-Y"), enabled);
    }

    // The one-pass read answers, and logs, as the per-site accessors do.
    void storedSiteSettingsAnswerAsTheAccessors_data()
    {
        QTest::addColumn<QString>("id");
        // Values by key below "server-sites/public/".
        QTest::addColumn<QVariantMap>("stored");
        // The answers are the address, the enabled flag and the favourite flag, separated by
        // spaces. Without an address the text starts with a space, as in " 0 0".
        QTest::addColumn<QString>("answers");

        QTest::newRow("nothing stored") << "USA-Dallas" << QVariantMap() << " 0 0";
        // The entry for Boston belongs to another site and must not change the answers for Dallas.
        QTest::newRow("pinned and favourite")
            << "USA-Dallas"
            << QVariantMap { { "USA-Dallas/pinned-ip", "192.0.2.7" },
                   { "USA-Dallas/pinned-ip-enabled", true }, { "USA-Dallas/favorite", true },
                   { "USA-Boston/favorite", false } }
            << "192.0.2.7 1 1";
        // The flag "true" is readable, but a list of two texts gives no address, so the pin is off
        // all the same. Both pinnedIp and isPinnedIpEnabled need the address, which is why it is
        // read twice.
        QTest::newRow("unreadable values, the address read twice")
            << "USA-Dallas"
            << QVariantMap { { "USA-Dallas/pinned-ip", QStringList { "a", "b" } },
                   { "USA-Dallas/pinned-ip-enabled", "true" }, { "USA-Dallas/favorite", "often" } }
            << " 0 0";
        QTest::newRow("slashes of the id stored as underscores")
            << "USA-A/B"
            << QVariantMap { { "USA-A_B/pinned-ip", "2001:db8::1" },
                   { "USA-A_B/pinned-ip-enabled", 1 }, { "USA-A_B/favorite", "1" } }
            << "2001:db8::1 1 1";
        // The accessors look for USA-A/B under USA-A_B. Keys really stored one level deeper must
        // not be taken for that site.
        QTest::newRow("deeper keys belong to no site")
            << "USA-A/B"
            << QVariantMap { { "USA-A/B/favorite", true }, { "USA-A/B/pinned-ip", "192.0.2.1" } }
            << " 0 0";
    }

    void storedSiteSettingsAnswerAsTheAccessors()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, stored);
        QFETCH(QString, answers);
        TemporaryHome home;
        OpenSettings settings;
        settings.store().endGroup();
        for (auto value = stored.cbegin(); value != stored.cend(); ++value)
            settings.store().setValue("server-sites/public/" + value.key(), value.value());
        settings.store().beginGroup("preferences");

        // A generic lambda, so that both sources get the same questions in the same order. The
        // logs could not be compared line by line otherwise.
        const auto answersOf = [&id](auto &source) {
            return QStringLiteral("%1 %2 %3")
                .arg(source.pinnedIp(id).toString())
                .arg(source.isPinnedIpEnabled(id))
                .arg(source.isFavorite(id));
        };
        LogCapture accessorLog;
        QCOMPARE(answersOf(settings), answers);
        // Copied before the second capture begins, so that lines of the one-pass read cannot get
        // in.
        const QStringList accessorLines = accessorLog.lines();

        // Starts before storedSiteSettings is called, so that it counts what is logged while the
        // values are gathered as well as while they are asked for.
        LogCapture storedLog;
        const StoredSiteSettings siteSettings = settings.storedSiteSettings();
        QCOMPARE(answersOf(siteSettings), answers);
        QCOMPARE(storedLog.lines(), accessorLines);
    }

    void pinnedIpRoundTripsAndIsRemovedWithItsFlag()
    {
        TemporaryHome home;
        Settings settings;
        settings.setPinnedIp("DEU-Berlin", QHostAddress("2001:db8::5"));
        settings.setPinnedIpEnabled("DEU-Berlin", true);
        // A separate object, so the value comes from the store and not from a member of the object
        // that set it.
        QCOMPARE(Settings().pinnedIp("DEU-Berlin"), QHostAddress("2001:db8::5"));
        QVERIFY(Settings().isPinnedIpEnabled("DEU-Berlin"));
        settings.removePinnedIp("DEU-Berlin");
        QCOMPARE(settings.pinnedIp("DEU-Berlin"), QHostAddress());
        QVERIFY(!settings.isPinnedIpEnabled("DEU-Berlin"));
        // If the removal had left the flag behind, this new address would be enabled at once
        // without anyone asking for it.
        settings.setPinnedIp("DEU-Berlin", QHostAddress("203.0.113.1"));
        QVERIFY(!settings.isPinnedIpEnabled("DEU-Berlin"));
    }

    void removingNoFavoriteLeavesTheFileAsItWas()
    {
        TemporaryHome home;
        {
            // The block ends the life of the object, which writes its changes, before the bytes
            // are read.
            Settings settings;
            settings.addFavorite("USA-Dallas");
        }
        const QByteArray before = home.readSettingsFile();
        {
            Settings settings;
            // Paris was never added, so there is nothing to remove and the Dallas entry must stay
            // untouched.
            settings.removeFavorite("FRA-Paris");
        }
        QCOMPARE(home.readSettingsFile(), before);
        Settings settings;
        settings.removeFavorite("USA-Dallas");
        QVERIFY(!settings.isFavorite("USA-Dallas"));
    }

    void migrationFlagsLiveWhereTheirReadersLook()
    {
        TemporaryHome home;
        OpenSettings settings;
        settings.store().endGroup();
        // The two flags lie in different groups, this one under dns at the top level and the other
        // under preferences.
        settings.store().setValue("dns/migrationFromAskOnStartWasDone", true);
        settings.store().setValue("preferences/migrationFromIKSWasDone", true);
        settings.store().beginGroup("preferences");
        QVERIFY(settings.isMigrationFromAskOnStartDone());
        QVERIFY(settings.isMigrationFromIKSDone());
        settings.removeMigrationFromAskOnStartDone();
        settings.removeMigrationFromIKSDone();
        QVERIFY(!settings.isMigrationFromAskOnStartDone());
        QVERIFY(!settings.isMigrationFromIKSDone());
        settings.store().sync();
        // Both keys were the only content, so the removals must have reached the very places the
        // flags were read from.
        QVERIFY(iniKeys(home.readSettingsFile()).isEmpty());
    }

    void tunnelTypeIsStoredByName_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");
        // There are two fallbacks. An absent or unreadable value gives WireGuard, while a text
        // that is no known name gives OpenVPN and a log line. Names are matched with their case,
        // so "wireguard" is unknown.
        QTest::newRow("nothing stored") << QVariant() << "WireGuard" << QString();
        QTest::newRow("OpenConnect") << QVariant("OpenConnect") << "OpenConnect" << QString();
        QTest::newRow("IpSec") << QVariant("IpSec") << "IpSec" << QString();
        QTest::newRow("other case") << QVariant("wireguard") << "OpenVPN"
                                    << "Unexpected switch value";
        QTest::newRow("empty text") << QVariant("") << "OpenVPN"
                                    << "Unexpected switch value";
        QTest::newRow("not a text") << QVariant(QStringList { "a", "b" }) << "WireGuard"
                                    << "tunnelType.*unreadable";
    }

    void tunnelTypeIsStoredByName()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        TemporaryHome home;
        OpenSettings settings;
        settings.store().endGroup();
        if (stored.isValid())
            settings.store().setValue("connect/tunnelType", stored);
        settings.store().beginGroup("preferences");
        // Rows without a log line expect nothing, so no message is announced for them.
        if (!logLine.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(logLine));
        QCOMPARE(settings.tunnelType()->name(), expected);
    }

    void tunnelTypeRoundTrips()
    {
        TemporaryHome home;
        for (const TunnelType *type : allTunnelTypes()) {
            Settings().setTunnelType(type);
            // Compares pointers: the reader has to return the same object that allTunnelTypes()
            // lists, not an equal one.
            QCOMPARE(Settings().tunnelType(), type);
        }
        // Each round replaces the value of the one before, so the file holds the last type of the
        // list, which has to be IpSec.
        QVERIFY(home.readSettingsFile().contains("[connect]\ntunnelType=IpSec"));
    }

    void myLocationIsKeptAtTheTopLevel()
    {
        TemporaryHome home;
        OpenSettings settings;
        QVERIFY(!settings.hasMyLocation());
        // Without stored values the reader must give an invalid location, not one at latitude and
        // longitude 0.
        QVERIFY(!settings.myLocation().isValid());
        settings.setMyLocation(GeoLocation("AT", 48.2, 16.35));
        QVERIFY(Settings().hasMyLocation());
        QCOMPARE(Settings().myLocation(), GeoLocation("AT", 48.2, 16.35));
        QCOMPARE(Settings().myLocation().countryCode(), QStringLiteral("AT"));
        settings.store().sync();
        QStringList topLevelKeys = iniKeys(home.readSettingsFile()).value("General");
        topLevelKeys.sort();
        QCOMPARE(topLevelKeys,
            (QStringList {
                "my-location-countrycode", "my-location-latitude", "my-location-longitude" }));
    }

    // What a start only confirms of the file (the installed catalogue, the
    // server-list order) it does not write: QSettings would otherwise put a
    // new file in its place at every start. A change does.
    void confirmingWhatIsStoredWritesNothing_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("installed catalogue") << "catalogue";
        QTest::newRow("server-list order") << "order";
    }

    void confirmingWhatIsStoredWritesNothing()
    {
        QFETCH(QString, what);
        // Versions 1 and 2 differ in the stored value for both rows: in the version number of the
        // catalogue, or in the order. The temporary objects end with the statement, so a change is
        // in the file when the lambda returns.
        const auto store = [&what](int version) {
            if (what == "catalogue")
                Settings().setInstalledConfig(QStringLiteral("/tmp/configs"), version, "abc");
            else
                GuiSettings().setServerSitesOrder(version == 1
                        ? GuiServerSitesOrder::customFirst()
                        : GuiServerSitesOrder::alphabetical());
        };
        TemporaryHome home;
        // A save puts a new file in place of the old one, so the inode tells of a write even when
        // the bytes come out the same.
        const auto inode = [&home] {
            struct stat status { };
            return ::stat(QFile::encodeName(home.settingsFilePath()).constData(), &status) == 0
                ? status.st_ino
                : ino_t(0);
        };
        store(1);
        const ino_t written = inode();
        // An inode of 0 stands for a missing file. Without this check the comparison below could
        // pass as 0 against 0.
        QVERIFY(written != 0);
        const QByteArray before = home.readSettingsFile();
        store(1);
        QCOMPARE(inode(), written);
        QCOMPARE(home.readSettingsFile(), before);
        store(2);
        // The counter-check: a changed value does produce a new file, so the equal inode above was
        // not due to saving being off altogether.
        QVERIFY(inode() != written);
    }

    void configDirIsReadFromTheTopLevel()
    {
        TemporaryHome home;
        OpenSettings settings;
        // The key is written from the top level but read with "preferences" open, so the accessors
        // have to leave the group to find it.
        settings.store().endGroup();
        settings.store().setValue("config/configDir", home.path() + "/config");
        settings.store().beginGroup("preferences");
        QVERIFY(settings.hasConfigDir());
        QCOMPARE(settings.configDir().path(), home.path() + "/config");
    }

    void rewriteFileKeepsTheBytes()
    {
        TemporaryHome home;
        {
            // Closed before the bytes are taken, so that no pending change can alter the file
            // during the comparison.
            Settings settings;
            settings.addFavorite("USA-Dallas");
            settings.setPinnedIp("DEU-Berlin", QHostAddress("203.0.113.1"));
        }
        const QByteArray before = home.readSettingsFile();
        QVERIFY(!before.isEmpty());
        Settings settings;
        QVERIFY(settings.rewriteFile());
        QCOMPARE(home.readSettingsFile(), before);
        // The replaced file must be as private as the first one, since its content is the same.
        QCOMPARE(fileMode(settings.fileName()), 0600);
        // The object that rewrote its own file must still be able to read from it.
        QVERIFY(settings.isFavorite("USA-Dallas"));
    }

    void rewriteFileOfAMissingFileFails()
    {
        TemporaryHome home;
        Settings settings;
        // remove succeeds only on an existing file, so this also shows that the constructor had
        // created it.
        QVERIFY(QFile::remove(settings.fileName()));
        QVERIFY(!settings.rewriteFile());
        // The failed call must not leave a new, empty file behind that would pass for valid
        // settings.
        QVERIFY(!QFileInfo::exists(settings.fileName()));
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source and
// not in a header.
KELVORAN_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
