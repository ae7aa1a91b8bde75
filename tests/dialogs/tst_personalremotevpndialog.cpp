/*
 * Runs one user journey through the settings dialog for each theme, with real pointer input on the
 * X server, and checks what ends up stored. Control is nested: the click on Add brings up the
 * entry dialog, whose handler clicks Select, which brings up the file chooser, whose own handler
 * answers it. Each handler is registered before the click that opens its dialog. The handlers
 * report through the shared list of steps, which the test body compares with the expected course
 * before it presses Save and reads the settings back.
 */
#include "ConfigDirectory.h"
#include "FileChooserThroughX.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "ToolRun.h"
#include "WhenModalShown.h"
#include "XDriver.h"

#include "dialogs/PersonalRemoteVpnEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "gui/StyleSheet.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

using kelvoran::test::answerChooserThroughX;
using kelvoran::test::RecordingBackend;
using kelvoran::test::ScreenGrab;
using kelvoran::test::toolOutput;
using kelvoran::test::whenModalShown;
using kelvoran::test::XDriver;

namespace {

// Bound of each wait on the dialogs, generous: the suite runs many X
// servers and sanitized programs at once.
const int slow = kelvoran::test::scaled(30000);

// Any value other than 1 counts as modern. The name goes into both the configuration file name and
// the label of the grab, so theme 1 uses classic.conf.
QString themeName(int theme)
{
    return theme == 1 ? "classic" : "modern";
}

} // namespace

// The personal remote VPN entry dialog shown from the settings dialog on the
// X server: a file chosen, Ok and Save pressed through the server per theme.
class TestPersonalRemoteVpnDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<ConfigDirectory> m_config;

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void init()
    {
        // GuiSettings is built here only to learn its file name; clearing that file keeps values
        // stored by one row, such as the theme, out of the next.
        QSettings(GuiSettings().fileName(), QSettings::IniFormat).clear();
        m_config = std::make_unique<ConfigDirectory>();
    }
    void cleanup() { m_config.reset(); }

    void chosenAndSavedThroughX_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("sheet");
        // Compared as text with QColor::name(), which gives lowercase #rrggbb, so the values here
        // must be lowercase too.
        QTest::addColumn<QString>("background");
        QTest::newRow("classic") << 1 << ":/resources/PersonalRemoteVpnEntryDialog.qss"
                                 << "#22262f";
        QTest::newRow("modern") << 2 << ":/resources/ModernDialogs.qss"
                                << "#0c0e27";
    }

    void chosenAndSavedThroughX()
    {
        QFETCH(int, theme);
        QFETCH(QString, sheet);
        QFETCH(QString, background);
        // Stored before the dialogs are constructed; the entry dialog's style sheet is later
        // compared with the one expected for this theme.
        GuiSettings().setShowTheme(theme);
        const QString path = m_dir.filePath(themeName(theme) + ".conf");
        {
            // The inner genkey output is the input of pubkey, so the peer's key belongs to a
            // different private key than the one written under [Interface].
            const QString peer
                = toolOutput("wg", { "pubkey" }, toolOutput("wg", { "genkey" }).toUtf8());
            // The enclosing block ends the file's life, which flushes and closes it before the
            // dialog reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(("[Interface]\nPrivateKey = " + toolOutput("wg", { "genkey" })
                + "\nAddress = 192.0.2.2/32\n\n[Peer]\nPublicKey = " + peer
                + "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 203.0.113.77:51820\n")
                           .toUtf8());
        }
        NullOsAbstraction os;
        RecordingBackend backend;
        SettingsDialog settingsDialog(nullptr, &os, &backend, false, true);
        // Unlike exec(), open() returns at once, so the test can go on to click in the dialog.
        settingsDialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&settingsDialog, kelvoran::test::scaled(5000)));
        QVERIFY(XDriver::click(settingsDialog.findChild<QPushButton *>("serversWidgetButton")));

        QStringList steps;
        const auto entered = whenModalShown<PersonalRemoteVpnEntryDialog>(
            [&](PersonalRemoteVpnEntryDialog *dialog) {
                // A dialog left open would hold the test for ever.
                const auto fail = [&](const QString &what) {
                    // The word "failed" is what the wait after the Add click looks for, so a
                    // failure ends that wait early.
                    steps << "failed: " + what;
                    dialog->reject();
                };
                if (dialog->styleSheet() != StyleSheet::read(sheet))
                    return fail("sheet");
                auto *ok = dialog->findChild<QPushButton *>("okButton");
                const auto chosen = whenModalShown<QFileDialog>([&](QFileDialog *chooser) {
                    steps << "chooser in " + chooser->directory().absolutePath();
                    const QString failure = answerChooserThroughX(chooser, path);
                    if (!failure.isEmpty())
                        steps << "failed: chooser " + failure;
                });
                if (!XDriver::click(dialog->findChild<QPushButton *>(
                        "serverSitesPersonalRemoteVpnConfigFileSelect")))
                    return fail("Select");
                // The chooser opens and closes in between: slow on a loaded machine.
                if (!QTest::qWaitFor([ok] { return ok->isEnabled(); }, slow))
                    return fail("Ok stays disabled");
                // Text in the outcome is treated as a failure of the chooser, even though Ok has
                // become enabled.
                if (!chosen->outcome().isEmpty())
                    return fail(chosen->outcome());
                steps << dialog
                             ->findChild<QLineEdit *>("serverSitesPersonalRemoteVpnConfigFilePath")
                             ->text();
                if (!QTest::qWaitFor([dialog] { return ScreenGrab::showsAsDrawn(dialog); },
                        kelvoran::test::scaled(5000)))
                    return fail("drawing");
                QImage image;
                // A return inside the macro would leave only this inner lambda, so the null check
                // below still runs and closes the dialog through fail.
                [&] {
                    KELVORAN_GRAB_WINDOW(image, dialog->winId(), themeName(theme), "valid file");
                }();
                if (image.isNull() || QColor(image.pixel(2, 2)).name() != background)
                    return fail("grab");
                if (!XDriver::click(ok))
                    return fail("Ok");
            });
        QVERIFY(XDriver::click(
            settingsDialog.findChild<QPushButton *>("serverSitesPersonalRemoteVpnAdd")));
        // The result is dropped because the comparison of steps below says more: a disabled Ok,
        // for instance, shows up as "failed: Ok stays disabled" in place of the path.
        auto *list = settingsDialog.findChild<QListWidget *>("serverSitesPersonalRemoteVpnList");
        (void)QTest::qWaitFor(
            [&] { return list->count() == 1 || !steps.filter("failed").isEmpty(); }, slow);
        QVERIFY2(steps == (QStringList { "chooser in " + QDir::homePath(), path }),
            qPrintable(steps.join(" | ")));
        KELVORAN_TRY_VERIFY_CLOSED(entered);
        QCOMPARE(list->count(), 1);
        // Save can take a click only once no other modal dialog blocks the settings dialog.
        QTRY_VERIFY(QApplication::activeModalWidget() == &settingsDialog);
        QVERIFY(XDriver::click(settingsDialog.findChild<QDialogButtonBox *>("buttonBox")
                                   ->button(QDialogButtonBox::Save)));
        QTRY_VERIFY(!settingsDialog.isVisible());
        const QList<WireGuardConfig> stored = BackendSettings().wireGuardCustomConfigs();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().endpointHost(), QString("203.0.113.77"));
    }
};

KELVORAN_TEST_MAIN(TestPersonalRemoteVpnDialog)
#include "tst_personalremotevpndialog.moc"
