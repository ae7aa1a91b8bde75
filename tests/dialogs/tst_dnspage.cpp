/*
 * Runs the whole settings dialog on a real X display, once for each theme, and follows one static
 * DNS entry from typed keys to the saved file. Each row empties the settings file, stores the
 * theme, page and ad-blocking choice, and only then builds the dialog, which starts from those
 * values. After Save has closed the dialog, the file is read raw, so the stored keys and strings
 * are checked without the settings classes in between.
 */
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "ScreenGrab.h"
#include "StaticDnsThroughX.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "dialogs/SettingsDialog.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>

using kelvoran::test::RecordingBackend;
using kelvoran::test::ScreenGrab;
using kelvoran::test::XDriver;

namespace {

// Stored as the current tab before the dialog is built, so that it opens on the page with the DNS
// controls.
constexpr int networkPage = 2;

QString themeName(int theme)
{
    return theme == 1 ? "classic" : "modern";
}

} // namespace

// The DNS page and the static DNS dialogs on an X server, in both themes:
// the page with the ad-blocking choice, then a static entry added through
// the list and entry dialogs by pointer and keyboard, chosen and saved.
class TestDnsPage : public QObject {
    Q_OBJECT

private slots:
    // Input and window grabs need an X server. When this check fails, Qt Test runs none of the
    // test functions.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void staticEntryAddedAndSaved_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("background");
        QTest::newRow("classic") << 1 << "#22262f";
        QTest::newRow("modern") << 2 << "#0c0e27";
    }

    void staticEntryAddedAndSaved()
    {
        QFETCH(int, theme);
        QFETCH(QString, background);
        // Must come before the setters below, which it would otherwise undo. It also keeps the
        // rows apart: a "Cabin" saved by the first would still be in the list for the second.
        QSettings(GuiSettings().fileName(), QSettings::IniFormat).clear();
        GuiSettings().setShowTheme(theme);
        GuiSettings().setSettingsDialogCurrentTabIndex(networkPage);
        BackendSettings().setAdBlockingDnsPreferred(true);

        // Declared before the dialog that holds pointers to them, so they are destroyed after it.
        NullOsAbstraction os;
        RecordingBackend backend;
        SettingsDialog dialog(nullptr, &os, &backend, false, true);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000)));
        auto *afterConnect = dialog.findChild<QComboBox *>("afterConnectDnsComboBox");
        // Ad blocking was stored as preferred, so the action combos start disabled until static
        // DNS is chosen.
        QVERIFY(!afterConnect->isEnabled());
        QImage image;
        KELVORAN_GRAB_WINDOW(image, dialog.winId(), themeName(theme), "ad-blocking");

        QVERIFY(XDriver::click(dialog.findChild<QRadioButton *>("useCustomDns")));
        // The click travels through the X server and its effect arrives with later events, hence
        // the polling.
        QTRY_VERIFY(afterConnect->isEnabled());
        const QString failure = kelvoran::test::addStaticEntryThroughX(
            &dialog, "Cabin", "2030.11353", "", themeName(theme));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(afterConnect->itemText(afterConnect->count() - 1), QString("Cabin"));
        afterConnect->setCurrentIndex(afterConnect->count() - 1);
        QVERIFY(XDriver::click(
            dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)));
        QTRY_VERIFY(!dialog.isVisible());

        // Opened after the dialog has closed, so it reads what Save wrote. The DNS keys are looked
        // up in the file GuiSettings names, which relies on both settings classes using the same
        // one.
        QSettings raw(GuiSettings().fileName(), QSettings::IniFormat);
        QCOMPARE(raw.value("dns/custom-dns/size").toString(), QString("1"));
        QCOMPARE(raw.value("dns/custom-dns/1/name").toString(), QString("Cabin"));
        QCOMPARE(raw.value("dns/custom-dns/1/dns1").toString(), QString("203.0.113.53"));
        QCOMPARE(raw.value("dns/custom-dns/1/dns2").toString(), QString());
        QCOMPARE(raw.value("dns/ad-blocking-dns-preferred").toString(), QString("false"));
        QCOMPARE(raw.value("dns/dns-action-afterconnect/dnspreference").toString(),
            QString("DNS_PREFERENCE_CUSTOM"));
        QCOMPARE(raw.value("dns/dns-action-afterconnect/dnslistentry-name").toString(),
            QString("Cabin"));
        // Samples the grab taken before the entry was added, three pixels from the right edge at
        // half height, where the page's plain background shows.
        QCOMPARE(QColor(image.pixel(image.width() - 3, image.height() / 2)).name(), background);
    }
};

KELVORAN_TEST_MAIN(TestDnsPage)
#include "tst_dnspage.moc"
