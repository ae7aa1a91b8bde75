/*
 * Works the settings dialog as a user would on an X server: clicks and keys go through XDriver,
 * and the outcome is read from the widgets, the calls the backend recorded and the stored
 * settings. init() empties the settings file before every data row, and a test writes its own
 * starting values before it builds the dialog. Shown opens that dialog without blocking, so the
 * test can go on to press buttons and wait for the effect. Input arrives asynchronously, which is
 * why results of a click are awaited with the QTRY macros before anything else is compared.
 */
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "WhenModalShown.h"
#include "XDriver.h"

#include "dialogs/DefaultServerChange.h"
#include "dialogs/ServerSiteEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/SettingsWidget.h"
#include "gui/KelvoranMessageBox.h"
#include "gui/StyleSheet.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <functional>

using kelvoran::test::RecordingBackend;
using kelvoran::test::ScreenGrab;
using kelvoran::test::texts;
using kelvoran::test::XDriver;

namespace {

// Runs parallel to pageNames, and the position is also the page index in the stacked widget: index
// 4 is the VPN page in both lists. A new page has to be added at the same place in each.
const QStringList pageButtons { "generalWidgetButton", "utilitiesWidgetButton",
    "networkWidgetButton", "firewallWidgetButton", "vpnWidgetButton", "serversWidgetButton",
    "accountWidgetButton" };
const QStringList pageNames { "general", "utilities", "network", "firewall", "vpn", "serverSites",
    "account" };

QString themeName(int theme)
{
    // Used to label the screenshots; any value other than 1 counts as modern.
    return theme == 1 ? "classic" : "modern";
}

// The raw settings file, for keys no accessor shows.
QSettings rawSettings()
{
    // QSettings can be neither copied nor moved, so the object has to be returned straight from
    // this expression and built in the caller's place.
    return QSettings(GuiSettings().fileName(), QSettings::IniFormat);
}

// The settings dialog over a recording backend, shown (non-blocking modal).
struct Shown {
    Shown()
        : dialog(nullptr, &os, &backend, false, true),
          widget(dialog.findChild<SettingsWidget *>("settingsWidget")),
          stack(dialog.findChild<QStackedWidget *>("stackedWidget")),
          buttonBox(dialog.findChild<QDialogButtonBox *>("buttonBox"))
    {
        // open() returns at once, unlike exec(), so the test function keeps control while the
        // dialog is modal.
        dialog.open();
        // The result is kept, not verified here, because a failing QVERIFY would leave just this
        // constructor and the test would run on. Tests therefore check exposed first.
        exposed = QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000));
    }

    QPushButton *button(const QString &name) const { return dialog.findChild<QPushButton *>(name); }
    QPushButton *boxButton(QDialogButtonBox::StandardButton which) const
    {
        // Standard buttons are looked up through the button box by role, since it creates them
        // itself.
        return buttonBox->button(which);
    }
    // The page buttons with the highlight.
    QStringList highlighted() const
    {
        QStringList names;
        for (const QString &name : pageButtons) {
            // Exactly two style sheets are expected. A button with any other one is added as
            // "name: sheet", so the comparison fails and the message shows what was found.
            const QString sheet = button(name)->styleSheet();
            if (sheet == "background-color: darkgrey")
                names << name;
            else if (sheet != "background-color: transparent")
                names << name + ": " + sheet;
        }
        return names;
    }

    // The order of the members matters: the dialog is given pointers to os and backend, so both
    // must be built before it and destroyed after it. The pointers below are looked up in the
    // finished dialog.
    NullOsAbstraction os;
    RecordingBackend backend;
    SettingsDialog dialog;
    SettingsWidget *widget;
    QStackedWidget *stack;
    QDialogButtonBox *buttonBox;
    bool exposed = false;
};

// The captions of a page shown narrower than their text: check boxes, radio
// buttons, push buttons and one-line labels.
QStringList clippedCaptions(QWidget *page)
{
    QStringList clipped;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        // Widgets on pages that are not current are invisible and would be skipped, so the page
        // must be showing when this is called.
        if (!widget->isVisible())
            continue;
        auto *label = qobject_cast<QLabel *>(widget);
        auto *button = qobject_cast<QAbstractButton *>(widget);
        // A label that wraps can be narrower than its size hint without losing text, so it is left
        // out, as are widgets with no text, such as icon buttons.
        const bool caption = (label && !label->wordWrap() && !label->text().isEmpty())
            || (button && !button->text().isEmpty());
        // The entry gives both widths: a check box 80 wide that wants 95 is reported as "name (80
        // of 95)".
        if (caption && widget->width() < widget->sizeHint().width())
            clipped << QStringLiteral("%1 (%2 of %3)")
                           .arg(widget->objectName())
                           .arg(widget->width())
                           .arg(widget->sizeHint().width());
    }
    return clipped;
}

// Runs action on the message box once one is shown, from inside its modal run.
void whenBoxShown(const std::function<void(KelvoranMessageBox *)> &action)
{
    // Must be called before the click that opens the box, because the box runs its own event loop
    // and the code after the click may wait for it. The timer keeps firing inside that loop.
    auto *timer = new QTimer(qApp);
    timer->setInterval(kelvoran::test::scaled(20));
    // The action is captured by value, since the caller's function object may be gone by the time
    // the timer fires.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<KelvoranMessageBox *>(widget);
            if (box && box->isVisible()
                && QTest::qWaitForWindowExposed(box, kelvoran::test::scaled(5000))) {
                // Stopped before the action runs, so the action happens once even if it lets
                // events through. deleteLater() is needed because this code runs inside the
                // timer's own signal.
                timer->stop();
                timer->deleteLater();
                action(box);
                return;
            }
        }
    });
    timer->start();
}

} // namespace

// Lets restoreDefaults_data() use this enum as a column type, as QTest stores its values through
// the meta-type system. The macro belongs outside any namespace, hence its place after the
// anonymous one.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

// The settings dialog's frame on an X server: its sheets, its pages and their
// buttons, Save, Cancel, Escape, the window frame and Restore Defaults, all
// pressed through the server.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    // On any other platform plugin the clicks sent through the X server could not reach the
    // windows. A failure here makes QTest skip all the tests.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void init()
    {
        // Pages, themes and default servers stored by one data row would otherwise change the
        // start of the next. The local object writes the cleared file when it is destroyed at the
        // end of init().
        QSettings settings = rawSettings();
        settings.clear();
    }

    // Both sheets by theme, and every page shown through its button, with
    // that button alone highlighted and every caption whole at the default
    // size; a screenshot of each page.
    void pagesInBothThemes_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("dialogSheet");
        QTest::addColumn<QString>("widgetSheet");
        QTest::addColumn<QString>("background");
        QTest::newRow("classic") << 1 << ":/resources/SettingsDialog.qss"
                                 << ":/resources/SettingsWidget.qss"
                                 << "#22262f";
        QTest::newRow("modern") << 2 << ":/resources/ModernSettingsDialog.qss"
                                << ":/resources/ModernSettings.qss"
                                << "#0c0e27";
    }

    void pagesInBothThemes()
    {
        QFETCH(int, theme);
        QFETCH(QString, dialogSheet);
        QFETCH(QString, widgetSheet);
        QFETCH(QString, background);
        // Stored before the dialog is built, so that it starts in the theme of this row.
        GuiSettings().setShowTheme(theme);
        Shown shown;
        QVERIFY(shown.exposed);
        // Guards the next two comparisons: if a resource were missing, both sides could be empty
        // and still be equal.
        QVERIFY(!StyleSheet::read(dialogSheet).isEmpty());
        QCOMPARE(shown.dialog.styleSheet(), StyleSheet::read(dialogSheet));
        QCOMPARE(shown.widget->styleSheet(), StyleSheet::read(widgetSheet));
        QCOMPARE(shown.dialog.windowTitle(), QString("Settings"));
        QCOMPARE(shown.dialog.size(), QSize(1200, 500));
        QVERIFY(shown.dialog.isModal());

        QStringList clipped;
        // Goes from the last page to the first. With cleared settings the dialog starts on page 0,
        // so an upward loop would begin with a click that changes nothing; this way every click
        // has to switch the page.
        for (int page = pageButtons.size() - 1; page >= 0; --page) {
            QVERIFY(XDriver::click(shown.button(pageButtons[page])));
            QTRY_COMPARE(shown.stack->currentWidget()->objectName(), pageNames[page]);
            QCOMPARE(shown.highlighted(), QStringList { pageButtons[page] });
            QImage image;
            KELVORAN_GRAB_WINDOW(image, shown.dialog.winId(), themeName(theme), pageNames[page]);
            // Samples three pixels in from the right edge at half height, which is (1197, 250) in
            // a 1200 by 500 image, and compares it with the background colour of the theme.
            QCOMPARE(QColor(image.pixel(image.width() - 3, image.height() / 2)).name(), background);
            // Gathered over all pages and checked after the loop, so one failing run names every
            // clipped caption.
            for (const QString &caption : clippedCaptions(shown.stack->currentWidget()))
                clipped << pageNames[page] + ": " + caption;
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
        // The Servers page hands the keyboard to the dedicated-IP Add button.
        QVERIFY(XDriver::click(shown.button("serversWidgetButton")));
        QTRY_COMPARE(QApplication::focusWidget(), shown.button("serverSitesDedicatedIpAdd"));
    }

    void storedPageIsShown_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        // One row for each of the seven pages, indexes 0 to 6, which have to come back unchanged.
        for (int index = 0; index < 7; ++index)
            QTest::addRow("%d", index) << index << index;
        // An index outside 0 to 6 leads to page 3, the firewall page, on either side of the range,
        // not to the nearest page.
        QTest::newRow("below the pages") << -1 << 3;
        QTest::newRow("above the pages") << 7 << 3;
        QTest::newRow("far above") << 1000 << 3;
    }

    void storedPageIsShown()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        GuiSettings().setSettingsDialogCurrentTabIndex(stored);
        NullOsAbstraction os;
        RecordingBackend backend;
        // This dialog is built but not shown, as the chosen page and the hidden flags are already
        // settled after construction.
        SettingsDialog dialog(nullptr, &os, &backend, false, true);
        auto *stack = dialog.findChild<QStackedWidget *>("stackedWidget");
        QCOMPARE(stack->currentIndex(), shown);
        QCOMPARE(dialog.findChild<QPushButton *>(pageButtons[shown])->styleSheet(),
            QString("background-color: darkgrey"));
        // Without autostart support the option is hidden; the login option
        // shows as asked.
        QVERIFY(dialog.findChild<QCheckBox *>("autostart")->isHidden());
        QVERIFY(!dialog.findChild<QCheckBox *>("autoLogin")->isHidden());
        // Differs from the first dialog in the last argument alone, which decides whether the
        // login option appears.
        SettingsDialog withoutLogin(nullptr, &os, &backend, false, false);
        QVERIFY(withoutLogin.findChild<QCheckBox *>("autoLogin")->isHidden());
        // Building the two dialogs must not send anything to the backend.
        QCOMPARE(backend.calls.size(), 0);
    }

    // updateServerList once after a custom-server button or a new proxy kind
    // (or both), never otherwise and never on Cancel.
    void saveAsksForNewServerLists_data()
    {
        QTest::addColumn<bool>("customServerButton");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("press");
        // Also fixes the order: tapTunChanged comes before updateServerList. The "both" row
        // expects the same list, so two reasons still lead to a single update.
        QTest::addColumn<QStringList>("commands");
        // The VPN section tells the backend on every Save.
        const QStringList once { "tapTunChanged", "updateServerList" };
        QTest::newRow("nothing changed") << false << ""
                                         << "Save" << QStringList { "tapTunChanged" };
        QTest::newRow("proxy to stealth") << false << "STEALTH"
                                          << "Save" << once;
        QTest::newRow("proxy to custom") << false << "CUSTOM"
                                         << "Save" << once;
        QTest::newRow("custom-server Add") << true << ""
                                           << "Save" << once;
        QTest::newRow("both") << true << "CUSTOM"
                              << "Save" << once;
        // Cancel sends nothing at all, not even the tapTunChanged that goes with every Save.
        QTest::newRow("both, cancelled") << true << "CUSTOM"
                                         << "Cancel" << QStringList();
    }

    void saveAsksForNewServerLists()
    {
        QFETCH(bool, customServerButton);
        QFETCH(QString, proxy);
        QFETCH(QString, press);
        QFETCH(QStringList, commands);
        Shown shown;
        QVERIFY(shown.exposed);
        if (customServerButton) {
            QVERIFY(XDriver::click(shown.button("serversWidgetButton")));
            // Add opens the entry dialog; cancelling it still counts as a change.
            const auto entered = kelvoran::test::whenModalShown<ServerSiteEntryDialog>(
                [](ServerSiteEntryDialog *entry) {
                    XDriver::click(entry->findChild<QPushButton *>("cancelButton"));
                });
            QVERIFY(XDriver::click(shown.button("serverSitesDedicatedIpAdd")));
            KELVORAN_TRY_VERIFY_CLOSED(entered);
            // The settings dialog has to be the active modal window again, or the following click
            // on Save or Cancel would go to a blocked window.
            QTRY_VERIFY(QApplication::activeModalWidget() == &shown.dialog);
        }
        // Another kind chosen on the VPN page, which Save writes.
        if (!proxy.isEmpty())
            shown.dialog
                .findChild<QRadioButton *>(
                    proxy == "STEALTH" ? "proxySettingsStealth" : "proxySettingsCustom")
                ->setChecked(true);
        QVERIFY(XDriver::click(
            shown.boxButton(press == "Save" ? QDialogButtonBox::Save : QDialogButtonBox::Cancel)));
        QTRY_VERIFY(!shown.dialog.isVisible());
        // Read after the dialog has closed, when Save or Cancel has done its work.
        QCOMPARE(texts(shown.backend.calls), commands);
    }

    // A default server that a custom-server dialog asked for is written by
    // Save only; every other way out drops it and remembers the page.
    void defaultServerIsWrittenOnlyBySave_data()
    {
        // Each string stands for the outcome of one custom-server dialog, in order: an empty
        // string removes the default, "none" asks for no change, anything else is the id to make
        // default.
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("way");
        // "(none)" is not a stored id but the test's mark for settings without connection
        // preferences, the state expected after a removal.
        QTest::addColumn<QString>("storedDefault");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("result");
        // The column holds int and QTest checks the type of every value streamed into it, so the
        // enum values are converted first.
        const int accepted = QDialog::Accepted;
        const int rejected = QDialog::Rejected;
        const QStringList made { "USA-203.0.113.7" };
        QTest::newRow("made default, Save") << made << "Save"
                                            << "USA-203.0.113.7" << true << accepted;
        QTest::newRow("removed, Save") << QStringList { "" } << "Save"
                                       << "(none)" << true << accepted;
        QTest::newRow("no change, Save") << QStringList() << "Save"
                                         << "DEU-Berlin" << false << accepted;
        // The last dialog that asked for a change decides.
        QTest::newRow("made default, then removed, Save")
            << QStringList { "USA-203.0.113.7", "" } << "Save"
            << "(none)" << true << accepted;
        // A dialog that asks for no change must leave the held request alone: after remove, make
        // default and "none", the made default is what Save writes.
        QTest::newRow("removed, then made default, then a dialog without change, Save")
            << QStringList { "", "USA-203.0.113.7", "none" } << "Save"
            << "USA-203.0.113.7" << true << accepted;
        QTest::newRow("made default, Cancel") << made << "Cancel"
                                              << "DEU-Berlin" << false << rejected;
        QTest::newRow("removed, Cancel") << QStringList { "" } << "Cancel"
                                         << "DEU-Berlin" << false << rejected;
        QTest::newRow("made default, Escape") << made << "Escape"
                                              << "DEU-Berlin" << false << rejected;
        QTest::newRow("made default, window frame") << made << "frame"
                                                    << "DEU-Berlin" << false << rejected;
    }

    void defaultServerIsWrittenOnlyBySave()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, way);
        QFETCH(QString, storedDefault);
        QFETCH(bool, changed);
        QFETCH(int, result);
        GuiSettings().setServerSiteId("DEU-Berlin");
        Shown shown;
        QVERIFY(shown.exposed);
        // Moves to page 4 so that the remembered index checked at the end differs from the
        // starting page 0.
        QVERIFY(XDriver::click(shown.button("vpnWidgetButton")));
        QTRY_COMPARE(shown.stack->currentWidget()->objectName(), QString("vpn"));
        // Hands the requests straight to the widget, in place of running a custom-server dialog
        // for every one of them.
        for (const QString &change : changes) {
            if (change == "none")
                shown.widget->holdDefaultServerChange(DefaultServerChange());
            else
                shown.widget->holdDefaultServerChange(change.isEmpty()
                        ? DefaultServerChange::removeDefault()
                        : DefaultServerChange::makeDefault(change));
        }
        // Held, not written.
        QCOMPARE(GuiSettings().serverSiteId(), QString("DEU-Berlin"));

        // Four ways out of the dialog. Escape needs the keyboard focus first, and the key is not
        // sent if focusing failed; any other word closes the window through its frame.
        if (way == "Save")
            QVERIFY(XDriver::click(shown.boxButton(QDialogButtonBox::Save)));
        else if (way == "Cancel")
            QVERIFY(XDriver::click(shown.boxButton(QDialogButtonBox::Cancel)));
        else if (way == "Escape")
            QVERIFY(XDriver::focus(shown.dialog.winId()) && XDriver::key("Escape"));
        else
            QVERIFY(XDriver::closeFromFrame(shown.dialog.winId()));
        QTRY_VERIFY(!shown.dialog.isVisible());
        QCOMPARE(shown.dialog.result(), result);
        QCOMPARE(shown.dialog.isDefaultServerChanged(), changed);
        GuiSettings settings;
        // After a removal the id itself is not compared; having no connection preferences is what
        // counts as no default.
        QCOMPARE(settings.hasConnectionPreferences() ? settings.serverSiteId() : "(none)",
            storedDefault);
        // Expected for Save as well as for the three ways that reject.
        QCOMPARE(settings.settingsDialogCurrentTabIndex(), 4);
    }

    // Restore Defaults asks; only Ok resets (keeping what recovery needs)
    // and reloads, and a later Cancel does not undo it.
    void restoreDefaults_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("reset");
        QTest::newRow("Ok") << QMessageBox::Ok << true;
        QTest::newRow("Cancel") << QMessageBox::Cancel << false;
    }

    void restoreDefaults()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, reset);
        {
            // The inner block ends the life of this object, which writes the key to the file
            // before the dialog is built.
            QSettings settings = rawSettings();
            settings.setValue("lifecycle/installId", "lab-install");
        }
        // The opposite of the default value, so a reset is visible: true after Ok, still false
        // after Cancel. The page index 6 below serves the same purpose, falling back to 0.
        GuiSettings().setHideAdvertisements(false);
        GuiSettings().setSettingsDialogCurrentTabIndex(6);
        Shown shown;
        QVERIFY(shown.exposed);
        QCOMPARE(shown.stack->currentIndex(), 6);

        QString question;
        // Armed before the click on Restore Defaults. Capturing by reference works because this
        // function waits below until the question has been recorded.
        whenBoxShown([&](KelvoranMessageBox *box) {
            question = box->text() + " | " + box->informativeText();
            QVERIFY(XDriver::click(box->button(answer)));
        });
        QVERIFY(XDriver::click(shown.boxButton(QDialogButtonBox::RestoreDefaults)));
        QTRY_COMPARE(question, QString("Resetting settings to default! | Are you sure?"));
        // Waits until the message box has gone and the settings dialog is active again before
        // reading what the answer did.
        QTRY_VERIFY(QApplication::activeModalWidget() == &shown.dialog);
        QCOMPARE(GuiSettings().hideAdvertisements(), reset);
        QCOMPARE(rawSettings().value("lifecycle/installId").toString(), QString("lab-install"));
        // Reloaded: the page index is back to its default.
        QCOMPARE(shown.stack->currentIndex(), reset ? 0 : 6);
        QCOMPARE(shown.dialog.findChild<QCheckBox *>("hideAdvertisements")->isChecked(), reset);
        QVERIFY(shown.dialog.isVisible());

        // After Ok this shows that the reset was already written and is not held back for Save;
        // after Cancel the old value must still be there.
        QVERIFY(XDriver::click(shown.boxButton(QDialogButtonBox::Cancel)));
        QTRY_VERIFY(!shown.dialog.isVisible());
        QCOMPARE(GuiSettings().hideAdvertisements(), reset);
        // Neither the reset nor leaving by Cancel may send a command to the backend.
        QCOMPARE(texts(shown.backend.calls), QStringList());
    }

    void guiThemeChange_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("changed");
        // Picks the theme that is already stored, so saving without a real difference must not
        // count as a change.
        QTest::newRow("neither") << 2 << false << false;
        QTest::newRow("theme") << 1 << false << true;
        QTest::newRow("accessibility") << 2 << true << true;
        QTest::newRow("both") << 1 << true << true;
    }

    void guiThemeChange()
    {
        QFETCH(int, theme);
        QFETCH(bool, accessibility);
        QFETCH(bool, changed);
        GuiSettings().setShowTheme(2);
        Shown shown;
        // The flag stays false until a Save finds a difference, so it has to be clear on a dialog
        // that was just opened.
        QVERIFY(!shown.dialog.isGuiThemeChanged());
        // Themes count from 1 and the combo box from 0: theme 1 is index 0, theme 2 is index 1.
        shown.dialog.findChild<QComboBox *>("themeOptionBox")->setCurrentIndex(theme - 1);
        shown.dialog.findChild<QCheckBox *>("accessibility")->setChecked(accessibility);
        QVERIFY(XDriver::click(shown.boxButton(QDialogButtonBox::Save)));
        QTRY_VERIFY(!shown.dialog.isVisible());
        // The dialog has closed but still exists inside shown, so its flag can be read afterwards.
        QCOMPARE(shown.dialog.isGuiThemeChanged(), changed);
    }
};

KELVORAN_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
