#include "ConfigDirectory.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "ScreenGrab.h"
#include "TestMain.h"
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

using kelvoran::test::RecordingBackend;
using kelvoran::test::toolOutput;
using kelvoran::test::whenModalShown;
using kelvoran::test::XDriver;

namespace {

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
        QSettings(GuiSettings().fileName(), QSettings::IniFormat).clear();
        m_config = std::make_unique<ConfigDirectory>();
    }
    void cleanup() { m_config.reset(); }

    void chosenAndSavedThroughX_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("sheet");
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
        GuiSettings().setShowTheme(theme);
        const QString path = m_dir.filePath(themeName(theme) + ".conf");
        {
            const QString peer
                = toolOutput("wg", { "pubkey" }, toolOutput("wg", { "genkey" }).toUtf8());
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
        settingsDialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&settingsDialog));
        QVERIFY(XDriver::click(settingsDialog.findChild<QPushButton *>("serversWidgetButton")));

        QStringList steps;
        whenModalShown<PersonalRemoteVpnEntryDialog>([&](PersonalRemoteVpnEntryDialog *dialog) {
            const auto fail = [&](const QString &what) { steps << "failed: " + what; };
            if (dialog->styleSheet() != StyleSheet::read(sheet))
                return fail("sheet");
            auto *ok = dialog->findChild<QPushButton *>("okButton");
            whenModalShown<QFileDialog>([&](QFileDialog *chooser) {
                steps << "chooser in " + chooser->directory().absolutePath();
                // Keys typed before the chooser has the focus go elsewhere.
                if (!XDriver::focus(chooser->winId())
                    || !QTest::qWaitFor([chooser] { return chooser->isActiveWindow(); })
                    || !XDriver::type(path) || !XDriver::key("Return"))
                    steps << "failed: chooser";
                // A chooser left open would hold the test for ever.
                if (!QTest::qWaitFor([chooser] { return !chooser->isVisible(); })) {
                    steps << "failed: chooser stays open";
                    chooser->reject();
                }
            });
            if (!XDriver::click(dialog->findChild<QPushButton *>(
                    "serverSitesPersonalRemoteVpnConfigFileSelect")))
                return fail("Select");
            if (!QTest::qWaitFor([ok] { return ok->isEnabled(); }))
                return fail("Ok stays disabled");
            steps << dialog->findChild<QLineEdit *>("serverSitesPersonalRemoteVpnConfigFilePath")
                         ->text();
            QTest::qWait(300);
            QImage image;
            [&] { KELVORAN_GRAB_WINDOW(image, dialog->winId(), themeName(theme), "valid file"); }();
            if (image.isNull() || QColor(image.pixel(2, 2)).name() != background)
                return fail("grab");
            if (!XDriver::click(ok))
                return fail("Ok");
        });
        QVERIFY(XDriver::click(
            settingsDialog.findChild<QPushButton *>("serverSitesPersonalRemoteVpnAdd")));
        auto *list = settingsDialog.findChild<QListWidget *>("serverSitesPersonalRemoteVpnList");
        QTRY_COMPARE(list->count(), 1);
        QCOMPARE(steps, (QStringList { "chooser in " + QDir::homePath(), path }));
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
