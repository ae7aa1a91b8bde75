/*
 * Drives the network parts of the settings widget and compares what the widgets show with what a
 * save leaves in the settings file. A test usually writes raw values with store(), builds an
 * Opened, which loads them into the widgets, changes some widgets, calls onDialogSave() and reads
 * the file back with stored(). The order matters, because values stored after loading would not
 * reach the widgets. Where a save may bring up a message box, a BoxAnswer has to exist before the
 * save so that it can press Ok and keep the text. The settings file and the global list of stealth
 * servers are shared by the tests and are emptied before each run.
 */
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"

#include "dialogs/SettingsWidget.h"
#include "dialogs/VpnSettingsSection.h"
#include "gui/KelvoranMessageBox.h"
#include "model/StealthServerLocation.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <memory>

using kelvoran::test::RecordingBackend;
using kelvoran::test::texts;

namespace {

// The settings file as written, group "preferences".
QVariant stored(const QString &key)
{
    // Goes past the getters of GuiSettings, so their defaults and corrections cannot hide what is
    // in the file. A missing key gives an invalid QVariant, which reads as false, 0 or an empty
    // string; a comparison with one of these also passes when the key was never written.
    return QSettings(GuiSettings().fileName(), QSettings::IniFormat).value("preferences/" + key);
}

// Sets only the keys it is given and leaves the others as they are, which after init() means
// absent. Call it before building an Opened.
void store(const QVariantMap &values)
{
    // Leaving the function destroys this object, which writes pending changes to the file.
    QSettings settings(GuiSettings().fileName(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        settings.setValue("preferences/" + it.key(), it.value());
}

// The settings widget over a recording backend, loaded as the dialog loads it.
struct Opened {
    // The peers and the kill switch state are set before load(), so the first display already has
    // the right captions and locks. The tests check the widgets directly after this constructor.
    explicit Opened(bool killSwitchActive = false)
    {
        widget.setOsAbstraction(&os);
        widget.setVpnBackend(&backend);
        widget.setKillSwitchActive(killSwitchActive);
        widget.load();
    }

    // Looks a child up by object name and type. A missing one ends the whole run through qFatal,
    // because a QVERIFY in this helper could not stop the calling test, which would go on with a
    // null pointer.
    template<typename T> T *find(const QString &name) const
    {
        T *found = widget.findChild<T *>(name);
        if (!found)
            qFatal("no widget %s", qPrintable(name));
        return found;
    }
    QCheckBox *box(const QString &name) const { return find<QCheckBox>(name); }
    QLineEdit *line(const QString &name) const { return find<QLineEdit>(name); }
    QComboBox *combo(const QString &name) const { return find<QComboBox>(name); }

    // The widget is given pointers to these two. Members are destroyed in reverse order, so both
    // have to stay declared before it to outlive it.
    NullOsAbstraction os;
    RecordingBackend backend;
    SettingsWidget widget;
};

// Presses Ok on the next message box, keeping its texts. The timer goes
// with the answer, so no poll outlives it.
struct BoxAnswer {
    // Has to be created before the call that may open a box. That call does not return until the
    // box is answered, so the timer must already be running to fire inside the box's event loop.
    BoxAnswer()
    {
        // Capturing this is fine because the timer is a member: the connection ends with the
        // object it points to.
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start(kelvoran::test::scaled(20));
    }
    // Looks through the top-level windows for a visible message box, since the test has no pointer
    // to it. It answers one box and then stops; a second box in the same save would find nobody to
    // press Ok.
    void poll()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<KelvoranMessageBox *>(widget);
            if (box && box->isVisible()) {
                // Both texts are joined with " | ", so one comparison covers the headline and the
                // explanation.
                text = box->text() + " | " + box->informativeText();
                box->done(QMessageBox::Ok);
                timer.stop();
                return;
            }
        }
    }

    // Stays empty as long as no box was answered, which is how the tests prove that a save went
    // through without a message.
    QString text;
    QTimer timer;
};

const QString lockedIpv6 = "Prevent IPv6 leak (cannot be changed if \"Kill Switch\" is active)";
const QString lockedSeamless
    = "Seamless reconnect (cannot be changed if \"Kill Switch\" is active)";

} // namespace

// The leak protection, firewall and VPN sections driven through their
// widgets, with the settings file read back raw.
class TestNetworkSections : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row, not just once per test function, so a value saved
    // by one row cannot leak into the next.
    void init()
    {
        QSettings(GuiSettings().fileName(), QSettings::IniFormat).clear();
        globalStealthServerLocations().clear();
    }

    void leakProtection_data()
    {
        QTest::addColumn<bool>("killSwitchActive");
        QTest::addColumn<bool>("manageRoutes");
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QString>("ipv6Caption");
        QTest::addColumn<QString>("seamlessCaption");
        // Applies to the IPv6 box and the seamless reconnect box alike: both are disabled while
        // the kill switch is active.
        QTest::addColumn<bool>("locked");
        // The expected tick of seamless reconnect, which is also the value that a save has to
        // write.
        QTest::addColumn<bool>("seamlessShown");
        QTest::addColumn<bool>("blockEnabled");
        // An active kill switch forces seamless reconnect on: the stored false is shown as ticked
        // and the save turns it into true. The stored IPv6 value is only locked, not changed.
        QTest::newRow("kill switch active, routes stored off")
            << true << false << true << false << lockedIpv6 << lockedSeamless << true << true
            << true;
        QTest::newRow("kill switch active, routes stored on")
            << true << true << false << true << lockedIpv6 << lockedSeamless << true << true
            << true;
        // Without seamless reconnect the kill switch box cannot be used, yet its stored tick stays
        // visible and survives the save.
        QTest::newRow("no kill switch, routes off: kill switch box locked but kept")
            << false << false << true << true << "Prevent IPv6 leak"
            << "Seamless reconnect" << false << false << false;
        QTest::newRow("no kill switch, routes on")
            << false << true << true << false << "Prevent IPv6 leak"
            << "Seamless reconnect" << false << true << true;
    }

    void leakProtection()
    {
        QFETCH(bool, killSwitchActive);
        QFETCH(bool, manageRoutes);
        QFETCH(bool, block);
        QFETCH(bool, ipv6);
        QFETCH(QString, ipv6Caption);
        QFETCH(QString, seamlessCaption);
        QFETCH(bool, locked);
        QFETCH(bool, seamlessShown);
        QFETCH(bool, blockEnabled);
        store({ { "manage-routes-in-house", manageRoutes },
            { "block-internet-when-not-connected", block }, { "prevent-ipv6-leak", ipv6 },
            { "prevent-web-rtc-leak", false } });
        Opened opened(killSwitchActive);
        QCheckBox *ipv6Box = opened.box("preventIPv6Leak");
        QCheckBox *seamless = opened.box("seamlessReconnect");
        QCheckBox *killSwitch = opened.box("blockInternetWhenNotConnected");
        // The widget is never shown in these tests, so isVisible() would be false for every child.
        // isHidden() tells whether this box was hidden explicitly.
        QVERIFY(opened.box("preventWebRtcLeak")->isHidden());
        QCOMPARE(ipv6Box->text(), ipv6Caption);
        QCOMPARE(seamless->text(), seamlessCaption);
        QCOMPARE(ipv6Box->isEnabled(), !locked);
        QCOMPARE(seamless->isEnabled(), !locked);
        QCOMPARE(ipv6Box->isChecked(), ipv6);
        QCOMPARE(seamless->isChecked(), seamlessShown);
        QCOMPARE(killSwitch->isEnabled(), blockEnabled);
        QCOMPARE(killSwitch->isChecked(), block);

        // Nothing was clicked, so the save writes just what loading put into the widgets. In the
        // first row that changes the routes value from false to true.
        opened.widget.onDialogSave();
        QCOMPARE(stored("manage-routes-in-house").toBool(), seamlessShown);
        QCOMPARE(stored("block-internet-when-not-connected").toBool(), block);
        QCOMPARE(stored("prevent-ipv6-leak").toBool(), ipv6);
        QCOMPARE(stored("prevent-web-rtc-leak").toBool(), false);
    }

    // Unticking seamless reconnect locks the kill switch box but leaves its tick.
    void seamlessReconnectLocksKillSwitch()
    {
        // Starts with both options on, so the kill switch box is usable at first and the click
        // below has a lock to cause.
        store(
            { { "manage-routes-in-house", true }, { "block-internet-when-not-connected", true } });
        Opened opened;
        QCheckBox *killSwitch = opened.box("blockInternetWhenNotConnected");
        QVERIFY(killSwitch->isEnabled());
        opened.box("seamlessReconnect")->click();
        QVERIFY(!killSwitch->isEnabled());
        QVERIFY(killSwitch->isChecked());
        // Saving while the box is locked shows that a disabled box still contributes its tick:
        // routes become false, blocking stays true.
        opened.widget.onDialogSave();
        QCOMPARE(stored("manage-routes-in-house").toBool(), false);
        QCOMPARE(stored("block-internet-when-not-connected").toBool(), true);
        // Ticking seamless reconnect again must release the lock without a reload.
        opened.box("seamlessReconnect")->click();
        QVERIFY(killSwitch->isEnabled());
    }

    void firewall_data()
    {
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<bool>("lanBypass");
        QTest::newRow("blocking, bypass") << true << true;
        QTest::newRow("blocking, no bypass") << true << false;
        QTest::newRow("no blocking, no bypass") << false << false;
    }

    // "Block LAN traffic" drives the hidden "Allow LAN", whose value survives saves.
    void firewall()
    {
        // Each row flips the blocking option once. For "blocking, bypass" the file ends with
        // blocking false and bypass still true, although the bypass box is disabled by then.
        QFETCH(bool, blocking);
        QFETCH(bool, lanBypass);
        store({ { "firewall-blocking", blocking }, { "lan-bypass", lanBypass } });
        Opened opened;
        QCheckBox *block = opened.box("firewallBlocking");
        QCheckBox *allow = opened.box("lanBypass");
        QVERIFY(allow->isHidden());
        QCOMPARE(block->isChecked(), blocking);
        QCOMPARE(allow->isChecked(), lanBypass);
        // The bypass matters only while blocking is on, so its box is enabled along with it. The
        // tick has to stay independent of that.
        QCOMPARE(allow->isEnabled(), blocking);
        block->click();
        QCOMPARE(allow->isEnabled(), !blocking);
        QCOMPARE(allow->isChecked(), lanBypass);
        opened.widget.onDialogSave();
        // The second save repeats the first with unchanged widgets, and the new Opened adds a
        // round through the file. The bypass value must survive both.
        opened.widget.onDialogSave();
        QCOMPARE(stored("firewall-blocking").toBool(), !blocking);
        QCOMPARE(stored("lan-bypass").toBool(), lanBypass);
        Opened again;
        again.widget.onDialogSave();
        QCOMPARE(stored("lan-bypass").toBool(), lanBypass);
    }

    // MTU choice, custom value and its range. An invalid custom value is
    // refused with a message and the stored choice stays.
    void mtu_data()
    {
        QTest::addColumn<QString>("before");
        // Empty means that the combo box is left alone.
        QTest::addColumn<QString>("choose");
        // Empty leaves the line alone when the row starts from a custom MTU; otherwise the line is
        // cleared.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("storedType");
        // Compared only when the stored type ends up as custom. In the other rows the number has
        // no effect.
        QTest::addColumn<int>("storedValue");
        QTest::addColumn<bool>("refused");
        QTest::newRow("stored custom loads") << "custom-mtu"
                                             << ""
                                             << ""
                                             << "1500" << true << "custom-mtu" << 1500 << false;
        // The presets show their own number in a disabled line: 1300 for Low, 48000 for High and 0
        // for Default.
        QTest::newRow("low") << "custom-mtu"
                             << "Low"
                             << ""
                             << "1300" << false << "low-mtu" << 1300 << false;
        QTest::newRow("high") << "custom-mtu"
                              << "High"
                              << ""
                              << "48000" << false << "high-mtu" << 48000 << false;
        QTest::newRow("default") << "custom-mtu"
                                 << "Default"
                                 << ""
                                 << "0" << false << "default-mtu-from-config" << 0 << false;
        QTest::newRow("custom 1400") << "custom-mtu"
                                     << "Custom"
                                     << "1400"
                                     << "1400" << true << "custom-mtu" << 1400 << false;
        // 100 is below the minimum of 1300. The rejected text stays in the line, in red, while the
        // file keeps 1500.
        QTest::newRow("custom 100 keeps the previous value")
            << "custom-mtu"
            << "Custom"
            << "100"
            << "100" << true << "custom-mtu" << 1500 << true;
        // One above the maximum of 48000, so this row pins the upper end of the range.
        QTest::newRow("custom 48001 keeps the previous value")
            << "custom-mtu"
            << "Custom"
            << "48001"
            << "48001" << true << "custom-mtu" << 1500 << true;
        // The type must not be switched to custom when its value is refused, or the file would
        // pair the custom type with a number the user never confirmed.
        QTest::newRow("custom 100 keeps the previous choice")
            << "low-mtu"
            << "Custom"
            << "100"
            << "100" << true << "low-mtu" << 0 << true;
        QTest::newRow("custom emptied keeps the previous choice")
            << "high-mtu"
            << "Custom"
            << ""
            << "" << true << "high-mtu" << 0 << true;
    }

    void mtu()
    {
        QFETCH(QString, before);
        QFETCH(QString, choose);
        QFETCH(QString, type);
        QFETCH(QString, shown);
        QFETCH(bool, editable);
        QFETCH(QString, storedType);
        QFETCH(int, storedValue);
        QFETCH(bool, refused);
        // The value 1500 is stored for every row, also next to a preset type. Rows that keep a
        // custom MTU expect this number back after a refusal.
        store({ { "mtu-type", before }, { "mtu-value", 1500 } });
        Opened opened;
        QComboBox *combo = opened.combo("mtuComboBox");
        QLineEdit *line = opened.line("mtuLineEdit");
        if (before == "custom-mtu") {
            QCOMPARE(combo->currentText(), QString("Custom"));
            QCOMPARE(line->text(), QString("1500"));
            QVERIFY(line->isEnabled());
        }
        if (!choose.isEmpty())
            combo->setCurrentText(choose);
        // Choosing Custom again when it is already selected must not wipe the number in the line.
        if (choose == "Custom" && before == "custom-mtu")
            QCOMPARE(line->text(), QString("1500"));
        // Rows that start from a preset always set the line, because an empty text is a case of
        // its own there: it clears the field and has to be refused.
        if (!type.isEmpty() || before != "custom-mtu")
            line->setText(type);
        QCOMPARE(line->text(), shown);
        QCOMPARE(line->isEnabled(), editable);
        QCOMPARE(line->styleSheet(), QString(refused ? "color : red" : "color : black"));
        {
            // The block keeps the polling timer alive for this one save only. For an accepted
            // value the text must still be empty afterwards, so an unexpected box would fail the
            // comparison.
            BoxAnswer answer;
            opened.widget.onDialogSave();
            QCOMPARE(answer.text,
                refused ? QString("The custom MTU was not saved. | "
                                  "The MTU must be a number from 1300 to 48000.")
                        : QString());
        }
        // After a refusal this is the type from before, whatever the combo box shows.
        QCOMPARE(stored("mtu-type").toString(), storedType);
        if (storedType == "custom-mtu")
            QCOMPARE(stored("mtu-value").toInt(), storedValue);
    }

    void tlsVersion_data()
    {
        QTest::addColumn<QString>("storedText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1.0") << "1.0"
                             << "1.0";
        QTest::newRow("1.2") << "1.2"
                             << "1.2";
        QTest::newRow("1.3") << "1.3"
                             << "1.3";
        // A version that is not on offer is treated like a missing one, and both end at 1.3.
        QTest::newRow("unknown") << "1.1"
                                 << "1.3";
        QTest::newRow("absent") << ""
                                << "1.3";
    }

    void tlsVersion()
    {
        QFETCH(QString, storedText);
        QFETCH(QString, shown);
        // An empty cell means that the key is not written at all, so the row tests a missing key
        // and not an empty value.
        if (!storedText.isEmpty())
            store({ { "tls-minimum-version", storedText } });
        Opened opened;
        QCOMPARE(opened.combo("tlsMinimumVersionComboBox")->currentText(), shown);
        QVERIFY(!opened.find<QLabel>("tlsMinimumVersionLabel")->toolTip().isEmpty());
        // The save makes the fallback permanent: a file that said 1.1 says 1.3 afterwards.
        opened.widget.onDialogSave();
        QCOMPARE(stored("tls-minimum-version").toString(), shown);
    }

    // Stunnel and the hidden driver choice are kept as stored, or chosen.
    void stunnelAndDriver_data()
    {
        QTest::addColumn<QString>("stunnel");
        QTest::addColumn<QString>("shownStunnel");
        QTest::addColumn<QString>("driver");
        QTest::newRow("defaults") << ""
                                  << "5.42"
                                  << "wintun";
        QTest::newRow("5.57, tap") << "5.57"
                                   << "5.57"
                                   << "tap0901";
        // 6.0 is not one of the two choices, so the box falls back to 5.42, and the first save
        // replaces the stored text with it.
        QTest::newRow("unknown stunnel") << "6.0"
                                         << "5.42"
                                         << "wintun";
    }

    void stunnelAndDriver()
    {
        QFETCH(QString, stunnel);
        QFETCH(QString, shownStunnel);
        QFETCH(QString, driver);
        if (!stunnel.isEmpty())
            store({ { "stunnel-version", stunnel } });
        // The driver box is hidden and the user cannot correct it, so a save has to write back
        // exactly what was loaded, for example tap0901.
        store({ { "windows-driver", driver } });
        Opened opened;
        QComboBox *stunnelBox = opened.combo("stunnelVersionComboBox");
        QCOMPARE(stunnelBox->count(), 2);
        QCOMPARE(stunnelBox->currentText(), shownStunnel);
        QVERIFY(opened.combo("windowsDriverOptionComboBox")->isHidden());
        QVERIFY(opened.find<QLabel>("windowsDriverOption")->isHidden());
        opened.widget.onDialogSave();
        QCOMPARE(stored("stunnel-version").toString(), shownStunnel);
        QCOMPARE(stored("windows-driver").toString(), driver);
        // Picks whichever of the two versions is not shown, so the second save proves that a
        // choice is written and not just the loaded value.
        stunnelBox->setCurrentText(shownStunnel == "5.42" ? "5.57" : "5.42");
        opened.widget.onDialogSave();
        QCOMPARE(stored("stunnel-version").toString(), stunnelBox->currentText());
    }

    void stealthServers_data()
    {
        QTest::addColumn<int>("locations");
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("savedId");
        // With no servers there is nothing to select, and the save drops the stored id instead of
        // keeping one that matches no item.
        QTest::newRow("none") << 0 << "DE-Berlin" << false << ""
                              << "";
        // A single server leaves nothing to choose, so the box is disabled, but its id is still
        // saved.
        QTest::newRow("one") << 1 << "" << false << "Germany - Berlin"
                             << "DE-Berlin";
        QTest::newRow("two, second stored")
            << 2 << "NL-Amsterdam" << true << "Netherlands - Amsterdam"
            << "NL-Amsterdam";
        QTest::newRow("two, unknown stored falls back to the first")
            << 2 << "FR-Paris" << true << "Germany - Berlin"
            << "DE-Berlin";
        // Ids are compared exactly. nl-amsterdam does not match NL-Amsterdam, so the first item is
        // selected and saved.
        QTest::newRow("two, other letter case falls back to the first")
            << 2 << "nl-amsterdam" << true << "Germany - Berlin"
            << "DE-Berlin";
    }

    void stealthServers()
    {
        QFETCH(int, locations);
        QFETCH(QString, storedId);
        QFETCH(bool, enabled);
        QFETCH(QString, shown);
        QFETCH(QString, savedId);
        // The id joins country code and city with a hyphen, while the box shows the country's
        // name: DE and Berlin give the id DE-Berlin and the text "Germany - Berlin".
        const QList<StealthServerLocation> all { { "DE", "Berlin" }, { "NL", "Amsterdam" } };
        // The global list has to be filled before Opened is built, as the box is checked right
        // after loading. init() empties it again for the next row.
        globalStealthServerLocations() = all.mid(0, locations);
        store({ { "proxy-stealth-proxy-id", storedId } });
        Opened opened;
        QComboBox *servers = opened.combo("stealthProxyServer");
        QCOMPARE(servers->count(), locations);
        // Its container follows the stealth radio button.
        QCOMPARE(servers->isEnabledTo(servers->parentWidget()), enabled);
        QCOMPARE(servers->currentText(), shown);
        if (locations > 0)
            QVERIFY(!servers->itemIcon(0).isNull());
        // Selecting the stealth proxy makes the save write that proxy type along with the server
        // id, which is checked for the empty list too.
        opened.find<QRadioButton>("proxySettingsStealth")->setChecked(true);
        opened.widget.onDialogSave();
        QCOMPARE(stored("proxy-settings").toString(), QString("STEALTH"));
        QCOMPARE(stored("proxy-stealth-proxy-id").toString(), savedId);
    }

    void selectItemByData_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("selected");
        // With equal data in items 1 and 2, the first of them wins.
        QTest::newRow("match") << QStringList { "a", "b", "b" } << QVariant("b") << 1;
        QTest::newRow("no match: first") << QStringList { "a", "b" } << QVariant("c") << 0;
        QTest::newRow("case differs: first") << QStringList { "a", "B" } << QVariant("b") << 0;
        // The fallback to the first item must not apply to an empty box, whose index stays at -1.
        QTest::newRow("empty box stays empty") << QStringList() << QVariant("a") << -1;
    }

    void selectItemByData()
    {
        QFETCH(QStringList, items);
        QFETCH(QVariant, value);
        QFETCH(int, selected);
        QComboBox box;
        for (const QString &item : items)
            box.addItem("text " + item, item);
        // Starts at the last item, because a filled box selects index 0 by itself and the fallback
        // to the first item would then pass without any work. For an empty box this gives -1.
        box.setCurrentIndex(box.count() - 1);
        VpnSettingsSection::selectItemByData(&box, value);
        QCOMPARE(box.currentIndex(), selected);
    }

    void wireGuardMtu_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("red");
        QTest::addColumn<int>("saved");
        QTest::newRow("unchanged") << "1380" << false << 1380;
        // 0 and 65535 are the two ends of the accepted range. 65536 and an empty text lie outside
        // it and leave the stored 1380 alone.
        QTest::newRow("zero") << "0" << false << 0;
        QTest::newRow("top") << "65535" << false << 65535;
        QTest::newRow("cleared keeps the stored value") << "" << true << 1380;
        QTest::newRow("above the range") << "65536" << true << 1380;
    }

    void wireGuardMtu()
    {
        QFETCH(QString, typed);
        QFETCH(bool, red);
        QFETCH(int, saved);
        store({ { "wireGuardMTUSize", 1380 } });
        Opened opened;
        QLineEdit *line = opened.line("wireGuardMtuLineEdit");
        QCOMPARE(line->text(), QString("1380"));
        QVERIFY(!opened.widget.findChild<QWidget *>("wireGuardGroupBox")->isHidden());
        // setText passes the validator by, as a paste of any text can.
        line->setText(typed);
        // No BoxAnswer runs here, so a refused value is expected to show only as red text and not
        // to open a box that waits for Ok.
        opened.widget.onDialogSave();
        QCOMPARE(line->styleSheet(), QString(red ? "color : red" : "color : black"));
        QCOMPARE(stored("wireGuardMTUSize").toInt(), saved);
    }

    // The backend is told on every save, even when no value changed, and only once each time
    // although several sections are saved together.
    void everySaveTellsTheBackendOnce()
    {
        Opened opened;
        opened.widget.onDialogSave();
        QCOMPARE(texts(opened.backend.calls).count("tapTunChanged"), 1);
        opened.widget.onDialogSave();
        QCOMPARE(texts(opened.backend.calls).count("tapTunChanged"), 2);
    }

    // The warning follows the rule Save applies (the settings store's).
    void proxyAddressWarning_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("warning");
        QTest::newRow("IPv4") << "192.0.2.8" << false;
        QTest::newRow("IPv6") << "2001:db8::8" << false;
        QTest::newRow("host name") << "proxy.example.com" << false;
        // An empty address is no reason for a warning, unlike the blanks, the scope id and the
        // underscore in the rows below.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("option smuggled") << "192.0.2.8 --up /tmp/x" << true;
        QTest::newRow("leading blank") << " 192.0.2.8" << true;
        QTest::newRow("scope id") << "fe80::1%eth0" << true;
        QTest::newRow("underscore") << "bad_host" << true;
    }

    void proxyAddressWarning()
    {
        QFETCH(QString, address);
        QFETCH(bool, warning);
        Opened opened;
        QLabel *check = opened.find<QLabel>("proxyAddressCheck");
        QVERIFY(check->isHidden());
        // Setting the text alone must bring the warning up or leave it hidden; no save is
        // involved.
        opened.line("proxyAddress")->setText(address);
        QCOMPARE(!check->isHidden(), warning);
    }

    void proxyPortColour_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("red");
        QTest::newRow("1") << "1" << false;
        QTest::newRow("65535") << "65535" << false;
        QTest::newRow("0") << "0" << true;
        QTest::newRow("65536") << "65536" << true;
        QTest::newRow("empty") << "" << true;
        // The number would be in range, but the text is judged as written, and a leading zero is
        // rejected.
        QTest::newRow("leading zero") << "080" << true;
    }

    void proxyPortColour()
    {
        QFETCH(QString, port);
        QFETCH(bool, red);
        Opened opened;
        QLineEdit *line = opened.line("proxyPort");
        // A line edit reports a change only when its text differs from before. Without this first
        // value the "empty" row would set an empty line to empty, and the colour would not be
        // worked out again.
        line->setText("8");
        line->setText(port);
        QCOMPARE(line->styleSheet(), QString(red ? "color : red" : "color : black"));
    }

    // A refused custom proxy keeps the stored proxy and says why; the rest is saved.
    void customProxySave_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        // Empty when the proxy has to be accepted; otherwise a part of the message that tells
        // which field was refused.
        QTest::addColumn<QString>("why");
        QTest::newRow("host name and port") << "proxy.example.com"
                                            << "3128"
                                            << "";
        // A custom proxy may be saved without a port, although an emptied port field turns red.
        QTest::newRow("IPv6, empty port") << "2001:db8::8"
                                          << ""
                                          << "";
        QTest::newRow("option in the address") << "192.0.2.8 --up /tmp/x"
                                               << "3128"
                                               << "IPv4 or IPv6 address or a host name";
        QTest::newRow("port out of range") << "192.0.2.8"
                                           << "70000"
                                           << "1 to 65535";
        // The trailing blank is not trimmed away: the port is refused as typed.
        QTest::newRow("port with a blank") << "192.0.2.8"
                                           << "80 "
                                           << "1 to 65535";
    }

    void customProxySave()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, why);
        // A complete earlier proxy whose four values differ from those of a custom Socks5 entry,
        // so a save that wrote only some of the fields would be noticed.
        store({ { "proxy-settings", "DIRECT" }, { "proxy-custom-address", "198.51.100.3" },
            { "proxy-custom-port", "8080" }, { "proxy-custom-protocol", "HTTP" } });
        Opened opened;
        opened.find<QRadioButton>("proxySettingsCustom")->setChecked(true);
        opened.combo("proxyProtocol")->setCurrentText("Socks5");
        opened.line("proxyAddress")->setText(address);
        opened.line("proxyPort")->setText(port);
        // An unrelated setting, changed from the 1.3 shown when nothing is stored. It shows that a
        // refused proxy does not hold up the rest of the save.
        opened.combo("tlsMinimumVersionComboBox")->setCurrentText("1.0");
        {
            BoxAnswer answer;
            opened.widget.onDialogSave();
            if (why.isEmpty()) {
                QCOMPARE(answer.text, QString());
            } else {
                // The opening of the message is the same for each refusal; the field at fault is
                // told apart by the fragment from the table.
                QVERIFY2(answer.text.startsWith("The custom proxy server was not saved."),
                    qPrintable(answer.text));
                QVERIFY2(answer.text.contains(why), qPrintable(answer.text));
            }
        }
        QCOMPARE(stored("tls-minimum-version").toString(), QString("1.0"));
        if (why.isEmpty()) {
            QCOMPARE(stored("proxy-settings").toString(), QString("CUSTOM"));
            QCOMPARE(stored("proxy-custom-protocol").toString(), QString("SOCKS5"));
            QCOMPARE(stored("proxy-custom-address").toString(), address);
            QCOMPARE(stored("proxy-custom-port").toString(), port);
        } else {
            QCOMPARE(stored("proxy-settings").toString(), QString("DIRECT"));
            QCOMPARE(stored("proxy-custom-protocol").toString(), QString("HTTP"));
            QCOMPARE(stored("proxy-custom-address").toString(), QString("198.51.100.3"));
            QCOMPARE(stored("proxy-custom-port").toString(), QString("8080"));
        }
        // Loads the file into a second widget, which shows that the stored SOCKS5 is matched to
        // the item "Socks5", and that after a refusal the old HTTP comes back.
        Opened again;
        QCOMPARE(again.combo("proxyProtocol")->currentText(),
            QString(why.isEmpty() ? "Socks5" : "HTTP"));
    }
};

KELVORAN_TEST_MAIN(TestNetworkSections)
#include "tst_networksections.moc"
