/*
 * Tests pages of the settings dialog with clicks sent through the X server, and compares what a
 * page shows with what Save stored under the raw settings keys. Settings and log files are
 * prepared before the dialog is built, because it loads them then. A click takes effect only once
 * its events have been handled, so results are waited for. Message boxes that open during Save are
 * answered by a timer, which has to be running before the click. Two tests go without the dialog
 * and call a section or the settings widget directly.
 */
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "dialogs/AccountSettingsSection.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/SettingsWidget.h"
#include "dialogs/SettingsWidgetForm.h"
#include "gui/KelvoranMessageBox.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <functional>

using kelvoran::test::RecordingBackend;
using kelvoran::test::ScreenGrab;
using kelvoran::test::texts;
using kelvoran::test::XDriver;

namespace {

QSettings rawSettings()
{
    return QSettings(GuiSettings().fileName(), QSettings::IniFormat);
}

QString logsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
}

// The settings dialog over a recording backend, shown on its account page.
struct Shown {
    // A failed QVERIFY here would end the constructor but not the test, so exposed records whether
    // the window came up and the account page was clicked. Tests check it before they go on.
    Shown() : dialog(nullptr, &os, &backend, false, true)
    {
        dialog.open();
        exposed = QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000));
        if (exposed)
            exposed = XDriver::click(find<QPushButton>("accountWidgetButton"));
    }

    // Stops the program when no child has this name and type, so the result needs no null check.
    template<typename T> T *find(const QString &name) const
    {
        T *found = dialog.findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    // True means the click was sent, not that the dialog has closed; callers wait for that.
    bool save() const
    {
        return XDriver::click(find<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Save));
    }

    // The dialog holds pointers to os and backend, so it is declared after them and destroyed
    // first.
    NullOsAbstraction os;
    RecordingBackend backend;
    SettingsDialog dialog;
    bool exposed = false;
};

// Answers the message boxes shown while it lives, through the X server, and
// keeps their texts.
struct BoxAnswers {
    // A message box runs its own event loop while the code that opened it waits. The timer still
    // fires in that loop, which is how a box can be answered from outside.
    explicit BoxAnswers(std::function<bool(KelvoranMessageBox *)> answer) : m_answer(answer)
    {
        m_timer.setInterval(kelvoran::test::scaled(50));
        // The lambda captures this, so the object must stay where it was built. The connection
        // ends with the timer, which is a member.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    void poll()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<KelvoranMessageBox *>(widget);
            if (!box || !box->isVisible() || seen.contains(box))
                continue;
            // A box that is not on the screen yet stays out of seen and is tried again at the next
            // tick.
            if (!QTest::qWaitForWindowExposed(box, kelvoran::test::scaled(5000)))
                continue;
            // Noted before the answer, so a box still visible after its click is not answered
            // twice.
            seen << box;
            texts << box->text();
            if (!m_answer(box))
                failures << box->text();
        }
    }

    QStringList texts;
    // Texts of the boxes whose answer returned false, such as when a click could not be sent.
    QStringList failures;
    // A QPointer turns null when its box is destroyed, so a later box at the same address still
    // counts as new.
    QList<QPointer<KelvoranMessageBox>> seen;

private:
    std::function<bool(KelvoranMessageBox *)> m_answer;
    QTimer m_timer;
};

// A check box takes clicks on its indicator and caption only; a wide box's
// centre may lie beyond both.
bool clickIndicator(const QCheckBox *box)
{
    return XDriver::clickAt(box->mapToGlobal(QPoint(8, box->height() / 2)));
}

const QString logToFileQuestion = "Saving log to file is intended only for Debugging purpose.\n"
                                  "The log file could contain information about VPN connections.";

} // namespace

// The pages of the leak protection, firewall, account and debug-log
// sections on an X server: the boxes clicked through it, the login state and
// due date, the login and logout button, the log destination with its
// warning answered through the server, and the logs folder's size.
class TestSectionPages : public QObject {
    Q_OBJECT

private slots:
    // The clicks go through an X server, so under another platform plugin they would not reach the
    // widgets.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void init()
    {
        QSettings settings = rawSettings();
        settings.clear();
        // Files left by an earlier test would change the folder's size and the state of the clean
        // button.
        QDir(logsFolder()).removeRecursively();
    }

    // The network and firewall pages clicked through the server: seamless
    // reconnect locks the kill switch box, "Block LAN traffic" the hidden
    // "Allow LAN"; Save writes what the pages show.
    void networkAndFirewallPages()
    {
        // The clicks below turn route management and firewall blocking to false; the kill switch
        // and LAN bypass must come back as they are set here.
        BackendSettings settings;
        settings.setManageRoutesInHouse(true);
        settings.setBlockInternetWhenNotConnected(true);
        settings.setFirewallBlocking(true);
        settings.setLanBypass(false);
        Shown shown;
        QVERIFY(shown.exposed);
        QVERIFY(XDriver::click(shown.find<QPushButton>("networkWidgetButton")));
        auto *seamless = shown.find<QCheckBox>("seamlessReconnect");
        auto *killSwitch = shown.find<QCheckBox>("blockInternetWhenNotConnected");
        QTRY_VERIFY(seamless->isVisible());
        QVERIFY(killSwitch->isEnabled());
        // Clears the box, which starts ticked because route management is on. The kill switch is
        // then locked but keeps its tick, so Save still writes true for it.
        QVERIFY(clickIndicator(seamless));
        QTRY_VERIFY(!killSwitch->isEnabled());
        QVERIFY(killSwitch->isChecked());
        QImage image;
        KELVORAN_GRAB_WINDOW(image, shown.dialog.winId(), "classic", "network-seamless-off");

        QVERIFY(XDriver::click(shown.find<QPushButton>("firewallWidgetButton")));
        auto *blockLan = shown.find<QCheckBox>("firewallBlocking");
        QTRY_VERIFY(blockLan->isVisible());
        // This box is hidden, so the test asks for its enabled state and not whether it is
        // visible.
        QVERIFY(shown.find<QCheckBox>("lanBypass")->isEnabled());
        QVERIFY(clickIndicator(blockLan));
        QTRY_VERIFY(!shown.find<QCheckBox>("lanBypass")->isEnabled());
        KELVORAN_GRAB_WINDOW(image, shown.dialog.winId(), "classic", "firewall-lan-open");

        QVERIFY(shown.save());
        QTRY_VERIFY(!shown.dialog.isVisible());
        QSettings raw = rawSettings();
        QCOMPARE(raw.value("preferences/manage-routes-in-house").toBool(), false);
        QCOMPARE(raw.value("preferences/block-internet-when-not-connected").toBool(), true);
        QCOMPARE(raw.value("preferences/firewall-blocking").toBool(), false);
        QCOMPARE(raw.value("preferences/lan-bypass").toBool(), false);
    }

    void loginState_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("dueInDays");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("warning");
        // A marker for no date; loginState turns it into an invalid QDate.
        const int noDate = 9999;
        // Counted from 2027-03-01, six days give 2027-03-07 and a warning, while seven give
        // 2027-03-08 and none.
        QTest::newRow("due in six days") << true << 6 << "You are logged in."
                                         << "Logout"
                                         << "2027-03-07" << true;
        QTest::newRow("due in seven days") << true << 7 << "You are logged in."
                                           << "Logout"
                                           << "2027-03-08" << false;
        QTest::newRow("due today") << true << 0 << "You are logged in."
                                   << "Logout"
                                   << "2027-03-01" << true;
        // A date already past still warns.
        QTest::newRow("due yesterday") << true << -1 << "You are logged in."
                                       << "Logout"
                                       << "2027-02-28" << true;
        QTest::newRow("no due date") << true << noDate << "You are logged in."
                                     << "Logout"
                                     << "N/A" << false;
        // A due date of tomorrow would warn, but when logged out it is neither shown nor warned
        // about.
        QTest::newRow("logged out") << false << 1 << "You are logged out."
                                    << "Login"
                                    << "N/A" << false;
    }

    void loginState()
    {
        QFETCH(bool, loggedIn);
        QFETCH(int, dueInDays);
        QFETCH(QString, status);
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(bool, warning);
        QWidget host;
        SettingsWidgetForm form;
        form.setupUi(&host);
        AccountSettingsSection section;
        section.init(form.loginStatus, form.loginLogoutButton, form.nextDueDateEdit,
            form.nextDueDateWarningLabel);
        // Today is passed in, so the result does not depend on the clock.
        const QDate today(2027, 3, 1);
        const QDate due = dueInDays == 9999 ? QDate() : today.addDays(dueInDays);
        // Shown first, so the rows without a warning prove that the section hides it.
        form.nextDueDateWarningLabel->show();
        section.showLoginState(loggedIn, due, today);
        QCOMPARE(form.loginStatus->text(), status);
        QCOMPARE(form.loginLogoutButton->text(), button);
        QCOMPARE(form.nextDueDateEdit->text(), field);
        QVERIFY(form.nextDueDateEdit->isReadOnly());
        // The host is never shown, so isVisible would be false in each row; isHidden tells whether
        // the label itself was hidden.
        QCOMPARE(!form.nextDueDateWarningLabel->isHidden(), warning);
    }

    // Logout shows what the backend stored by the time it returns; Login
    // hands over to the main window and stays disabled in this dialog.
    void loginLogoutButton()
    {
        BackendSettings().setLoginCredentials("user", "secret");
        // Two days ahead lies within the six days that bring the warning, even if midnight passes
        // during the test.
        BackendSettings().setNextDueDate(QDate::currentDate().addDays(2));
        Shown shown;
        QVERIFY(shown.exposed);
        auto *button = shown.find<QPushButton>("loginLogoutButton");
        auto *status = shown.find<QLabel>("loginStatus");
        auto *warning = shown.find<QLabel>("nextDueDateWarningLabel");
        QCOMPARE(status->text(), QString("You are logged in."));
        QVERIFY(warning->isVisible());
        // The credentials go while the command is still being handled, so the page finds them gone
        // when it reads the login state again.
        shown.backend.onCommand = [](const QString &command) {
            if (command == "logoutRequested")
                BackendSettings().removeLoginCredentials();
        };
        QVERIFY(XDriver::click(button));
        QTRY_COMPARE(status->text(), QString("You are logged out."));
        QCOMPARE(texts(shown.backend.calls), QStringList { "logoutRequested" });
        QCOMPARE(button->text(), QString("Login"));
        QCOMPARE(shown.find<QLineEdit>("nextDueDateEdit")->text(), QString("N/A"));
        QVERIFY(!warning->isVisible());

        QVERIFY(XDriver::click(button));
        QTRY_COMPARE(status->text(), QString("Login requested. Please login in main window..."));
        QCOMPARE(texts(shown.backend.calls), QStringList({ "logoutRequested", "loginRequested" }));
        QVERIFY(!button->isEnabled());
        // Restore Defaults reloads the page; the button stays as it is.
        shown.dialog.findChild<SettingsWidget *>()->load();
        QVERIFY(!button->isEnabled());
        QImage image;
        KELVORAN_GRAB_WINDOW(image, shown.dialog.winId(), "classic", "account-login-requested");
    }

    void logDestination_data()
    {
        QTest::addColumn<QString>("storedOption");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("showLogEnabled");
        // An empty option means the key is left out of the file, not stored as an empty text.
        QTest::newRow("absent") << ""
                                << "None" << false;
        QTest::newRow("None") << "None"
                              << "None" << false;
        QTest::newRow("File") << "File"
                              << "File" << true;
        // A stored value missing from the box is shown as None, and Save then writes None over
        // StdErr.
        QTest::newRow("StdErr is not offered") << "StdErr"
                                               << "None" << false;
    }

    void logDestination()
    {
        QFETCH(QString, storedOption);
        QFETCH(QString, shown);
        QFETCH(bool, showLogEnabled);
        if (!storedOption.isEmpty())
            rawSettings().setValue("preferences/logHandlerOption", storedOption);
        // Save with File selected would otherwise ask, and nothing in this test answers a box.
        GuiSettings().setShowLogToFileWarning(false);
        NullOsAbstraction os;
        RecordingBackend backend;
        SettingsWidget widget;
        widget.setOsAbstraction(&os);
        widget.setVpnBackend(&backend);
        widget.load();
        auto *options = widget.findChild<QComboBox *>("logOptionComboBox");
        QCOMPARE(options->count(), 2);
        QCOMPARE(options->itemText(0), QString("None"));
        QCOMPARE(options->itemText(1), QString("File"));
        QCOMPARE(options->currentText(), shown);
        QCOMPARE(widget.findChild<QPushButton *>("showLogButton")->isEnabled(), showLogEnabled);
        // Set by what was stored at open, not by the box.
        options->setCurrentText(shown == "None" ? "File" : "None");
        // Switching the box leaves the button alone. The choice is put back afterwards, so Save
        // writes what was shown at first.
        QCOMPARE(widget.findChild<QPushButton *>("showLogButton")->isEnabled(), showLogEnabled);
        options->setCurrentText(shown);
        auto *path = widget.findChild<QLineEdit *>("logFolderPathLineEdit");
        QCOMPARE(path->text(), logsFolder());
        QVERIFY(path->isReadOnly());
        widget.onDialogSave();
        QCOMPARE(rawSettings().value("preferences/logHandlerOption").toString(), shown);
    }

    // Choosing "File" asks first: No stores None; Yes with "Don't ask me
    // again" ticked stores File and silences the question.
    void logToFileIsConfirmed()
    {
        {
            Shown shown;
            QVERIFY(shown.exposed);
            shown.find<QComboBox>("logOptionComboBox")->setCurrentText("File");
            // Has to exist before Save, which opens the question.
            BoxAnswers answers([](KelvoranMessageBox *box) {
                return XDriver::click(box->button(QMessageBox::No));
            });
            QVERIFY(shown.save());
            QTRY_VERIFY(!shown.dialog.isVisible());
            QCOMPARE(answers.texts, QStringList { logToFileQuestion });
            QVERIFY(answers.failures.isEmpty());
            QCOMPARE(
                rawSettings().value("preferences/logHandlerOption").toString(), QString("None"));
            // No leaves the question active, which the next block relies on.
            QCOMPARE(GuiSettings().showLogToFileWarning(), true);
        }
        {
            // Starts from what the block above stored, since init clears the settings before the
            // test and not between blocks.
            Shown shown;
            QVERIFY(shown.exposed);
            QVERIFY(shown.find<QCheckBox>("logToFileWarningActive")->isChecked());
            shown.find<QComboBox>("logOptionComboBox")->setCurrentText("File");
            BoxAnswers answers([](KelvoranMessageBox *box) {
                ScreenGrab::save(
                    ScreenGrab::window(box->winId()), "classic", "log-to-file-question");
                // The tick is waited for before Yes, so the box cannot close before it has taken
                // the tick in.
                return box->checkBox() && box->checkBox()->text() == "Don't ask me again"
                    && XDriver::click(box->checkBox())
                    && QTest::qWaitFor([box] { return box->checkBox()->isChecked(); },
                        kelvoran::test::scaled(5000))
                    && XDriver::click(box->button(QMessageBox::Yes));
            });
            QVERIFY(shown.save());
            QTRY_VERIFY(!shown.dialog.isVisible());
            QCOMPARE(answers.texts, QStringList { logToFileQuestion });
            QVERIFY(answers.failures.isEmpty());
            QCOMPARE(
                rawSettings().value("preferences/logHandlerOption").toString(), QString("File"));
            QCOMPARE(GuiSettings().showLogToFileWarning(), false);
        }
        {
            Shown shown;
            QVERIFY(shown.exposed);
            QCOMPARE(shown.find<QComboBox>("logOptionComboBox")->currentText(), QString("File"));
            QVERIFY(shown.find<QPushButton>("showLogButton")->isEnabled());
            // No would turn File into None, so a question asked here would upset both checks
            // below.
            BoxAnswers answers([](KelvoranMessageBox *box) {
                return XDriver::click(box->button(QMessageBox::No));
            });
            QVERIFY(shown.save());
            QTRY_VERIFY(!shown.dialog.isVisible());
            QCOMPARE(answers.texts, QStringList());
            QCOMPARE(
                rawSettings().value("preferences/logHandlerOption").toString(), QString("File"));
        }
    }

    void logFolderSize_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("cleanable");
        QTest::newRow("empty") << QList<int>() << "0 B" << false;
        // 1024 and 512 add up to 1536 bytes, and 1536 / 1024 is 1.5, shown with three decimals.
        // The next row stays just below 1024 and is shown in bytes.
        QTest::newRow("1536 bytes") << QList<int> { 1024, 512 } << "1.500 KiB" << true;
        QTest::newRow("1023 bytes") << QList<int> { 1023 } << "1023 B" << true;
    }

    void logFolderSize()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QString, shown);
        QFETCH(bool, cleanable);
        // Needed even in the row without files, as init removed the folder.
        QVERIFY(QDir().mkpath(logsFolder()));
        for (int i = 0; i < sizes.size(); ++i) {
            QFile file(logsFolder() + QString("/log_%1.txt").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file closes at the end of each turn, so its bytes are on disk before the dialog
            // counts them.
            file.write(QByteArray(sizes[i], 'x'));
        }
        // Hidden entries and subfolders are not counted.
        QFile hidden(logsFolder() + "/.hidden");
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        hidden.write(QByteArray(100, 'x'));
        // The object lives until the test ends; without close the bytes could still sit in its
        // buffer while the dialog reads the folder.
        hidden.close();
        Shown dialog;
        QVERIFY(dialog.exposed);
        auto *size = dialog.find<QLabel>("logFolderSizeBytes");
        QCOMPARE(size->text(), shown);
        QCOMPARE(dialog.find<QPushButton>("cleanLogFolderButton")->isEnabled(), cleanable);
        // Refresh reads the folder again.
        QVERIFY(QDir(logsFolder()).mkdir("sub"));
        QFile added(logsFolder() + "/sub/log_0.txt");
        QVERIFY(added.open(QIODevice::WriteOnly));
        added.write(QByteArray(4096, 'x'));
        added.close();
        QVERIFY(XDriver::click(dialog.find<QPushButton>("logFolderSizeRefreshButton")));
        // In the empty row the button goes from disabled to enabled once the subfolder exists,
        // though the size stays at 0 B. In the other rows it is enabled already.
        QTRY_VERIFY(dialog.find<QPushButton>("cleanLogFolderButton")->isEnabled());
        QCOMPARE(size->text(), shown);
    }
};

KELVORAN_TEST_MAIN(TestSectionPages)
#include "tst_sectionpages.moc"
