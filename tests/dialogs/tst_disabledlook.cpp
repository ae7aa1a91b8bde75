/*
 * Checks that widgets are drawn differently when disabled, by comparing pictures of the same
 * widget in both states. Each data row names a theme, a window and a widget; the test stores the
 * theme, builds and shows the window, brings the page with the widget to the front and then
 * compares.
 */
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"

#include "dialogs/DnsListEntryDialog.h"
#include "dialogs/PersonalRemoteVpnEntryDialog.h"
#include "dialogs/ServerSiteEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "settings/GuiSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <memory>

using kelvoran::test::RecordingBackend;

namespace {

// The widget drawn enabled and then disabled, under the sheets of its window.
bool looksDisabled(QWidget *widget)
{
    // Enabling first makes the result independent of the state the widget came in; it is left
    // disabled afterwards. The null check matters because an empty first picture would differ from
    // any real second one and pass as a visible change.
    widget->setEnabled(true);
    const QImage enabled = widget->grab().toImage();
    widget->setEnabled(false);
    const QImage disabled = widget->grab().toImage();
    return !enabled.isNull() && enabled != disabled;
}

std::unique_ptr<QWidget> makeWindow(const QString &kind)
{
    // The settings dialog gets these two by pointer, so they are static and outlive the window
    // handed to the caller.
    static NullOsAbstraction os;
    static RecordingBackend backend;
    if (kind == "dedicated IP")
        return std::make_unique<ServerSiteEntryDialog>();
    if (kind == "personal remote VPN")
        return std::make_unique<PersonalRemoteVpnEntryDialog>();
    if (kind == "static DNS")
        return std::make_unique<DnsListEntryDialog>();
    return std::make_unique<SettingsDialog>(nullptr, &os, &backend, false, true);
}

} // namespace

// A disabled Ok, or a disabled caption, must not look like an enabled one in
// either theme: the user reads from it that the entry is not complete.
class TestDisabledLook : public QObject {
    Q_OBJECT

private slots:
    void disabledDiffersFromEnabled_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("widget");
        for (const int theme : { 1, 2 }) {
            const char *themeName = theme == 1 ? "classic" : "modern";
            for (const char *window : { "dedicated IP", "personal remote VPN", "static DNS" }) {
                QTest::addRow("%s, %s, Ok", themeName, window) << theme << window << "okButton";
            }
            QTest::addRow("%s, settings, label", themeName) << theme << "settings"
                                                            << "mtuLabel";
            QTest::addRow("%s, settings, button", themeName) << theme << "settings"
                                                             << "refreshDNSCacheNow";
        }
    }

    void disabledDiffersFromEnabled()
    {
        QFETCH(int, theme);
        QFETCH(QString, window);
        QFETCH(QString, widget);
        // Stored before the window is made, so that the window comes up in the theme of this data
        // row.
        GuiSettings().setShowTheme(theme);
        const std::unique_ptr<QWidget> shown = makeWindow(window);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get(), kelvoran::test::scaled(5000)));
        auto *target = shown->findChild<QWidget *>(widget);
        QVERIFY(target);
        // The page that holds it.
        if (auto *stack = shown->findChild<QStackedWidget *>("stackedWidget")) {
            // Climbs from the widget to the ancestor that is a direct child of the stack, since
            // only such a page can be made current. A widget on a page at the back would fail the
            // visibility check. Windows without a stack skip this.
            for (QWidget *page = target; page; page = page->parentWidget()) {
                if (page->parentWidget() == stack)
                    stack->setCurrentWidget(page);
            }
        }
        QVERIFY(target->isVisible());
        QVERIFY(looksDisabled(target));
    }
};

KELVORAN_TEST_MAIN(TestDisabledLook)
#include "tst_disabledlook.moc"
