/*
 * Shows the system name-server dialog and the address editor on an X server and operates them from
 * outside, so that exposure, focus and the window frame take part. A RecordingBackend notes what
 * the dialog sends, and the tests compare those calls, the dialog result and a pixel of the
 * grabbed window. Input sent through X takes effect later, in the event loop. The tests that press
 * something therefore wait for exposure first and poll for the effect before they read anything
 * else.
 */
#include "RecordingPeers.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "dialogs/IpAddressEdit.h"
#include "dialogs/SystemNameServerSettingDialog.h"
#include "gui/StyleSheet.h"
#include "settings/GuiSettings.h"
#include "settings/PredefinedDnsListEntries.h"

#include <QComboBox>
#include <QPushButton>

using kelvoran::test::RecordingBackend;
using kelvoran::test::ScreenGrab;
using kelvoran::test::texts;
using kelvoran::test::XDriver;

namespace {

// Returns a user entry together with the predefined ones. The user entry is in the list before the
// call, yet oneItemPerEntry() expects it last, so the predefined entries have to end up in front
// of it.
QList<DnsListEntry> dnsList()
{
    QList<DnsListEntry> entries { DnsListEntry(
        "Lab resolvers", QHostAddress("192.0.2.53"), QHostAddress("198.51.100.53"), true) };
    predefinedDnsListEntries(entries);
    return entries;
}

// Only a label for the grabbed image: 1 gives "classic", and any other number gives "modern".
QString themeName(int theme)
{
    return theme == 1 ? "classic" : "modern";
}

} // namespace

// The system name-server dialog and the address editor, shown on the X
// server and pressed through it.
class TestNameServerDialog : public QObject {
    Q_OBJECT

private slots:
    // XDriver works on X window ids, so the run stops here if Qt was started with another platform
    // plugin.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    void oneItemPerEntry()
    {
        RecordingBackend backend;
        SystemNameServerSettingDialog dialog(&backend, dnsList());
        auto *combo = dialog.findChild<QComboBox *>("nameServerComboBox");
        QStringList names;
        for (int i = 0; i < combo->count(); ++i) {
            names << combo->itemText(i);
            // The whole entry travels as item data, not just its name. A freshly built list serves
            // for comparison, so equality is by value.
            QCOMPARE(combo->itemData(i).value<DnsListEntry>(), dnsList().at(i));
        }
        QCOMPARE(names,
            (QStringList { "Level3", "Google", "OpenDNS", "Cloudflare", "Quad9", "China DNS",
                "Lab resolvers" }));
        QCOMPARE(dialog.windowTitle(), QString("Set System DNS"));
        QCOMPARE(dialog.objectName(), QString("SystemNameServerSettingDialog"));
        QCOMPARE(dialog.size(), QSize(309, 208));
    }

    // Ok sends the chosen entry and accepts; Cancel and the frame send nothing.
    void buttons_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("chosen");
        // Holds the object name of the button to press, or "frame" for closing the window from
        // outside the dialog.
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("result");
        QTest::newRow("Ok, Quad9, classic")
            << 1 << "Quad9"
            << "okButton" << QStringList { "setSystemNameServers:Quad9" } << int(QDialog::Accepted);
        QTest::newRow("Ok, own entry, modern")
            << 2 << "Lab resolvers"
            << "okButton" << QStringList { "setSystemNameServers:Lab resolvers" }
            << int(QDialog::Accepted);
        QTest::newRow("Cancel") << 2 << "Google"
                                << "cancelButton" << QStringList() << int(QDialog::Rejected);
        QTest::newRow("window frame") << 1 << "Google"
                                      << "frame" << QStringList() << int(QDialog::Rejected);
    }

    void buttons()
    {
        QFETCH(int, theme);
        QFETCH(QString, chosen);
        QFETCH(QString, press);
        QFETCH(QStringList, sent);
        QFETCH(int, result);
        // The theme is stored before the dialog is built, so the style sheet check below would
        // notice a dialog that picks its sheet by theme.
        GuiSettings().setShowTheme(theme);
        RecordingBackend backend;
        SystemNameServerSettingDialog dialog(&backend, dnsList());
        // One sheet whatever the theme.
        QCOMPARE(
            dialog.styleSheet(), StyleSheet::read(":/resources/SystemNameServerSettingDialog.qss"));
        auto *combo = dialog.findChild<QComboBox *>("nameServerComboBox");
        combo->setCurrentIndex(combo->findText(chosen));
        // open() returns at once, which leaves the test free to press the buttons while the dialog
        // is up.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000)));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, dialog.winId(), themeName(theme), "open");
        // A point close to the corner, where the sheet's background shows. The colour is the same
        // for both themes.
        QCOMPARE(QColor(image.pixel(2, 2)).name(), QString("#22262f"));

        if (press == "frame")
            QVERIFY(XDriver::closeFromFrame(dialog.winId()));
        else
            QVERIFY(XDriver::click(dialog.findChild<QPushButton *>(press)));
        // The press is handled in the event loop, so the result and the recorded calls are final
        // only once the dialog has gone.
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
        QCOMPARE(texts(backend.calls), sent);
        // The recorded JSON is turned back into an entry to show that the addresses went along
        // with the name. This entry has no second address, which must come back as null and not as
        // some default.
        if (chosen == "Quad9" && !sent.isEmpty()) {
            const DnsListEntry entry = DnsListEntry::fromJson(backend.calls.first().json);
            QCOMPARE(entry.dns1(), QHostAddress("9.9.9.9"));
            QVERIFY(entry.dns2().isNull());
        }
    }

    // Typed through the X server, the editor shapes the text as the
    // validator's table says.
    void addressTypedThroughX_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::newRow("1, 9, 2") << "192"
                                 << "192.";
        QTest::newRow("address with automatic dots") << "2030.1137"
                                                     << "203.0.113.7";
        // The 0 is refused because the text would be all zeros, then the letter is refused, and
        // the 1 starts an empty field.
        QTest::newRow("zero and letters refused") << "0a1"
                                                  << "1";
    }

    void addressTypedThroughX()
    {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QWidget window;
        // The window owns the editor and deletes it at the end of the test.
        auto *edit = new IpAddressEdit(&window);
        edit->move(10, 10);
        window.resize(edit->sizeHint() + QSize(20, 20));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kelvoran::test::scaled(5000)));
        // The window needs the X input focus before the click can give the editor keyboard focus.
        // Keys typed before hasFocus() holds could get lost.
        QVERIFY(XDriver::focus(window.winId()));
        QVERIFY(XDriver::click(edit));
        QTRY_VERIFY(edit->hasFocus());
        QVERIFY(XDriver::type(keys));
        // The keys arrive one after the other, so the text is polled until it is complete; the
        // cursor is meaningful only after that.
        QTRY_COMPARE(edit->text(), text);
        QCOMPARE(edit->cursorPosition(), text.size());
        // No layout is involved here: the editor has to take the width of its own size hint.
        QCOMPARE(edit->width(), edit->sizeHint().width());
    }
};

KELVORAN_TEST_MAIN(TestNameServerDialog)
#include "tst_nameserverdialog.moc"
