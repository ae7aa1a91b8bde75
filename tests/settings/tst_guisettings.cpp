/*
 * Tests the GUI settings against a real INI file: defaults, key names, unreadable texts, the
 * migration by version number and the saved window geometry. Most rows carry their getter or
 * setter as a std::function, so one short test body serves many settings. A test that touches
 * settings creates its TemporaryHome before the first GuiSettings object, since the file is looked
 * up below that home. The settings object keeps the "preferences" group open, and bare keys
 * written through store() rely on that. Whether a tray exists is decided by a probe shared by all
 * GuiSettings objects, which FakeTray replaces for a while.
 */
#include "TestMain.h"

#include "model/GeoLocation.h"
#include "model/TunnelType.h"
#include "settings/GuiSettings.h"

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QWindow>
#include <functional>

using kelvoran::test::TemporaryHome;

namespace {

using Getter = std::function<QVariant(GuiSettings &)>;
using Setter = std::function<void(GuiSettings &)>;

// Pretends a system tray exists (or not) for as long as it lives.
class FakeTray {
public:
    // The probe is static and outlives this constructor, so the lambda captures the flag by value.
    explicit FakeTray(bool available)
    {
        GuiSettings::setSystemTrayProbe([available] { return available; });
    }
    // Puts back Qt's own check and not whatever probe was set before, so two of these objects must
    // not overlap.
    ~FakeTray() { GuiSettings::setSystemTrayProbe(&QSystemTrayIcon::isSystemTrayAvailable); }
};

// Makes store() callable from the tests, so they can plant raw values in the very QSettings object
// the getters read, and can check which group it has open.
class OpenGuiSettings : public GuiSettings {
public:
    using GuiSettings::GuiSettings;
    using GuiSettings::store;
};

// Reads the file through a separate QSettings object, so the result does not depend on
// GuiSettings' own getters. childKeys() lists only the keys directly in the group, so anything in
// a subgroup would not show up here.
QMap<QString, QVariant> preferencesIn(const QString &fileName)
{
    QSettings raw(fileName, QSettings::IniFormat);
    raw.beginGroup("preferences");
    QMap<QString, QVariant> values;
    for (const QString &key : raw.childKeys())
        values.insert(key, raw.value(key));
    return values;
}

} // namespace

// The macro has to stand outside any namespace, and addColumn and QFETCH cannot handle these two
// types without it.
Q_DECLARE_METATYPE(Getter)
Q_DECLARE_METATYPE(Setter)

class TestGuiSettings : public QObject {
    Q_OBJECT

private slots:
    // Each row names a getter, the keys stored beforehand, whether a tray exists and the value
    // expected. The first part covers an empty store, the rest the getters that combine several
    // conditions.
    void defaults_data()
    {
        QTest::addColumn<Getter>("getter");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<QVariant>("expected");
        const QVariantMap empty;
        // Adds a row with nothing stored and a tray present. The Getter parameter turns each
        // lambda into the exact column type, which streaming a bare lambda would not do.
        const auto add = [&](const char *name, Getter getter, const QVariant &expected) {
            QTest::newRow(name) << getter << empty << true << expected;
        };
        add(
            "rememberWindowGeometry", [](GuiSettings &s) { return s.rememberWindowGeometry(); },
            false);
        add(
            "pixelRatioToggle", [](GuiSettings &s) { return s.pixelRatioToggle(); }, false);
        add(
            "isTrayIconEnabled", [](GuiSettings &s) { return s.isTrayIconEnabled(); }, false);
        add(
            "startMinimized", [](GuiSettings &s) { return s.startMinimized(); }, false);
        add(
            "shouldStartMinimized", [](GuiSettings &s) { return s.shouldStartMinimized(); }, false);
        add(
            "minimizeOnConnect", [](GuiSettings &s) { return s.minimizeOnConnect(); }, false);
        add(
            "shouldMinimizeOnConnect", [](GuiSettings &s) { return s.shouldMinimizeOnConnect(); },
            false);
        add(
            "minimizeToTray", [](GuiSettings &s) { return s.minimizeToTray(); }, false);
        add(
            "shouldMinimizeToTray", [](GuiSettings &s) { return s.shouldMinimizeToTray(); }, false);
        add(
            "closeToTray", [](GuiSettings &s) { return s.closeToTray(); }, false);
        add(
            "shouldCloseToTray", [](GuiSettings &s) { return s.shouldCloseToTray(); }, false);
        add(
            "displayNotifications", [](GuiSettings &s) { return s.displayNotifications(); }, true);
        // The notification choice defaults to true, but the tray icon defaults to off, and that
        // alone makes the combined answer false.
        add(
            "shouldDisplayNotifications",
            [](GuiSettings &s) { return s.shouldDisplayNotifications(); }, false);
        add(
            "showTrayTheme", [](GuiSettings &s) { return s.showTrayTheme(); }, 2);
        add(
            "showLogToFileWarning", [](GuiSettings &s) { return s.showLogToFileWarning(); }, true);
        add(
            "isStillActiveWarningEnabled",
            [](GuiSettings &s) { return s.isStillActiveWarningEnabled(); }, true);
        add(
            "settingsDialogCurrentTabIndex",
            [](GuiSettings &s) { return s.settingsDialogCurrentTabIndex(); }, 0);
        add(
            "hideFromDock", [](GuiSettings &s) { return s.hideFromDock(); }, false);
        add(
            "isAccessibilityEnabled", [](GuiSettings &s) { return s.isAccessibilityEnabled(); },
            false);
        add(
            "showTheme", [](GuiSettings &s) { return s.showTheme(); }, 2);
        add(
            "isDisconnectWarningSetInPreference",
            [](GuiSettings &s) { return s.isDisconnectWarningSetInPreference(); }, true);
        add(
            "hideAdvertisements", [](GuiSettings &s) { return s.hideAdvertisements(); }, true);
        // Compares the name, because the getter returns a pointer that a row could not spell out.
        add(
            "tunnelType", [](GuiSettings &s) { return s.tunnelType()->name(); }, "WireGuard");
        // A location without a pinned address gives a null address, whose text is empty.
        add(
            "pinnedIp", [](GuiSettings &s) { return s.pinnedIp("USA-Dallas").toString(); },
            QString());
        add(
            "isPinnedIpEnabled", [](GuiSettings &s) { return s.isPinnedIpEnabled("USA-Dallas"); },
            false);
        add(
            "isFavorite", [](GuiSettings &s) { return s.isFavorite("USA-Dallas"); }, false);
        add(
            "hasMyLocation", [](GuiSettings &s) { return s.hasMyLocation(); }, false);
        // The location is flattened into a list so that a variant can hold and compare it. It can
        // be read even when hasMyLocation() is false, and then has no country and zero
        // coordinates.
        add(
            "myLocation",
            [](GuiSettings &s) {
                const GeoLocation location = s.myLocation();
                return QVariantList { location.countryCode(), location.latitude(),
                    location.longitude() };
            },
            QVariantList { QString(), 0.0, 0.0 });
        add(
            "hasConfigDir", [](GuiSettings &s) { return s.hasConfigDir(); }, false);
        // With no directory stored, the getter falls back to a default QDir, which is the current
        // directory, and logs a message that defaults() has to expect.
        add(
            "configDir", [](GuiSettings &s) { return s.configDir().path(); }, QDir().path());
        add(
            "isMigrationFromAskOnStartDone",
            [](GuiSettings &s) { return s.isMigrationFromAskOnStartDone(); }, false);
        add(
            "isMigrationFromIKSDone", [](GuiSettings &s) { return s.isMigrationFromIKSDone(); },
            false);

        // Without a tray the tray switches read as off, whatever is stored;
        // the plain getters still show the stored choice to the dialog.
        const QVariantMap trayChoices { { "tray-icon-enabled", true }, { "start-minimized", true },
            { "minimize-on-connect", true }, { "minimize-to-tray", true },
            { "close-to-tray", true }, { "display-notifications", true } };
        // Every switch is stored as on in these rows, so the presence of the tray is the only
        // thing that can change the answer.
        const QList<QPair<const char *, Getter>> gated {
            { "isTrayIconEnabled", [](GuiSettings &s) { return s.isTrayIconEnabled(); } },
            { "shouldStartMinimized", [](GuiSettings &s) { return s.shouldStartMinimized(); } },
            { "shouldMinimizeOnConnect",
                [](GuiSettings &s) { return s.shouldMinimizeOnConnect(); } },
            { "shouldMinimizeToTray", [](GuiSettings &s) { return s.shouldMinimizeToTray(); } },
            { "shouldCloseToTray", [](GuiSettings &s) { return s.shouldCloseToTray(); } },
            { "shouldDisplayNotifications",
                [](GuiSettings &s) { return s.shouldDisplayNotifications(); } },
        };
        // Each getter is run twice with the same stored values: false is expected without a tray,
        // true with one.
        for (const auto &[name, getter] : gated) {
            QTest::addRow("%s, no tray", name) << getter << trayChoices << false << QVariant(false);
            QTest::addRow("%s, tray", name) << getter << trayChoices << true << QVariant(true);
        }
        // The counterpart to the gated rows: the plain getter returns the stored true even without
        // a tray.
        QTest::newRow("startMinimized, no tray")
            << Getter([](GuiSettings &s) { return s.startMinimized(); }) << trayChoices << false
            << QVariant(true);
        // Tray and icon are both there, so this row shows that the setting's own key still counts.
        QTest::newRow("shouldDisplayNotifications, tray, switched off")
            << Getter([](GuiSettings &s) { return s.shouldDisplayNotifications(); })
            << QVariantMap { { "tray-icon-enabled", true }, { "display-notifications", false } }
            << true << QVariant(false);
        // Here the tray exists but its icon is switched off, which is enough to turn the combined
        // answer off. All three conditions have to hold together: a tray, an enabled icon and the
        // setting itself.
        QTest::newRow("shouldStartMinimized, tray off")
            << Getter([](GuiSettings &s) { return s.shouldStartMinimized(); })
            << QVariantMap { { "tray-icon-enabled", false }, { "start-minimized", true } } << true
            << QVariant(false);

        const Getter theme = [](GuiSettings &s) { return s.showTheme(); };
        // The stored 2 is overruled while accessibility is on, and showTheme() returns 1. The next
        // row shows that a stored false leaves the 2 in force.
        QTest::newRow("showTheme, accessibility forces classic")
            << theme << QVariantMap { { "accessibility-enabled", true }, { "showTheme", 2 } }
            << true << QVariant(1);
        QTest::newRow("showTheme, accessibility off")
            << theme << QVariantMap { { "accessibility-enabled", false }, { "showTheme", 2 } }
            << true << QVariant(2);
        QTest::newRow("showTheme, classic chosen")
            << theme << QVariantMap { { "showTheme", 1 } } << true << QVariant(1);
    }

    void defaults()
    {
        QFETCH(Getter, getter);
        QFETCH(QVariantMap, stored);
        QFETCH(bool, trayAvailable);
        QFETCH(QVariant, expected);
        // The order of these three objects matters. Home and probe must be in place before the
        // settings are built, and the settings are destroyed first, while their folder still
        // exists.
        TemporaryHome home;
        FakeTray tray(trayAvailable);
        OpenGuiSettings settings;
        // The keys carry no group name, as store() already has "preferences" open.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.store().setValue(it.key(), it.value());
        // Only this row logs. QtTest fails a row whose expected message does not come, so the
        // expectation cannot be set for all of them.
        if (QByteArray(QTest::currentDataTag()) == "configDir")
            QTest::ignoreMessage(QtDebugMsg,
                "Accessing configDir(), but configDir is not set. "
                "Call hasConfigDir() first!");
        QCOMPARE(getter(settings), expected);
        // A getter that looks into another group has to return to this one, or every later key
        // would be read from the wrong place.
        QCOMPARE(settings.store().group(), QStringLiteral("preferences"));
    }

    // Where a getter exists, the value differs from the default, so a setter that stored nothing
    // could not pass by accident.
    void settersWriteTheirKeysInPreferences_data()
    {
        QTest::addColumn<Setter>("setter");
        QTest::addColumn<Getter>("getter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // The key doubles as the row name, so a failure directly names the setting concerned.
        const auto add = [](const char *key, Setter setter, Getter getter, const QVariant &value) {
            QTest::newRow(key) << setter << getter << QString(key) << value;
        };
        add(
            "remember-window-geometry", [](GuiSettings &s) { s.setRememberWindowGeometry(true); },
            [](GuiSettings &s) { return s.rememberWindowGeometry(); }, true);
        add(
            "pixel-ratio-toggle", [](GuiSettings &s) { s.setPixelRatioToggle(true); },
            [](GuiSettings &s) { return s.pixelRatioToggle(); }, true);
        add(
            "tray-icon-enabled", [](GuiSettings &s) { s.setTrayIconEnabled(true); },
            [](GuiSettings &s) { return s.isTrayIconEnabled(); }, true);
        add(
            "start-minimized", [](GuiSettings &s) { s.setStartMinimized(true); },
            [](GuiSettings &s) { return s.startMinimized(); }, true);
        add(
            "minimize-on-connect", [](GuiSettings &s) { s.setMinimizeOnConnect(true); },
            [](GuiSettings &s) { return s.minimizeOnConnect(); }, true);
        add(
            "minimize-to-tray", [](GuiSettings &s) { s.setMinimizeToTray(true); },
            [](GuiSettings &s) { return s.minimizeToTray(); }, true);
        add(
            "close-to-tray", [](GuiSettings &s) { s.setCloseToTray(true); },
            [](GuiSettings &s) { return s.closeToTray(); }, true);
        add(
            "display-notifications", [](GuiSettings &s) { s.setDisplayNotifications(false); },
            [](GuiSettings &s) { return s.displayNotifications(); }, false);
        add(
            "showTrayTheme", [](GuiSettings &s) { s.setShowTrayTheme(1); },
            [](GuiSettings &s) { return s.showTrayTheme(); }, 1);
        add(
            "showLogToFileWarning", [](GuiSettings &s) { s.setShowLogToFileWarning(false); },
            [](GuiSettings &s) { return s.showLogToFileWarning(); }, false);
        // The key really ends in "Enable", unlike the names of its methods. Spelling it like them
        // would lose the choices already stored.
        add(
            "stillActiveWarningEnable",
            [](GuiSettings &s) { s.setStillActiveWarningEnabled(false); },
            [](GuiSettings &s) { return s.isStillActiveWarningEnabled(); }, false);
        add(
            "settings-dialog-current-tab-index",
            [](GuiSettings &s) { s.setSettingsDialogCurrentTabIndex(3); },
            [](GuiSettings &s) { return s.settingsDialogCurrentTabIndex(); }, 3);
        add(
            "hide-from-dock", [](GuiSettings &s) { s.setHideFromDock(true); },
            [](GuiSettings &s) { return s.hideFromDock(); }, true);
        add(
            "accessibility-enabled", [](GuiSettings &s) { s.setAccessibilityEnabled(true); },
            [](GuiSettings &s) { return s.isAccessibilityEnabled(); }, true);
        add(
            "showTheme", [](GuiSettings &s) { s.setShowTheme(1); },
            [](GuiSettings &s) { return s.showTheme(); }, 1);
        add(
            "isDisconnectWarningSetInPreference",
            [](GuiSettings &s) { s.setDisconnectWarningSetInPreference(false); },
            [](GuiSettings &s) { return s.isDisconnectWarningSetInPreference(); }, false);
        // This setting has no getter in the test, so an empty function is passed and the read-back
        // is skipped.
        add(
            "windowsOpenGLSupported", [](GuiSettings &s) { s.setWindowsOpenGLSupported(true); },
            Getter(), true);
        add(
            "hide-advertisements", [](GuiSettings &s) { s.setHideAdvertisements(false); },
            [](GuiSettings &s) { return s.hideAdvertisements(); }, false);
    }

    void settersWriteTheirKeysInPreferences()
    {
        QFETCH(Setter, setter);
        QFETCH(Getter, getter);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        TemporaryHome home;
        // Needed by the "tray-icon-enabled" row, whose getter returns false without a tray even
        // when true is stored.
        FakeTray tray(true);
        {
            // The inner scope ends the object's life before the file is examined, so its changes
            // have been written by then.
            GuiSettings settings;
            setter(settings);
        }
        const auto stored = preferencesIn(home.settingsFilePath());
        // Requires exactly one key, which also catches a setter that writes something else on the
        // side.
        QCOMPARE(stored.keys(), QStringList { key });
        // Compared as text, because the INI format keeps no types and true may come back as the
        // string "true".
        QCOMPARE(stored.value(key).toString(), value.toString());
        // Uses a new object, so the value must come from the settings and not from anything the
        // writing object remembered. An empty function tests as false.
        if (getter) {
            GuiSettings settings;
            QCOMPARE(getter(settings), value);
        }
    }

    // The logged column separates texts that cannot be read, which are reported and replaced by
    // the default, from unusual spellings that are accepted silently.
    void unreadableValuesGiveTheDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Getter>("getter");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("logged");
        const Getter notifications = [](GuiSettings &s) { return s.displayNotifications(); };
        const Getter tab = [](GuiSettings &s) { return s.settingsDialogCurrentTabIndex(); };
        const Getter theme = [](GuiSettings &s) { return s.showTheme(); };
        // The default of this setting is true, so the fallback cannot be mistaken for an unknown
        // word simply reading as false.
        QTest::newRow("bool as word") << "display-notifications"
                                      << "maybe" << notifications << QVariant(true) << true;
        QTest::newRow("bool as 0") << "display-notifications"
                                   << "0" << notifications << QVariant(false) << false;
        // Unlike the DNS entry's editable flag, booleans here are read without regard to case.
        QTest::newRow("bool, other case") << "display-notifications"
                                          << "FALSE" << notifications << QVariant(false) << false;
        QTest::newRow("int as word") << "settings-dialog-current-tab-index"
                                     << "second" << tab << QVariant(0) << true;
        // The whole text has to be a number: "1x" gives the default 2, not the leading 1.
        QTest::newRow("int with junk") << "showTheme"
                                       << "1x" << theme << QVariant(2) << true;
        QTest::newRow("int as text") << "showTheme"
                                     << "1" << theme << QVariant(1) << false;
    }

    void unreadableValuesGiveTheDefault()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(Getter, getter);
        QFETCH(QVariant, expected);
        QFETCH(bool, logged);
        TemporaryHome home;
        // A fresh home need not contain the settings folder yet, and QFile creates files but no
        // folders.
        QDir().mkpath(QFileInfo(home.settingsFilePath()).path());
        QFile file(home.settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is written by hand, before any settings object exists, so that the getter meets
        // real text and not a typed value still held by QSettings.
        file.write(QStringLiteral("[preferences]\n%1=%2\n").arg(key, text).toUtf8());
        file.close();
        GuiSettings settings;
        // The message has to name the key, so that a reader of the log can find the bad value.
        if (logged)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(key + ".*unreadable"));
        QCOMPARE(getter(settings), expected);
    }

    // A store without a version number is migrated to version 2. That number is then what keeps
    // later runs from doing anything.
    void migrationRunsOnce()
    {
        TemporaryHome home;
        OpenGuiSettings settings;
        settings.store().setValue("enableQmlGui", true);
        // A key the migration has no business with, stored to show that it survives.
        settings.store().setValue("showTheme", 1);
        QTest::ignoreMessage(QtDebugMsg, "GuiSettingVersion updated to version 2");
        settings.migrate();
        QVERIFY(!settings.store().contains("enableQmlGui"));
        QCOMPARE(settings.showTheme(), 1);
        QCOMPARE(settings.store().group(), QStringLiteral("preferences"));
        // Writes the changes out before the second QSettings object looks at the file.
        settings.store().sync();
        QSettings raw(home.settingsFilePath(), QSettings::IniFormat);
        // The version lies at the top level, outside "preferences", so the migration has to leave
        // the group to write it and then come back. As file text it reads as the string "2".
        QCOMPARE(raw.value("guiSettingVersion"), QVariant("2"));
        QCOMPARE(raw.allKeys(), (QStringList { "guiSettingVersion", "preferences/showTheme" }));

        // A second run must not touch the keys again.
        settings.store().setValue("enableQmlGui", true);
        // The key planted again above stays this time, because the stored version is now 2.
        settings.migrate();
        QVERIFY(settings.store().contains("enableQmlGui"));
    }

    // None of these numbers may start the migration. In particular, a stored 0 is not the same as
    // having no version at all.
    void migrationLeavesOtherVersionsAlone_data()
    {
        QTest::addColumn<QVariant>("version");
        QTest::newRow("0") << QVariant(0);
        QTest::newRow("negative") << QVariant(-1);
        QTest::newRow("3") << QVariant(3);
    }

    void migrationLeavesOtherVersionsAlone()
    {
        QFETCH(QVariant, version);
        TemporaryHome home;
        OpenGuiSettings settings;
        settings.store().setValue("enableQmlGui", true);
        // The version belongs to the top level, so the group is closed to write it and opened
        // again, because migrate() is called with "preferences" open.
        settings.store().endGroup();
        settings.store().setValue("guiSettingVersion", version);
        settings.store().beginGroup("preferences");
        settings.migrate();
        // The old key still being there is the proof that no migration step ran.
        QVERIFY(settings.store().contains("enableQmlGui"));
        settings.store().endGroup();
        QCOMPARE(settings.store().value("guiSettingVersion"), version);
        settings.store().beginGroup("preferences");
    }

    void mainWindowGeometryRoundTrips()
    {
        TemporaryHome home;
        QMainWindow window;
        window.setGeometry(40, 50, 640, 480);
        // Each call uses a temporary object that is gone at the end of the statement, so the bytes
        // must travel through the settings.
        GuiSettings().setWindowGeometry(window.saveGeometry());
        GuiSettings().setWindowState(window.saveState(0));

        QMainWindow restored;
        // Starts from a different size, so that a restore that did nothing would be noticed.
        restored.setGeometry(0, 0, 200, 100);
        QVERIFY(restored.restoreGeometry(GuiSettings().windowGeometry()));
        // The version number 0 must match the one given to saveState(), or restoreState() refuses
        // the data and returns false.
        QVERIFY(restored.restoreState(GuiSettings().windowState(), 0));
        // Only the size is compared, since Qt may move a restored window to fit the screen.
        QCOMPARE(restored.geometry().size(), QSize(640, 480));

        QMainWindow untouched;
        untouched.setGeometry(10, 20, 300, 200);
        // From here on new settings objects use this second, empty home, although the first one is
        // still alive.
        TemporaryHome emptyHome;
        QVERIFY(GuiSettings().windowGeometry().isEmpty());
        QVERIFY(GuiSettings().windowState().isEmpty());
        // The results are not checked, because restoring from an empty array returns false. What
        // counts is that the window keeps its geometry.
        untouched.restoreGeometry(GuiSettings().windowGeometry());
        untouched.restoreState(GuiSettings().windowState(), 0);
        QCOMPARE(untouched.geometry(), QRect(10, 20, 300, 200));
    }

    void qmlWindowGeometryRoundTrips()
    {
        TemporaryHome home;
        QWindow window;
        window.setGeometry(30, 40, 800, 600);
        window.setWindowState(Qt::WindowMaximized);
        // The window is not shown, so no window manager interferes and the restored values can be
        // compared exactly. Geometry and state are stored separately: the maximized state must not
        // replace the 800 by 600 size.
        GuiSettings().saveQmlWindowGeometry(window);

        QWindow restored;
        GuiSettings().restoreQmlWindowGeometry(restored);
        QCOMPARE(restored.geometry(), QRect(30, 40, 800, 600));
        QCOMPARE(restored.windowState(), Qt::WindowMaximized);
    }

    void qmlWindowWithNothingStored()
    {
        TemporaryHome home;
        QWindow window;
        window.setGeometry(30, 40, 800, 600);
        window.setWindowState(Qt::WindowMinimized);
        // With nothing stored, the geometry is left as it is but the state is not: the minimized
        // window goes back to the normal state.
        GuiSettings().restoreQmlWindowGeometry(window);
        QCOMPARE(window.geometry(), QRect(30, 40, 800, 600));
        QCOMPARE(window.windowState(), Qt::WindowNoState);

        OpenGuiSettings settings;
        // Text that is no rectangle is reported and then treated like a missing value, so the
        // window keeps its geometry.
        settings.store().setValue("qml-window-geometry", "wide");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("geometry is unreadable"));
        settings.restoreQmlWindowGeometry(window);
        QCOMPARE(window.geometry(), QRect(30, 40, 800, 600));
    }

    void qmlWindowStateMustBeAState()
    {
        TemporaryHome home;
        OpenGuiSettings settings;
        // Read as bits, 7 is 1, 2 and 4 together, that is minimized, maximized and full screen at
        // once. A window state has to be a single one of these values, so the number is rejected
        // and the normal state used.
        settings.store().setValue("qml-window-state", 7);
        QWindow window;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("state 7 is no window state"));
        settings.restoreQmlWindowGeometry(window);
        QCOMPARE(window.windowState(), Qt::WindowNoState);
    }

    void docFileUrlPointsBesideTheExecutable()
    {
        // The path is joined as plain text, so the ".." stays in the address and is not resolved.
        QCOMPARE(GuiSettings::docFileUrl("offline_warning.html"),
            "file:///" + QCoreApplication::applicationDirPath() + "/../doc/offline_warning.html");
        // An absolute path on Linux brings its own leading slash, which follows the three of the
        // prefix and makes four.
        QVERIFY(GuiSettings::docFileUrl("x").startsWith("file:////"));
    }
};

KELVORAN_TEST_MAIN(TestGuiSettings)
#include "tst_guisettings.moc"
