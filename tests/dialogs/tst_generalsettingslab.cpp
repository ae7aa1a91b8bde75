/*
 * Operates the settings dialog with pointer and keyboard input sent through the X server, then
 * checks the effects outside it: files in a private HOME, group membership, running processes, the
 * settings file and a script's output. Work that needs root, such as groups, bind mounts and
 * root's own processes, comes first in a test; the ids are dropped after it, and the dialog and
 * its backend are built under the dropped ids. Where a click may open a second window, a watcher
 * is armed before the click and deleted before the locals it fills are compared. One temporary
 * directory serves the whole run, while HOME is new for each test or data row.
 */
#include "../openvpn/QuietWebClients.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "SettingsSectionsTools.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"
#include "XDriver.h"

#include "events/OpenVpnState.h"
#include "gui/KelvoranMessageBox.h"
#include "openvpn/LegacySignalsHandler.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "os/linux/ToolLocator.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <memory>
#include <unistd.h>

using kelvoran::test::AutostartRecordingOs;
using kelvoran::test::clickCheckBox;
using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::noParameters;
using kelvoran::test::OpenedSettings;
using kelvoran::test::QuietConfigSource;
using kelvoran::test::QuietLifeCycleClient;
using kelvoran::test::rawValue;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;
using kelvoran::test::whenShown;
using kelvoran::test::XDriver;

namespace {

// Bound of each wait on what crosses the X server, generous: the suite runs
// many X servers and sanitized programs at once.
const int slow = kelvoran::test::scaled(30000);

// A system tool made unusable inside this sandbox's mount namespace for as
// long as it lives: /dev/null is bound over it, so starting it fails.
class DisabledTool {
public:
    // An empty lookup result or a failed mount leaves the object inactive instead of stopping the
    // test, so callers have to check isActive(). Mounting needs root, so construct this before the
    // ids are dropped.
    explicit DisabledTool(const QString &name) : m_path(ToolLocator::find(name))
    {
        m_active = !m_path.isEmpty()
            && NamespaceSandbox::run("mount", { "--bind", "/dev/null", m_path }) == 0;
    }
    ~DisabledTool()
    {
        // Unmounting needs root again, so the object must outlive any AsTestUser: declare it first
        // and reverse destruction restores the ids before this runs.
        if (m_active)
            NamespaceSandbox::run("umount", { m_path });
    }
    bool isActive() const { return m_active; }

private:
    // Kept from construction so that the destructor uncovers the very path that was covered.
    QString m_path;
    bool m_active = false;
};

// Given a user name, id reads the group database, not the credentials of a running process, so a
// membership added a moment ago shows up here. The names come back separated by blanks.
QString groupsOfTestUser()
{
    QString groups;
    NamespaceSandbox::run("id", { "-nG", TestUser::name() }, &groups);
    return groups.trimmed();
}

// The program runs with the ids in force at the call, so the same helper starts root's copies
// before the drop and the user's copy after it. Ten minutes of sleep outlasts the waits, so an
// early end means something killed it.
bool startCopyOfSleep(QProcess &process, const QString &path)
{
    process.start(path, { "600" });
    return process.waitForStarted(kelvoran::test::scaled(30000));
}

// A private HOME of the test user with the settings dialog's page stored,
// and the program's ids (the user's, root kept as saved id) while it lives.
struct AsTestUser {
    // The members are initialised in declaration order: HOME exists first, prepare() fills it and
    // hands it over while still root, and the ids drop last. Destruction reverses this, so root is
    // back before HOME is removed. Reordering the fields would break both.
    explicit AsTestUser(int page) : owned(prepare(home, page)) { }
    // The page is stored before the change of owner; a settings file written afterwards would stay
    // root's and the dialog could fail to save over it.
    static bool prepare(const TemporaryHome &home, int page)
    {
        GuiSettings().setSettingsDialogCurrentTabIndex(page);
        return TestUser::ownTree(home.path());
    }
    // Neither step throws or asserts here, so each test checks this before it relies on running as
    // the user.
    bool isReady() const { return owned && ids.isDropped(); }

    TemporaryHome home;
    bool owned;
    ScopedUserIds ids;
};

} // namespace

// The sections' work that reaches the system, for real, as the test user
// with the program's ids in a private HOME: autostart and the group it needs,
// the process picker and killall, the missing-killall warning and the
// scripts the backend runs.
class TestGeneralSettingsLab : public QObject {
    Q_OBJECT

private:
    // Shared by the tests for the desktop entry, the program copies and the scripts. Files are
    // added as root, so their owner has to be changed again after each addition.
    QTemporaryDir m_dir;
    QTranslator m_catalogue;

    LinuxAbstractionOptions autostartOptions() const
    {
        LinuxAbstractionOptions options;
        // The entry that autostart installs is taken from the file initTestCase() writes, not from
        // an installed copy of the program.
        options.autostartSourceDirectory = m_dir.filePath("desktop");
        return options;
    }

private slots:
    void initTestCase()
    {
        // Comes before anything is touched, because the tests go on to edit groups and mount over
        // system tools.
        KELVORAN_REQUIRE_SANDBOX();
        // The input helpers work through an X server, so another platform plugin would leave the
        // clicks without effect.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(TestUser::ensure());
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("desktop"));
        QFile entry(m_dir.filePath("desktop/kelvoran-startup.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\n");
        entry.close();
        QVERIFY(TestUser::ownTree(m_dir.path()));
        QVERIFY(m_catalogue.load(":/kelvoran.qm"));
        // Installed before any dialog exists, since the tests compare translated window texts. The
        // application keeps just the pointer, which is why the translator is a member and not a
        // local.
        QCoreApplication::installTranslator(&m_catalogue);
    }

    // Objects released with deleteLater() would otherwise linger into the next test, as deferred
    // deletions are not carried out by an ordinary processEvents() call.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Save with the autostart box: the entry follows the box; outside the
    // group the question comes first, and only Yes adds the user to it.
    void autostart_data()
    {
        QTest::addColumn<bool>("entryBefore");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("inGroup");
        // Empty means that no question may appear, "Yes" and "No" name the button to click, and
        // "frame" closes the box from its window frame.
        QTest::addColumn<QString>("answer");
        // Membership expected after saving, whether or not this save caused it: the first row is
        // true because the user was already in the group.
        QTest::addColumn<bool>("joined");

        QTest::newRow("in the group, checked") << false << true << true << "" << true;
        QTest::newRow("unchecked, entry removed") << true << false << true << "" << true;
        QTest::newRow("unchecked, no entry") << false << false << false << "" << false;
        QTest::newRow("outside the group, Yes") << false << true << false << "Yes" << true;
        QTest::newRow("outside the group, No") << false << true << false << "No" << false;
        QTest::newRow("outside the group, box closed")
            << false << true << false << "frame" << false;
    }

    void autostart()
    {
        QFETCH(bool, entryBefore);
        QFETCH(bool, checked);
        QFETCH(bool, inGroup);
        QFETCH(QString, answer);
        QFETCH(bool, joined);

        // Recreating the group empties it, so a row does not inherit the "Yes" of the row before.
        // The result is ignored because on the first row there may be no group to delete.
        NamespaceSandbox::run("groupdel", { "kelvoran" });
        QCOMPARE(NamespaceSandbox::run("groupadd", { "kelvoran" }), 0);
        if (inGroup)
            QCOMPARE(
                NamespaceSandbox::run("usermod", { "-a", "-G", "kelvoran", TestUser::name() }), 0);
        TemporaryHome home;
        const QString entry = home.path() + "/.config/autostart/kelvoran-startup.desktop";
        if (entryBefore) {
            QVERIFY(QDir().mkpath(home.path() + "/.config/autostart"));
            QVERIFY(QFile::copy(m_dir.filePath("desktop/kelvoran-startup.desktop"), entry));
        }
        // Opens the dialog on the page that holds the autostart box; a click through the X server
        // needs it visible.
        GuiSettings().setSettingsDialogCurrentTabIndex(0);
        QVERIFY(TestUser::ownTree(home.path()));

        // Declared after the home and before the backend: both backend and dialog work as the
        // user, and root returns before the home is removed.
        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        LinuxAbstractionImpl os(
            std::make_unique<LinuxNetworkProtectionFactory>(), autostartOptions());
        QSignalSpy errors(&os, &OsAbstraction::errorMessage);
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        auto *autostart = opened.find<QCheckBox>("autostart");
        QVERIFY(autostart->isVisible());
        QCOMPARE(autostart->isChecked(), entryBefore);
        // A click toggles the box, so it is sent just when the wanted state differs. In the row
        // "unchecked, no entry" both are false and Save runs on an untouched box.
        if (checked != entryBefore) {
            QVERIFY(clickCheckBox(autostart));
            QTRY_COMPARE_WITH_TIMEOUT(autostart->isChecked(), checked, slow);
        }

        // Stays empty if no box appears, which is what the rows without an answer compare against.
        QString asked;
        // Armed before Save because the question would open while the test is waiting for the
        // dialog to close, and nothing else could answer it then.
        QPointer<QTimer> watch = whenShown<KelvoranMessageBox>([&](KelvoranMessageBox *box) {
            asked = box->windowTitle() + " | " + box->text();
            if (answer == "frame")
                XDriver::closeFromFrame(box->winId());
            else
                XDriver::click(box->button(answer == "Yes" ? QMessageBox::Yes : QMessageBox::No));
            return false;
        });
        LogCapture log;
        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Save)));
        QTRY_VERIFY_WITH_TIMEOUT(!opened.dialog.isVisible(), slow);
        // The callback holds references to locals, so it must not fire once they are being
        // compared. If the timer is already gone, the QPointer is null and the delete does
        // nothing.
        delete watch;

        QCOMPARE(asked,
            answer.isEmpty() ? QString()
                             : "Autostart on boot | In order to work correctly, the current user "
                    + TestUser::name()
                    + " should be added to kelvoran group. Do you want to add the user to the "
                      "group now?");
        // Declining the group does not cancel autostart: with "No" or "frame" the entry is still
        // expected, along with the logged notice below.
        QCOMPARE(QFile::exists(entry), checked);
        // Splitting compares whole names, so a group that merely contains this text does not
        // count.
        QCOMPARE(groupsOfTestUser().split(' ').contains("kelvoran"), joined);
        QCOMPARE(log.lines(QtDebugMsg)
                     .contains("Do not execute autostart system specific preconditions. "
                               "Autostart may not work as expected."),
            answer == "No" || answer == "frame");
        QCOMPARE(errors.count(), 0);
    }

    // The picker lists only the user's programs and adds the chosen one; Test
    // ends the user's program of that name and leaves root's alone.
    void pickAndTestKill()
    {
        // The pid keeps names apart between runs. With at most seven digits the name has 6 + 7 =
        // 13 characters, below the 15 that Linux keeps of a process name, so nothing is cut off in
        // process listings.
        const QString shared = QStringLiteral("kvpick%1").arg(getpid());
        const QString rootOnly = QStringLiteral("kvroot%1").arg(getpid());
        for (const QString &name : { shared, rootOnly }) {
            // QFile::copy() refuses to overwrite, so a leftover would make the copy fail.
            QFile::remove(m_dir.filePath(name));
            QVERIFY(QFile::copy(ToolLocator::find("sleep"), m_dir.filePath(name)));
            QVERIFY(TestUser::own(m_dir.filePath(name)));
        }
        QProcess rootsOwn;
        QProcess rootsOther;
        // Root runs a program under the same name as the user's, so killing by name without regard
        // to the owner would end this one too.
        QVERIFY(startCopyOfSleep(rootsOwn, m_dir.filePath(shared)));
        QVERIFY(startCopyOfSleep(rootsOther, m_dir.filePath(rootOnly)));
        QProcess usersOwn;
        {
            // The inner block limits the dropped ids: root is needed again below to kill root's
            // processes.
            AsTestUser user(1);
            QVERIFY(user.isReady());
            QVERIFY(startCopyOfSleep(usersOwn, m_dir.filePath(shared)));
            QSignalSpy ended(
                &usersOwn, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));

            AutostartRecordingOs os;
            OpenedSettings opened(&os);
            QVERIFY(opened.show());
            QStringList offered;
            QString title;
            QPointer<QTimer> watch = whenShown<QInputDialog>([&](QInputDialog *picker) {
                title = picker->windowTitle() + " | " + picker->labelText();
                offered = picker->comboBoxItems();
                auto *view = picker->findChild<QListView *>();
                // The row in the offered list is taken as the row in the view's model. If the name
                // is missing, the picker is just accepted, so the test fails at the checks below
                // instead of hanging in a modal window.
                const int row = offered.indexOf(shared);
                if (view && row >= 0) {
                    const QModelIndex index = view->model()->index(row, 0);
                    // A row scrolled out of the viewport has a rectangle outside it, and the click
                    // would land elsewhere.
                    view->scrollTo(index);
                    XDriver::clickAt(
                        view->viewport()->mapToGlobal(view->visualRect(index).center()));
                    (void)QTest::qWaitFor([&] { return picker->textValue() == shared; }, slow);
                }
                XDriver::click(
                    picker->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
                return false;
            });
            QVERIFY(XDriver::click(opened.find<QPushButton>("selectProcessName")));
            QTRY_COMPARE_WITH_TIMEOUT(title,
                QString("Kelvoran/ Select Process | Select a process for adding to kill list:"),
                slow);
            // The title is set as soon as the picker is seen, well before it is accepted. This
            // second wait covers the choice and the closing.
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == &opened.dialog, slow);
            delete watch;
            QVERIFY2(offered.contains(shared), qPrintable(offered.join(' ')));
            QVERIFY(!offered.contains(rootOnly));
            auto *names = opened.find<QListWidget>("processesToKillByNameList");
            QCOMPARE(names->count(), 1);
            QCOMPARE(names->item(0)->text(), shared);
            // Nobody clicked this box: adding a name ticks it.
            QVERIFY(opened.find<QCheckBox>("doTerminateProcessesOnDisconnect")->isChecked());

            // Selects the name; the Test button is then waited for until it is enabled.
            QVERIFY(XDriver::clickAt(
                names->viewport()->mapToGlobal(names->visualItemRect(names->item(0)).center())));
            auto *test = opened.find<QPushButton>("testKillAll");
            QTRY_VERIFY_WITH_TIMEOUT(test->isEnabled(), slow);
            QVERIFY(XDriver::click(test));
            // wait() reacts to a new signal only, so an end already recorded has to be looked for
            // first.
            QVERIFY(ended.count() > 0 || ended.wait(kelvoran::test::scaled(20000)));
            // QProcess reports death by a signal as CrashExit, which tells a kill from a sleep
            // that ran out.
            QCOMPARE(usersOwn.exitStatus(), QProcess::CrashExit);
        }
        QCOMPARE(rootsOwn.state(), QProcess::Running);
        QCOMPARE(rootsOther.state(), QProcess::Running);
        for (QProcess *process : { &rootsOwn, &rootsOther }) {
            process->kill();
            process->waitForFinished(kelvoran::test::scaled(30000));
        }
    }

    // With ps unusable the picker offers nothing; accepting it adds no name
    // (an empty one would go to killall at every disconnect).
    void emptyPickerAddsNothing()
    {
        // Has to precede the drop of the ids, for mounting, and so outlives it, for unmounting.
        DisabledTool ps("ps");
        QVERIFY(ps.isActive());
        AsTestUser user(1);
        QVERIFY(user.isReady());
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        // The placeholder tells a picker that never appeared from one that appeared empty.
        QStringList offered { "not asked" };
        QPointer<QTimer> watch = whenShown<QInputDialog>([&](QInputDialog *picker) {
            offered = picker->comboBoxItems();
            XDriver::click(picker->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
            return false;
        });
        QVERIFY(XDriver::click(opened.find<QPushButton>("selectProcessName")));
        QTRY_COMPARE_WITH_TIMEOUT(offered, QStringList(), slow);
        // The list is read inside the callback before OK is clicked, so the picker may still be
        // open when the previous wait ends.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == &opened.dialog, slow);
        delete watch;
        QCOMPARE(opened.find<QListWidget>("processesToKillByNameList")->count(), 0);
        QVERIFY(!opened.find<QCheckBox>("doTerminateProcessesOnDisconnect")->isChecked());
    }

    // Save with the terminate box: without a working killall the warning
    // shows once, and the flag is stored all the same.
    void missingKillallWarns_data()
    {
        QTest::addColumn<bool>("killall");
        QTest::newRow("killall present") << true;
        QTest::newRow("killall missing") << false;
    }

    void missingKillallWarns()
    {
        QFETCH(bool, killall);
        // Held by pointer because one row needs no disabled tool, and declared before the user so
        // that the unmount happens as root.
        std::unique_ptr<DisabledTool> disabled;
        if (!killall) {
            disabled = std::make_unique<DisabledTool>("killall");
            QVERIFY(disabled->isActive());
        }
        AsTestUser user(1);
        QVERIFY(user.isReady());
        AutostartRecordingOs os;
        OpenedSettings opened(&os);
        QVERIFY(opened.show());
        QVERIFY(clickCheckBox(opened.find<QCheckBox>("doTerminateProcessesOnDisconnect")));
        QTRY_VERIFY_WITH_TIMEOUT(
            opened.find<QCheckBox>("doTerminateProcessesOnDisconnect")->isChecked(), slow);

        QStringList warnings;
        QPointer<QTimer> watch = whenShown<KelvoranMessageBox>([&](KelvoranMessageBox *box) {
            // Texts are appended, not assigned, so a repeated warning makes the list longer and
            // fails the comparison.
            warnings << box->text() + " | " + box->informativeText();
            XDriver::click(box->button(QMessageBox::Ok));
            return true;
        });
        QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Save)));
        QTRY_VERIFY_WITH_TIMEOUT(!opened.dialog.isVisible(), slow);
        delete watch;
        QCOMPARE(warnings,
            killall ? QStringList()
                    : QStringList { "App Kill option doesn't seem to work properly | Can not find "
                                    "killall utility. Please install PSmisc package." });
        // Checked in both rows: the warning informs, and does not hold back the setting.
        QCOMPARE(rawValue(user.home.readSettingsFile(), "preferences",
                     "terminate-processes-on-disconnect"),
            QString("true"));
    }

    // A script path typed with blanks around it is stored as typed; at the
    // connection the backend runs the file it names, as the user and without
    // a shell (the name holds a blank and a ";").
    void typedScriptRunsTrimmed()
    {
        // A shell given this path unquoted would split it at the blanks and semicolons, so the
        // marker would not be written.
        const QString folder = m_dir.filePath("kv scripts;x");
        QVERIFY(QDir().mkpath(folder));
        const QString script = folder + "/after connect;id.sh";
        const QString marker = m_dir.filePath("script.marker");
        // The marker is the proof that the script ran, so an old one must not be there.
        QFile::remove(marker);
        {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The marker path is quoted for the script's own shell; the script records the user id
            // it runs under.
            file.write("#!/bin/sh\nid -u > '" + QFile::encodeName(marker) + "'\n");
        }
        // The script runs as the user and creates the marker in this directory, so the user needs
        // write access to it.
        QVERIFY(TestUser::ownTree(m_dir.path()));
        AsTestUser user(1);
        QVERIFY(user.isReady());
        const QString typed = "  " + script + " ";
        {
            // The dialog is gone by the end of this block, so the handler below depends on what
            // was stored and not on the widgets.
            AutostartRecordingOs os;
            OpenedSettings opened(&os);
            QVERIFY(opened.show());
            QVERIFY(clickCheckBox(opened.find<QCheckBox>("doExecuteExternalScripts")));
            auto *path = opened.find<QLineEdit>("pathToAfterConnectScript");
            QVERIFY(XDriver::click(path));
            // Keys sent before the field has focus would go to another widget.
            QTRY_VERIFY_WITH_TIMEOUT(path->hasFocus(), slow);
            QVERIFY(XDriver::type(typed));
            QTRY_COMPARE_WITH_TIMEOUT(path->text(), typed, slow);
            QVERIFY(XDriver::click(opened.boxButton(QDialogButtonBox::Save)));
            QTRY_VERIFY_WITH_TIMEOUT(!opened.dialog.isVisible(), slow);
        }
        // The file holds the value in quotes, with the two leading blanks and the trailing one
        // intact; removing them is left to the moment of running.
        QCOMPARE(
            rawValue(user.home.readSettingsFile(), "preferences", "path-to-after-connect-script"),
            "\"" + typed + "\"");

        RecordingFrontend frontend;
        NullOsAbstraction os;
        QuietLifeCycleClient lifeCycle;
        QuietConfigSource configSource;
        QStringList errors;
        LegacySignalsHandler handler(frontend, os, lifeCycle, configSource, noParameters(),
            [&](const QString &message, const QString &) { errors << message; });
        OpenVpnState connected
            = OpenVpnState::connected("SUCCESS", "198.51.100.2", "198.51.100.10");
        // Capture begins before the state is delivered, so the runner's messages are not missed.
        LogCapture log(LogCapture::Forwarding::On);
        handler.onState(connected);
        // Size is tested, not existence: the shell creates the file for the redirection before id
        // has written anything.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 10000);
        // The script writes the marker before it ends; its runner owns
        // itself and goes only once the script has ended.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.text().contains("\"After Connect Script\"  was destructed."), 10000);
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The script's output ends in a newline, hence the trimming. Root would have given 0 here.
        QCOMPARE(file.readAll().trimmed(), QByteArray::number(TestUser::uid()));
        QCOMPARE(errors, QStringList());
    }
};

KELVORAN_ROOT_TEST_MAIN(TestGeneralSettingsLab)
#include "tst_generalsettingslab.moc"
