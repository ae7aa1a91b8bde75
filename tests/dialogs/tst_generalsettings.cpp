/*
 * Drives the settings dialog through its widgets and checks three things: what the widgets show,
 * which calls reach the OS and backend doubles, and what ends up in the settings file. A typical
 * test stores values through BackendSettings or GuiSettings, opens the dialog on them, acts on its
 * widgets, saves or cancels, and compares the file's raw text. Tests that click through the X
 * server need the dialog shown and the right page in front, while others set widgets in code and
 * call onDialogSave() directly. Qt Test runs the slots in the order they are declared, and init()
 * and cleanup() give each data row a fresh home.
 */
#include "FileChooserThroughX.h"
#include "LogCapture.h"
#include "ScreenGrab.h"
#include "SettingsSectionsTools.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TrayHost.h"
#include "XDriver.h"

#include "gui/KelvoranMessageBox.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <memory>

using kelvoran::test::answerChooserThroughX;
using kelvoran::test::AutostartRecordingOs;
using kelvoran::test::clickCheckBox;
using kelvoran::test::LogCapture;
using kelvoran::test::OpenedSettings;
using kelvoran::test::rawValue;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TrayHost;
using kelvoran::test::whenShown;
using kelvoran::test::XDriver;

namespace {

// Both strings are compared whole with the label's style sheet, so even a changed blank in the
// sheet the dialog sets fails the tests.
const QString grey = QStringLiteral("QLabel { color : grey; }");
const QString white = QStringLiteral("QLabel { color : white; }");
// These boxes are expected to be enabled or greyed together. disconnectNotification is left out
// because it also depends on displayNotifications and is checked on its own.
const QStringList fiveTrayOptions { "startMinimized", "minimizeOnConnect", "closeToTray",
    "minimizeToTray", "displayNotifications" };

// What the widget shows: a check box its state, a combo box its item, a list
// its items, a line edit its text.
QString shownValue(const QWidget *widget)
{
    // qobject_cast gives null for a widget of another class, so each test falls through to the
    // next until one fits.
    if (auto *box = qobject_cast<const QCheckBox *>(widget))
        return box->isChecked() ? "checked" : "unchecked";
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    if (auto *list = qobject_cast<const QListWidget *>(widget)) {
        QStringList items;
        // Items are joined in row order, so a list of alpha and beta reads "alpha,beta". A list
        // without items reads as an empty string, just like an empty line edit.
        for (int row = 0; row < list->count(); ++row)
            items << list->item(row)->text();
        return items.join(',');
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    // An unsupported widget gives a visible mark instead of an empty string, which could pass for
    // an empty field or list.
    return "?";
}

} // namespace

// The general, appearance, credentials, app kill and scripts sections of the
// settings dialog on an X server, driven through their widgets, with the
// settings file read back as raw text.
class TestGeneralSettings : public QObject {
    Q_OBJECT

private:
    // Made in init() and dropped in cleanup(), so one row's settings never reach the next. It is
    // null outside a running test, and ini() must not be called then.
    std::unique_ptr<TemporaryHome> m_home;

    // Read again on every call, so a test can compare the file before and after an action. Keep
    // the returned bytes if the earlier state is needed later.
    QByteArray ini() const { return m_home->readSettingsFile(); }
    // Gives the value as it is written in the file, with any quotes, or "<absent>" if the key is
    // missing. Tests therefore compare with text such as "true" or "2", not with typed values.
    QString preference(const QString &key) const { return rawValue(ini(), "preferences", key); }

private slots:
    void initTestCase()
    {
        // The clicks, typing and tray host go through an X server, so another Qt platform plugin
        // would make the later results meaningless.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        // The probe asks Qt each time it is called, so the settings code follows the tray host
        // that a test starts or leaves out.
        GuiSettings::setSystemTrayProbe([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    }

    // Qt Test calls this before every data row, not just once per test function.
    void init() { m_home = std::make_unique<TemporaryHome>(); }
    void cleanup()
    {
        // Objects released with deleteLater() are destroyed here, while the temporary home still
        // exists. Without this they could outlive the row, since the test function has no event
        // loop of its own to return to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_home.reset();
    }

    // The tray-dependent options with and without a tray host, after
    // loading and after the tray and notification boxes change state. First:
    // once a tray host was seen, Qt keeps believing in one.
    void trayDependentOptions_data()
    {
        // The first four columns set up the row, the last three give the expected enabled states.
        // An empty action means the state right after loading is checked.
        QTest::addColumn<bool>("host");
        QTest::addColumn<bool>("storedTray");
        QTest::addColumn<bool>("storedNotifications");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("trayBoxEnabled");
        QTest::addColumn<bool>("optionsEnabled");
        QTest::addColumn<bool>("disconnectEnabled");

        // The tray icon is stored as on, yet everything is greyed, because a missing tray host
        // outweighs the stored value. Keep this row ahead of those that start a host.
        QTest::newRow("no tray host") << false << true << true << "" << false << false << false;
        QTest::newRow("tray on") << true << true << true << "" << true << true << true;
        // Notifications gate only the disconnect box: the other tray options stay enabled.
        QTest::newRow("tray on, notifications off")
            << true << true << false << "" << true << true << false;
        QTest::newRow("tray off") << true << false << true << "" << true << false << false;
        QTest::newRow("tray off, clicked on")
            << true << false << true << "click enableTrayIcon" << true << true << true;
        QTest::newRow("tray off, clicked on, notifications off")
            << true << false << false << "click enableTrayIcon" << true << true << false;
        QTest::newRow("tray on, clicked off")
            << true << true << true << "click enableTrayIcon" << true << false << false;
        // State 1 is Qt::PartiallyChecked. Starting from off, it must not enable the options.
        QTest::newRow("tray off, state 1")
            << true << false << true << "enableTrayIcon 1" << true << false << false;
        // The same partial state starting from on leaves the options enabled. Together with the
        // row above, this shows that state 1 changes nothing in either direction.
        QTest::newRow("tray on, state 1")
            << true << true << false << "enableTrayIcon 1" << true << true << false;
        QTest::newRow("notifications clicked on")
            << true << true << false << "click displayNotifications" << true << true << true;
        QTest::newRow("notifications clicked off")
            << true << true << true << "click displayNotifications" << true << true << false;
        // Here too the partial state does not count as on, so the disconnect box stays greyed.
        QTest::newRow("notifications state 1")
            << true << true << false << "displayNotifications 1" << true << true << false;
        // State 2 is Qt::Checked. It is set in code because the box is greyed and would ignore a
        // click; the disconnect box must still stay greyed while the tray icon is off.
        QTest::newRow("notifications on while greyed")
            << true << false << false << "displayNotifications 2" << true << false << false;
    }

    // Stores the row's start state, opens the dialog, performs the action, then checks the enabled
    // states and finally what Save writes for the tray icon.
    void trayDependentOptions()
    {
        QFETCH(bool, host);
        QFETCH(bool, storedTray);
        QFETCH(bool, storedNotifications);
        QFETCH(QString, action);
        QFETCH(bool, trayBoxEnabled);
        QFETCH(bool, optionsEnabled);
        QFETCH(bool, disconnectEnabled);

        // Declared before the dialog and so destroyed after it: the host stays up for as long as
        // the dialog is used. It stays null in the row without a host.
        std::unique_ptr<TrayHost> tray;
        if (host) {
            tray = std::make_unique<TrayHost>();
            QVERIFY2(tray->isUp(), qPrintable(tray->failure()));
        }
        // Qt learns of a new tray host through X events, so the answer may lag behind the start of
        // the host. The dialog must not be opened before it is right.
        QTRY_COMPARE(QSystemTrayIcon::isSystemTrayAvailable(), host);
        {
            // The block ends the settings object before the dialog loads the same values. Index 0
            // brings the page with the tray options to the front, which the X clicks below need.
            GuiSettings gui;
            gui.setTrayIconEnabled(storedTray);
            gui.setDisplayNotifications(storedNotifications);
            gui.setSettingsDialogCurrentTabIndex(0);
        }
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        const auto box = [&](const QString &name) { return opened.find<QCheckBox>(name); };
        // "click enableTrayIcon" loses its first six characters, "click ", and leaves the object
        // name "enableTrayIcon".
        if (action.startsWith("click ")) {
            QVERIFY(clickCheckBox(box(action.mid(6))));
        } else if (!action.isEmpty()) {
            // "enableTrayIcon 1" splits into the object name and a number, which is cast to
            // Qt::CheckState. This way reaches the partial state, and works on greyed boxes too.
            const QStringList parts = action.split(' ');
            box(parts[0])->setCheckState(Qt::CheckState(parts[1].toInt()));
        }
        QTRY_COMPARE(box("enableTrayIcon")->isEnabled(), trayBoxEnabled);
        // The tooltip explains a greyed tray box, so it must be empty as soon as a host is there.
        QCOMPARE(box("enableTrayIcon")->toolTip(),
            host ? QString() : QString("System tray is not available on your platform."));
        // The box name is the failure message, since the loop would otherwise not tell which
        // option was wrong.
        for (const QString &name : fiveTrayOptions)
            QVERIFY2(box(name)->isEnabled() == optionsEnabled, qPrintable(name));
        QCOMPARE(box("disconnectNotification")->isEnabled(), disconnectEnabled);
        QCOMPARE(opened.find<QComboBox>("trayIconTheme")->isEnabled(), optionsEnabled);
        QCOMPARE(
            opened.find<QLabel>("trayThemeOption")->styleSheet(), optionsEnabled ? white : grey);
        // Only rows without an action take a picture, so the images show the dialog as loaded and
        // not after a click.
        if (action.isEmpty()) {
            QImage image;
            KELVORAN_GRAB_WINDOW(
                image, opened.dialog.winId(), "modern", host ? "with-tray" : "without-tray");
        }

        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Save)));
        QTRY_VERIFY(!opened.dialog.isVisible());
        // isChecked() is also true for a partly checked box, so the row "tray off, state 1"
        // expects "true" although its options are greyed. Without a host the expected value is
        // "false", even though that row stored true.
        QCOMPARE(preference("tray-icon-enabled"),
            QString(host && box("enableTrayIcon")->isChecked() ? "true" : "false"));
        if (!host)
            QCOMPARE(preference("tray-icon-enabled"), QString("false"));
    }

    // Every key of the sections: its widget shows the default on an empty
    // file, and a change followed by Save writes the key.
    void keysFollowTheirWidgets_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shownByDefault");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("written");

        // The object name doubles as the row name. A box that is on by default must write "false"
        // after the toggle, one that is off must write "true", so the written value always differs
        // from the default.
        const auto check = [](const char *widget, const char *key, bool byDefault) {
            QTest::newRow(widget) << widget << key << (byDefault ? "checked" : "unchecked")
                                  << "toggle" << (byDefault ? "false" : "true");
        };
        check("autoConnect", "auto-connect-on-startup", false);
        check("autoLogin", "auto-login-on-connect", true);
        check("stillActiveWarning", "stillActiveWarningEnable", true);
        check("enableTrayIcon", "tray-icon-enabled", false);
        check("startMinimized", "start-minimized", false);
        check("minimizeOnConnect", "minimize-on-connect", false);
        check("closeToTray", "close-to-tray", false);
        check("minimizeToTray", "minimize-to-tray", false);
        check("displayNotifications", "display-notifications", true);
        check("disconnectNotification", "isDisconnectWarningSetInPreference", true);
        check("dpiScaling", "pixel-ratio-toggle", false);
        check("rememberWindowGeometry", "remember-window-geometry", false);
        check("hideFromDock", "hide-from-dock", false);
        check("accessibility", "accessibility-enabled", false);
        check("hideAdvertisements", "hide-advertisements", true);
        check("armKillswitch", "arm-killswitch-after-first-connection", true);
        check("doTerminateProcessesOnDisconnect", "terminate-processes-on-disconnect", false);
        check("doExecuteExternalScripts", "execute-external-scripts", false);
        // The combo boxes show names but store numbers: Classic is written as 1, and Modern, the
        // default, as 2.
        QTest::newRow("trayIconTheme") << "trayIconTheme"
                                       << "showTrayTheme"
                                       << "Modern"
                                       << "Classic"
                                       << "1";
        QTest::newRow("themeOptionBox") << "themeOptionBox"
                                        << "showTheme"
                                        << "Modern"
                                        << "Classic"
                                        << "1";
        QTest::newRow("processesToKillByNameList") << "processesToKillByNameList"
                                                   << "processes-to-kill"
                                                   << ""
                                                   << "vlc"
                                                   << "vlc";
        // The key is derived from the widget name: "BeforeConnect" becomes "Before-Connect" where
        // a small letter meets a capital, then "path-to-before-connect-script" in lower case. A
        // script whose name breaks this pattern needs its own row.
        for (const QString script : { "BeforeConnect", "AfterConnect", "AfterDisconnect" }) {
            QString key = script;
            key.replace(QRegExp("([a-z])([A-Z])"), "\\1-\\2");
            QTest::addRow("pathTo%sScript", qPrintable(script))
                << "pathTo" + script + "Script"
                << "path-to-" + key.toLower() + "-script"
                << ""
                << "/opt/kv/up.sh"
                << "/opt/kv/up.sh";
        }
    }

    // Changes one widget on an empty settings file and checks the matching key. The dialog is
    // never shown, so the change is made in code and not by X clicks.
    void keysFollowTheirWidgets()
    {
        QFETCH(QString, widget);
        QFETCH(QString, key);
        QFETCH(QString, shownByDefault);
        QFETCH(QString, change);
        QFETCH(QString, written);

        // Needed even for this unseen dialog: without a tray host Save writes "false" for the tray
        // icon, and the enableTrayIcon row would fail.
        TrayHost tray;
        QVERIFY2(tray.isUp(), qPrintable(tray.failure()));
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        AutostartRecordingOs os;
        {
            OpenedSettings opened(&os);
            QWidget *target = opened.find<QWidget>(widget);
            QVERIFY(target);
            // Checked before any change, so this is the default the dialog takes when the file
            // holds nothing.
            QCOMPARE(shownValue(target), shownByDefault);
            if (auto *box = qobject_cast<QCheckBox *>(target)) {
                // toggle() also works on a greyed box. That matters for rows such as
                // startMinimized, which is greyed because the tray icon is off by default.
                box->toggle();
            } else if (auto *combo = qobject_cast<QComboBox *>(target)) {
                // On a combo box that is not editable, this selects the item with that text and
                // does nothing if there is none, so a renamed item shows up as a wrong written
                // value.
                combo->setCurrentText(change);
            } else if (qobject_cast<QListWidget *>(target)) {
                // The list is filled the way a user does it. The text has to come first, because
                // click() has no effect while the Add button is greyed.
                opened.find<QLineEdit>("nameOfProcessToAdd")->setText(change);
                opened.find<QPushButton>("addProcessToKillList")->click();
            } else {
                qobject_cast<QLineEdit *>(target)->setText(change);
            }
            // Changing a widget must not touch the file. Only the save below may write the key.
            QVERIFY(ini().isEmpty() || preference(key) == "<absent>");
            opened.widget->onDialogSave();
        }
        // Read after the block has closed the dialog, so the value has to last beyond the dialog's
        // life.
        QCOMPARE(preference(key), written);
    }

    // Save without a change writes back what it loaded, every key of both
    // sections as it stood in the file.
    void saveKeepsLoadedValues()
    {
        // Without a host, Save would turn the stored tray-icon-enabled from true into false, and
        // the comparison at the end would fail.
        TrayHost tray;
        QVERIFY2(tray.isUp(), qPrintable(tray.failure()));
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        {
            // The switches and themes are stored as the opposite of their defaults, so a Save that
            // wrote defaults instead of loaded values would be noticed. Keep to this when adding a
            // key.
            BackendSettings backend;
            backend.setAutoConnectOnStartup(true);
            backend.setAutoLoginOnConnect(false);
            backend.setArmKillswitchAfterFirstConnection(false);
            backend.setTerminateProcessesOnDisconnect(true);
            // The names are already in sorted order, because the list widget sorts them and Save
            // writes that order back. The blank in "beta gamma" checks that a name is not split.
            backend.setProcessesToKill({ "alpha", "beta gamma", "zeta" });
            backend.setExecuteExternalScripts(true);
            backend.setPathToBeforeConnectScript("/opt/kv/before.sh");
            backend.setPathToAfterConnectScript("/opt/kv/after connect.sh");
            backend.setPathToAfterDisconnectScript("");
            GuiSettings gui;
            gui.setStillActiveWarningEnabled(false);
            gui.setTrayIconEnabled(true);
            gui.setStartMinimized(true);
            gui.setMinimizeOnConnect(true);
            gui.setCloseToTray(true);
            gui.setMinimizeToTray(true);
            gui.setDisplayNotifications(false);
            gui.setDisconnectWarningSetInPreference(false);
            gui.setShowTrayTheme(1);
            gui.setPixelRatioToggle(true);
            gui.setRememberWindowGeometry(true);
            gui.setHideFromDock(true);
            gui.setShowTheme(1);
            gui.setAccessibilityEnabled(true);
            gui.setHideAdvertisements(false);
        }
        // A new key of these sections has to be added here as well as to the setters above, or its
        // round trip goes unchecked.
        const QStringList keys { "auto-connect-on-startup", "auto-login-on-connect",
            "stillActiveWarningEnable", "tray-icon-enabled", "start-minimized",
            "minimize-on-connect", "close-to-tray", "minimize-to-tray", "display-notifications",
            "isDisconnectWarningSetInPreference", "showTrayTheme", "pixel-ratio-toggle",
            "remember-window-geometry", "hide-from-dock", "showTheme", "accessibility-enabled",
            "hide-advertisements", "arm-killswitch-after-first-connection",
            "terminate-processes-on-disconnect", "processes-to-kill", "execute-external-scripts",
            "path-to-before-connect-script", "path-to-after-connect-script",
            "path-to-after-disconnect-script" };
        // Each entry reads like "showTheme=1", so a failed comparison names the key and not just a
        // value.
        QStringList before;
        for (const QString &key : keys)
            before << key + "=" + preference(key);
        // A key missing both before and after would compare as equal, so every key must exist in
        // the file from the start.
        QVERIFY(!before.join('\n').contains("<absent>"));
        AutostartRecordingOs os;
        {
            OpenedSettings opened(&os);
            opened.widget->onDialogSave();
        }
        QStringList after;
        for (const QString &key : keys)
            after << key + "=" + preference(key);
        QCOMPARE(after, before);
    }

    // Opened without the login option, the hidden box still writes its
    // value; the adapter row and the dock option never show, also after a
    // reload.
    void hiddenOptions()
    {
        // Both values differ from their defaults, true for the login and false for the dock. The
        // check after Save can thus tell a kept value from a default.
        BackendSettings().setAutoLoginOnConnect(false);
        GuiSettings().setHideFromDock(true);
        AutostartRecordingOs os;
        OpenedSettings opened(&os, false);
        QVERIFY(opened.show());
        // The first pass checks the dialog as opened, the second checks it after load() has run
        // once more, which could have brought a hidden row back.
        for (int pass = 0; pass < 2; ++pass) {
            for (const QString name : { "autoLogin", "tuntap_widget", "CheckTunTapOnConnect",
                     "reinstallTunTapDriver", "hideFromDock" })
                QVERIFY2(!opened.find<QWidget>(name)->isVisible(), qPrintable(name));
            QVERIFY(opened.find<QWidget>("dpiScaling")->isVisibleTo(&opened.dialog));
            // A counter-check: other options do show, so the hidden ones above do not pass merely
            // because nothing is visible.
            QVERIFY(opened.find<QWidget>("autostart")->isVisible());
            opened.widget->load();
        }
        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Save)));
        QTRY_VERIFY(!opened.dialog.isVisible());
        // A hidden widget still takes part in load and Save, so hiding an option must not reset
        // what the file held.
        QCOMPARE(preference("auto-login-on-connect"), QString("false"));
        QCOMPARE(preference("hide-from-dock"), QString("true"));
    }

    // Accessibility greys the window theme at once; the choice stays and is
    // saved.
    void accessibilityGreysTheTheme()
    {
        // Brings the page with the theme and accessibility options to the front, so that the click
        // through X can reach the box.
        GuiSettings().setSettingsDialogCurrentTabIndex(0);
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        auto *theme = opened.find<QComboBox>("themeOptionBox");
        auto *label = opened.find<QLabel>("qmlThemeOption");
        QVERIFY(theme->isEnabled());
        QCOMPARE(label->styleSheet(), white);
        // Going to Classic and back leaves Modern selected, but the combo box has really been
        // changed by then, not only loaded.
        theme->setCurrentText("Classic");
        theme->setCurrentText("Modern");
        QVERIFY(clickCheckBox(opened.find<QCheckBox>("accessibility")));
        QTRY_VERIFY(!theme->isEnabled());
        QCOMPARE(label->styleSheet(), grey);
        QCOMPARE(theme->currentText(), QString("Modern"));
        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Save)));
        QTRY_VERIFY(!opened.dialog.isVisible());
        // The greyed combo box is still saved: 2 stands for Modern, the choice made before
        // accessibility was turned on.
        QCOMPARE(preference("showTheme"), QString("2"));
        QCOMPARE(preference("accessibility-enabled"), QString("true"));

        // Reopened: the stored theme reads as Classic while accessibility is on.
        OpenedSettings again(&os);
        QCOMPARE(again.find<QComboBox>("themeOptionBox")->currentText(), QString("Classic"));
        QVERIFY(!again.find<QComboBox>("themeOptionBox")->isEnabled());
        // The grey state must also come from loading, since nothing was clicked in this second
        // dialog.
        QCOMPARE(again.find<QLabel>("qmlThemeOption")->styleSheet(), grey);
    }

    // Stored themes outside 1 and 2: Classic for the window, Modern for the tray.
    void storedThemes_data()
    {
        // One stored number is used for both themes, and the other two columns give the item each
        // combo box must show for it.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("tray");
        QTest::newRow("1") << 1 << "Classic"
                           << "Classic";
        QTest::newRow("2") << 2 << "Modern"
                           << "Modern";
        // The fallbacks differ: with 0 stored, the window theme shows Classic while the tray theme
        // shows Modern.
        QTest::newRow("0") << 0 << "Classic"
                           << "Modern";
        QTest::newRow("3") << 3 << "Classic"
                           << "Modern";
        QTest::newRow("-1") << -1 << "Classic"
                            << "Modern";
    }

    // Loads an in-range or out-of-range number into both combo boxes, then saves without touching
    // them.
    void storedThemes()
    {
        QFETCH(int, stored);
        QFETCH(QString, window);
        QFETCH(QString, tray);
        {
            GuiSettings gui;
            gui.setShowTheme(stored);
            gui.setShowTrayTheme(stored);
        }
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        auto *theme = opened.find<QComboBox>("themeOptionBox");
        auto *trayTheme = opened.find<QComboBox>("trayIconTheme");
        // An unknown number must select one of the two existing items and not add a third.
        QCOMPARE(theme->count(), 2);
        QCOMPARE(trayTheme->count(), 2);
        QCOMPARE(theme->currentText(), window);
        QCOMPARE(trayTheme->currentText(), tray);
        opened.widget->onDialogSave();
        // Saving replaces an unknown number by that of the item shown: a stored 3 becomes 1 for
        // the window theme and 2 for the tray theme.
        QCOMPARE(preference("showTheme"), QString(window == "Classic" ? "1" : "2"));
        QCOMPARE(preference("showTrayTheme"), QString(tray == "Classic" ? "1" : "2"));
    }

    // The autostart box against the OS layer: one of enable or disable on
    // every Save; the group question only when the OS asks for it.
    void autostartCalls_data()
    {
        // "enabled" is what the OS double reports at opening and "checked" is the state the box
        // gets before Save. "calls" holds the exact list of expected OS calls.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("needsGroup");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("logged");

        QTest::newRow("checked, nothing needed")
            << false << true << false << "" << QStringList { "enable" } << "";
        // An unchanged box still leads to a call: Save does not compare with the earlier state.
        QTest::newRow("left checked")
            << true << true << false << "" << QStringList { "enable" } << "";
        // The OS asks for the group and has a question ready, but switching autostart off must not
        // raise it.
        QTest::newRow("unchecked, no entry")
            << false << false << true << "Join?" << QStringList { "disable" } << "";
        QTest::newRow("unchecked")
            << true << false << false << "" << QStringList { "disable" } << "";
        // With no question text there is nothing to ask, so autostart is enabled anyway and the
        // log gets a warning.
        QTest::newRow("needed, no question")
            << false << true << true << "" << QStringList { "enable" }
            << "Warning: autostart requires system specific preconditions, but no confirmation "
               "question is set.";
    }

    void autostartCalls()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        QFETCH(bool, needsGroup);
        QFETCH(QString, question);
        QFETCH(QStringList, calls);
        QFETCH(QString, logged);

        // The double has to be filled before the dialog is opened, because the autostart box takes
        // its first state from it.
        AutostartRecordingOs os;
        os.enabled = enabled;
        os.needsGroup = needsGroup;
        os.question = question;
        OpenedSettings opened(&os);
        auto *autostart = opened.find<QCheckBox>("autostart");
        QCOMPARE(autostart->isChecked(), enabled);
        autostart->setChecked(checked);
        // Capturing starts after the dialog has opened, so messages from loading stay out of the
        // result.
        LogCapture log;
        int boxes = 0;
        // An unexpected message box would block the test in its modal loop. It is rejected and
        // counted instead, so the test fails at the count below and does not hang.
        QPointer<QTimer> watch = whenShown<QMessageBox>([&boxes](QMessageBox *box) {
            ++boxes;
            box->reject();
            return true;
        });
        opened.widget->onDialogSave();
        // The QPointer is null if the timer is already gone, and deleting null does nothing.
        // Ending the watch here also keeps it away from boxes of later tests.
        delete watch;
        QCOMPARE(boxes, 0);
        QCOMPARE(os.calls, calls);
        // Only a row with an expected text checks the log; an empty column does not demand an
        // empty log.
        if (!logged.isEmpty())
            QVERIFY2(log.lines(QtDebugMsg).contains(logged), qPrintable(log.text()));
    }

    // The hidden adapter button and the refresh button reach the OS layer
    // and the backend.
    void generalButtons()
    {
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        // click() in code works on a hidden button as long as it is enabled, which lets the test
        // reach one that no user can see.
        opened.find<QPushButton>("reinstallTunTapDriver")->click();
        opened.find<QPushButton>("resetDefaultConfig")->click();
        // The whole list is compared, so this also shows that neither button calls enable or
        // disable: those wait for Save.
        QCOMPARE(os.calls, QStringList { "reinstall" });
        QCOMPARE(kelvoran::test::texts(opened.backend.calls), QStringList { "resetDefaultConfig" });
    }

    // Forget asks first; only Ok removes the credentials, at once, before any
    // Save, and greys the button.
    void forgetCredentials_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("Ok") << "Ok" << true;
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("window frame") << "frame" << false;
    }

    // Runs one answer to the question from the click on Forget to a reopened dialog, and reads the
    // stored credentials after each stage.
    void forgetCredentials()
    {
        QFETCH(QString, answer);
        QFETCH(bool, forgotten);

        BackendSettings().setLoginCredentials("kv-user", "kv-secret");
        // The raw text is kept as the reference, so the test need not know in which form
        // credentials are stored.
        const QString stored = rawValue(ini(), "login", "credentials");
        // Without this check the rows that keep the credentials would pass even if none had been
        // stored.
        QVERIFY(stored != "<absent>");
        GuiSettings().setSettingsDialogCurrentTabIndex(0);
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        auto *forget = opened.find<QPushButton>("forgetCredentials");
        QVERIFY(forget->isEnabled());

        QString asked;
        // Set up before the click, because the answer has to be given while the message box is
        // open and waiting.
        QPointer<QTimer> watch = whenShown<KelvoranMessageBox>([&](KelvoranMessageBox *box) {
            // Title, text and further text become one string, so a single comparison covers all
            // three. It is filled before the box is answered.
            asked = QStringList { box->windowTitle(), box->text(), box->informativeText() }.join(
                " | ");
            if (answer == "frame")
                XDriver::closeFromFrame(box->winId());
            else
                XDriver::click(box->button(answer == "Ok" ? QMessageBox::Ok : QMessageBox::Cancel));
            return false;
        });
        QVERIFY(XDriver::click(forget));
        QTRY_COMPARE(asked, QString("Warning | Deleting username and password! | Are you sure?"));
        // The settings dialog is the active modal widget again only once the question has closed,
        // so the checks below do not run too early.
        QTRY_VERIFY(QApplication::activeModalWidget() == &opened.dialog);
        delete watch;
        // Read before the dialog itself is closed, which proves that the removal does not wait for
        // Save.
        QCOMPARE(rawValue(ini(), "login", "credentials"), forgotten ? "<absent>" : stored);
        QCOMPARE(forget->isEnabled(), !forgotten);

        // Cancel of the dialog keeps what the box did.
        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Cancel)));
        QTRY_VERIFY(!opened.dialog.isVisible());
        QCOMPARE(rawValue(ini(), "login", "credentials"), forgotten ? "<absent>" : stored);
        OpenedSettings again(&os);
        // The new dialog sets the button from what is stored, so its state must match the file and
        // not the last click.
        QCOMPARE(again.find<QPushButton>("forgetCredentials")->isEnabled(), !forgotten);
    }

    // A typed name: trimmed, added once, a listed one selected instead; Add
    // follows the text; names killall refuses never enter the list.
    void typedProcessNames_data()
    {
        // "typed" goes into the field as it stands. The columns after it give the Add button's
        // state, the list, the field's text, the current item and the terminate box.
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("addEnabled");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("ticked");

        const QStringList one { "firefox" };
        // The blanks and the tab are trimmed, the field is emptied after adding, and the terminate
        // box gets ticked.
        QTest::newRow("new, blanks around")
            << one << " \tthunderbird  " << true << QStringList { "firefox", "thunderbird" } << ""
            << "" << true;
        // "vlc " is trimmed to a name already listed: Add is greyed, the field keeps its text, and
        // the existing entry becomes current.
        QTest::newRow("listed") << QStringList { "firefox", "vlc" } << "vlc " << false
                                << QStringList { "firefox", "vlc" } << "vlc "
                                << "vlc" << true;
        // Names are compared with case, so both spellings stay. The capital sorts first, which
        // puts "Firefox" ahead of "firefox".
        QTest::newRow("other case")
            << one << "Firefox" << true << QStringList { "Firefox", "firefox" } << ""
            << "" << true;
        QTest::newRow("option-like") << one << "-9" << true << QStringList { "-9", "firefox" } << ""
                                     << "" << true;
        QTest::newRow("blanks only") << one << "  \t " << false << one << "  \t "
                                     << "" << false;
        // A name with a slash is refused: the list, the field and the terminate box all stay as
        // they were.
        QTest::newRow("absolute path") << one << "/usr/bin/vlc" << false << one << "/usr/bin/vlc"
                                       << "" << false;
        QTest::newRow("relative path") << one << " bin/vlc" << false << one << " bin/vlc"
                                       << "" << false;
        QTest::newRow("first of an empty list")
            << QStringList() << "vlc" << true << QStringList { "vlc" } << ""
            << "" << true;
    }

    // Types one name into the field, presses Add, and follows the result through the list, the
    // field, the terminate box and the file.
    void typedProcessNames()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, typed);
        QFETCH(bool, addEnabled);
        QFETCH(QStringList, list);
        QFETCH(QString, fieldAfter);
        QFETCH(QString, current);
        QFETCH(bool, ticked);

        BackendSettings().setProcessesToKill(listed);
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        auto *field = opened.find<QLineEdit>("nameOfProcessToAdd");
        auto *add = opened.find<QPushButton>("addProcessToKillList");
        auto *names = opened.find<QListWidget>("processesToKillByNameList");
        auto *terminate = opened.find<QCheckBox>("doTerminateProcessesOnDisconnect");
        // An empty field offers nothing to add, so the button has to start greyed.
        QVERIFY(!add->isEnabled());
        field->setText(typed);
        QCOMPARE(add->isEnabled(), addEnabled);
        // Pressed also where the button is greyed: the section itself must hold.
        emit add->clicked();
        QCOMPARE(shownValue(names), list.join(','));
        QCOMPARE(field->text(), fieldAfter);
        QCOMPARE(names->currentItem() ? names->currentItem()->text() : QString(), current);
        // The box is off by default and is not set here, so a tick can only come from handling the
        // name.
        QCOMPARE(terminate->isChecked(), ticked);
        // The name now listed cannot be added again.
        field->setText(typed);
        QVERIFY(!add->isEnabled());
        opened.widget->onDialogSave();
        // The file separates the names with a comma and a blank, as in "firefox, thunderbird",
        // while shownValue() uses a bare comma.
        QCOMPARE(preference("processes-to-kill"), list.join(", "));
    }

    // Remove and Test follow the selection; Remove deletes every selected name.
    void removeFollowsTheSelection()
    {
        // Stored out of order on purpose: the list must show the names sorted, whatever order the
        // file has.
        BackendSettings().setProcessesToKill({ "gamma", "alpha", "beta" });
        // The list is on the page with index 1, which must be in front for the mouse click on its
        // first row.
        GuiSettings().setSettingsDialogCurrentTabIndex(1);
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        auto *names = opened.find<QListWidget>("processesToKillByNameList");
        auto *remove = opened.find<QPushButton>("removeSelectedProcessFromKillList");
        auto *test = opened.find<QPushButton>("testKillAll");
        QCOMPARE(shownValue(names), QString("alpha,beta,gamma"));
        QVERIFY(!remove->isEnabled());
        QVERIFY(!test->isEnabled());
        // The item's rectangle is relative to the viewport, not to the list widget with its frame,
        // so the viewport has to map it to the screen.
        QVERIFY(XDriver::clickAt(
            names->viewport()->mapToGlobal(names->visualItemRect(names->item(0)).center())));
        QTRY_VERIFY(remove->isEnabled());
        QVERIFY(test->isEnabled());
        // This adds gamma to the clicked alpha, leaving two separate rows selected. Removing only
        // the current row, or a range, would not leave exactly beta.
        names->item(2)->setSelected(true);
        QVERIFY(XDriver::click(remove));
        QTRY_COMPARE(shownValue(names), QString("beta"));
        // The remaining name is not selected, so both buttons must go grey again.
        QVERIFY(!remove->isEnabled());
        QVERIFY(!test->isEnabled());
        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Save)));
        QTRY_VERIFY(!opened.dialog.isVisible());
        QCOMPARE(preference("processes-to-kill"), QString("beta"));
    }

    // The file chooser starts at the trimmed path or the home directory;
    // a chosen file fills the field and ticks "Execute scripts"; a cancelled
    // one changes nothing.
    void scriptChooser_data()
    {
        // "typed" is the field's text before the chooser opens, and "choose" tells whether a file
        // is picked or the chooser is cancelled.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("choose");

        // %1 stands for the script's path.
        QTest::newRow("before, empty, chosen") << "selectPathToBeforeConnectScript"
                                               << "pathToBeforeConnectScript"
                                               << "Select Before Connect Script"
                                               << "" << true;
        QTest::newRow("after, padded path, chosen") << "selectPathToAfterConnectScript"
                                                    << "pathToAfterConnectScript"
                                                    << "Select After Connect Script"
                                                    << "  %1 \t" << true;
        QTest::newRow("after disconnect, padded path, cancelled")
            << "selectPathToAfterDisconnectScript"
            << "pathToAfterDisconnectScript"
            << "Select After Disconnect Script"
            << " %1 " << false;
    }

    // Presses one of the path buttons, answers the file chooser through X, and checks how it was
    // opened and what it left behind.
    void scriptChooser()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, caption);
        QFETCH(QString, typed);
        QFETCH(bool, choose);

        const QDir home(m_home->path());
        QVERIFY(home.mkpath("scripts"));
        const QString script = home.filePath("scripts/up.sh");
        // Opening for writing creates the empty file, and the temporary QFile closes it at the end
        // of the statement.
        QVERIFY(QFile(script).open(QIODevice::WriteOnly));
        // Only a text with the place marker goes through arg(), which would print a warning for
        // one without. "  %1 \t" becomes the script's path with its blanks kept around it.
        if (typed.contains("%1"))
            typed = typed.arg(script);
        GuiSettings().setSettingsDialogCurrentTabIndex(1);
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        auto *path = opened.find<QLineEdit>(field);
        path->setText(typed);

        QStringList seen;
        QPointer<QTimer> watch = whenShown<QFileDialog>([&](QFileDialog *chooser) {
            // These three entries are recorded before the chooser is answered, because its
            // directory may change while a path is typed.
            seen << chooser->windowTitle() << chooser->directory().absolutePath()
                 << chooser->nameFilters().join(";;");
            // Answered as a person would: the file's path typed and Return,
            // or Escape.
            const QString failure = answerChooserThroughX(chooser, choose ? script : QString());
            // A failed answer becomes a fourth entry, so its reason appears in the message of the
            // size check below.
            if (!failure.isEmpty())
                seen << "failed: " + failure;
            return false;
        });
        QVERIFY(XDriver::click(opened.find<QPushButton>(button)));
        // The chooser's answer waits for the X server: slow on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(
            seen.size() >= 3 && QApplication::activeModalWidget() == &opened.dialog, 90000);
        delete watch;
        // More than three entries mean a failed answer or a second chooser; either way the indexes
        // below would not tell the whole story.
        QVERIFY2(seen.size() == 3, qPrintable(seen.join(" | ")));
        QCOMPARE(seen[0], caption);
        // A padded path must open the folder that holds the script, which works only if the blanks
        // are trimmed first.
        QCOMPARE(seen[1], typed.isEmpty() ? home.absolutePath() : home.filePath("scripts"));
        QCOMPARE(seen[2],
            QString("Scripts (*.cmd *.bat *.vbs *.sh *.pl);;Windows Executables (*.exe);;MacOSX "
                    "Applications (*.app);;Any files (*)"));
        // Trimming is only for the chooser's start folder: after a cancel the field still has its
        // blanks.
        QCOMPARE(path->text(), choose ? script : typed);
        QCOMPARE(opened.find<QCheckBox>("doExecuteExternalScripts")->isChecked(), choose);
    }

    // A path typed with blanks around it is stored as typed.
    void typedScriptPathIsStoredAsTyped()
    {
        // The script paths are on the page with index 1, and the field must be in front to take
        // the click and the keys.
        GuiSettings().setSettingsDialogCurrentTabIndex(1);
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        auto *path = opened.find<QLineEdit>("pathToAfterConnectScript");
        QVERIFY(XDriver::click(path));
        // Keys go to whichever widget has the focus, so typing before the click has been handled
        // would lose characters.
        QTRY_VERIFY(path->hasFocus());
        QVERIFY(XDriver::type("  /opt/kv/up.sh "));
        QTRY_COMPARE(path->text(), QString("  /opt/kv/up.sh "));
        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Save)));
        QTRY_VERIFY(!opened.dialog.isVisible());
        // QSettings puts quotes around a value that begins or ends with a blank, and the raw text
        // keeps them. Their presence shows that the blanks were stored.
        QCOMPARE(preference("path-to-after-connect-script"), QString("\"  /opt/kv/up.sh \""));
    }

    // "Clear all" empties the page; Cancel leaves the stored paths as they were.
    void clearAllThenCancel()
    {
        {
            // All four values are set, so the clearing shows in each widget and a wrong write
            // after Cancel would show in each key.
            BackendSettings backend;
            backend.setExecuteExternalScripts(true);
            backend.setPathToBeforeConnectScript("/opt/kv/before.sh");
            backend.setPathToAfterConnectScript(" /opt/kv/after.sh");
            backend.setPathToAfterDisconnectScript("/opt/kv/down.sh");
        }
        GuiSettings().setSettingsDialogCurrentTabIndex(1);
        // Taken before the dialog opens, so the comparison at the end is with a file the dialog
        // has not touched.
        const QByteArray before = ini();
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        QVERIFY(XDriver::click(opened.find<QPushButton>("clearScript")));
        for (const QString name : { "pathToBeforeConnectScript", "pathToAfterConnectScript",
                 "pathToAfterDisconnectScript" })
            QTRY_COMPARE(opened.find<QLineEdit>(name)->text(), QString());
        // Clearing unticks the box too, not just the three paths.
        QVERIFY(!opened.find<QCheckBox>("doExecuteExternalScripts")->isChecked());
        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Cancel)));
        QTRY_VERIFY(!opened.dialog.isVisible());
        // Compared key by key and not as a whole file, so other settings may change when the
        // dialog closes.
        for (const QString key : { "execute-external-scripts", "path-to-before-connect-script",
                 "path-to-after-connect-script", "path-to-after-disconnect-script" })
            QCOMPARE(preference(key), rawValue(before, "preferences", key));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file: its
// meta-object code must be compiled together with the class.
KELVORAN_TEST_MAIN(TestGeneralSettings)
#include "tst_generalsettings.moc"
