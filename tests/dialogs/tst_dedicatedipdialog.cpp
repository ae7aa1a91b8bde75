#include "ConfigDirectory.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "WhenModalShown.h"
#include "XDriver.h"

#include "dialogs/ServerSiteEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "gui/StyleSheet.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>

using kelvoran::test::RecordingBackend;
using kelvoran::test::ScreenGrab;
using kelvoran::test::whenModalShown;
using kelvoran::test::XDriver;

namespace {

QString themeName(int theme)
{
    return theme == 1 ? "classic" : "modern";
}

} // namespace

// The dedicated-IP entry dialog shown from the settings dialog on the X
// server: an entry typed and accepted through the server in each theme.
class TestDedicatedIpDialog : public QObject {
    Q_OBJECT

private slots:
    // XDriver sends its clicks and keys through an X server, so they reach these windows only
    // under the xcb platform plugin. When this check fails, Qt Test runs none of the tests below.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void init()
    {
        // Qt Test calls init before each data row, so GUI settings left by the classic row do not
        // reach the modern one.
        QSettings(GuiSettings().fileName(), QSettings::IniFormat).clear();
        m_config = std::make_unique<ConfigDirectory>();
        for (const char *name : { "openconnect.json", "config5.json" })
            m_config->addFixture(QString("catalogue-bundle/") + name, name);
    }
    void cleanup() { m_config.reset(); }

    void typedAndAcceptedThroughX_data()
    {
        // The background is compared with QColor::name(), so it has to be written as lower-case
        // #rrggbb.
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("background");
        QTest::newRow("classic") << 1 << ":/resources/ServerSiteEntryDialog.qss"
                                 << "#22262f";
        QTest::newRow("modern") << 2 << ":/resources/ModernDialogs.qss"
                                << "#0c0e27";
    }

    void typedAndAcceptedThroughX()
    {
        QFETCH(int, theme);
        QFETCH(QString, sheet);
        QFETCH(QString, background);
        GuiSettings().setShowTheme(theme);
        BackendSettings settings;
        setDedicatedIps(settings,
            { makeUserDedicatedIpSite("DEU", "Office", "198.51.100.20", QDir(QString()), "", 0,
                true, 1443, false, 22, false, {}) });
        NullOsAbstraction os;
        RecordingBackend backend;
        SettingsDialog settingsDialog(nullptr, &os, &backend, false, true);
        settingsDialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&settingsDialog, kelvoran::test::scaled(5000)));
        QVERIFY(XDriver::click(settingsDialog.findChild<QPushButton *>("serversWidgetButton")));

        QStringList steps;
        // Set up before the click on the add button, because the handler's timer must already be
        // running when the entry dialog starts its modal run.
        const auto entered = whenModalShown<ServerSiteEntryDialog>(
            [&](ServerSiteEntryDialog *dialog) {
                // A dialog left open would hold the test until its run ends it.
                const auto fail = [&](const QString &what) {
                    // The reason surfaces in the comparison of steps further down: a wrong style
                    // sheet leaves "failed: sheet" there instead of the address.
                    steps << "failed: " + what;
                    dialog->reject();
                };
                if (dialog->styleSheet() != StyleSheet::read(sheet))
                    return fail("sheet");
                QImage image;
                // Wrapped in a lambda called at once, so that a return inside the macro leaves
                // only the lambda and the handler still goes on to its own check and fail().
                [&] { KELVORAN_GRAB_WINDOW(image, dialog->winId(), themeName(theme), "fresh"); }();
                if (image.isNull() || QColor(image.pixel(2, 2)).name() != background)
                    return fail("fresh grab");
                auto *address = dialog->findChild<QLineEdit *>("serverSitesDedicatedIpAddress");
                auto *ok = dialog->findChild<QPushButton *>("okButton");
                auto *used = dialog->findChild<QLabel *>("serverAlreadyInUse");
                if (!XDriver::focus(dialog->winId()) || !XDriver::click(address)
                    || !XDriver::type("198.51.100.20"))
                    return fail("typing");
                // The label is waited for, but Ok is read just once: it must already be disabled
                // when the label shows.
                if (!QTest::qWaitFor(
                        [&] { return used->isVisible(); }, kelvoran::test::scaled(5000))
                    || ok->isEnabled())
                    return fail("used address: " + address->text());
                if (!QTest::qWaitFor([dialog] { return ScreenGrab::showsAsDrawn(dialog); },
                        kelvoran::test::scaled(5000)))
                    return fail("drawing");
                [&] { KELVORAN_GRAB_WINDOW(image, dialog->winId(), themeName(theme), "used"); }();
                // Without ctrl+a the new keys would join the old text, as in
                // "198.51.100.20203.0.113.7".
                if (!XDriver::key("ctrl+a") || !XDriver::type("203.0.113.7"))
                    return fail("retyping");
                if (!QTest::qWaitFor([&] { return ok->isEnabled(); }, kelvoran::test::scaled(5000))
                    || used->isVisible())
                    return fail("free address: " + address->text());
                steps << address->text();
                if (!XDriver::click(ok))
                    return fail("Ok");
            });
        QVERIFY(
            XDriver::click(settingsDialog.findChild<QPushButton *>("serverSitesDedicatedIpAdd")));
        KELVORAN_TRY_VERIFY_CLOSED(entered);
        auto *list = settingsDialog.findChild<QListWidget *>("serverSitesDedicatedIpList");
        QCOMPARE(steps, QStringList { "203.0.113.7" });
        // Two entries: the one stored at the start and the one just typed.
        QTRY_COMPARE(list->count(), 2);
        // A modal dialog blocks input to the windows under it, so Save is clicked only once the
        // settings dialog is the active modal one again.
        QTRY_VERIFY(QApplication::activeModalWidget() == &settingsDialog);
        QVERIFY(XDriver::click(settingsDialog.findChild<QDialogButtonBox *>("buttonBox")
                                   ->button(QDialogButtonBox::Save)));
        QTRY_VERIFY(!settingsDialog.isVisible());
        QStringList stored;
        for (const KelvoranServerSite &site : dedicatedIps(settings))
            stored << site.dedicatedIp();
        // Sorted so that the check does not depend on the order in which the sites are stored.
        stored.sort();
        QCOMPARE(stored, (QStringList { "198.51.100.20", "203.0.113.7" }));
    }

private:
    std::unique_ptr<ConfigDirectory> m_config;
};

KELVORAN_TEST_MAIN(TestDedicatedIpDialog)
#include "tst_dedicatedipdialog.moc"
