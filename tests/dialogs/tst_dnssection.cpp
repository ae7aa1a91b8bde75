/*
 * Puts the settings widget on a settings file that is emptied before each test, and checks the DNS
 * section from both sides: what its controls show for stored values, and what Save writes back.
 * Tests write raw keys first and build a Page afterwards, because the Page loads the file in its
 * constructor. Raw values are compared as strings, without the settings classes in between.
 * Dialogs the section opens are answered by callbacks registered before the click, and a recording
 * backend tells what was sent.
 */
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"
#include "WhenModalShown.h"

#include "dialogs/DnsListDialog.h"
#include "dialogs/DnsListEntryDialog.h"
#include "dialogs/SettingsWidget.h"
#include "dialogs/SystemNameServerSettingDialog.h"
#include "gui/KelvoranMessageBox.h"
#include "protection/DnsJson.h"
#include "settings/BackendSettings.h"
#include "settings/DnsPreferenceAction.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <functional>

using kelvoran::test::LogCapture;
using kelvoran::test::RecordingBackend;
using kelvoran::test::texts;

using kelvoran::test::whenModalShown;

namespace {

using RawValues = QMap<QString, QString>;

// Asks the settings class for its path, so the raw helpers work on the same file as the widget
// under test.
QString settingsPath()
{
    return BackendSettings().fileName();
}

// Reads just the named keys, so other keys in the file do not disturb a comparison. A key that is
// absent reads as an empty string, the same as one stored empty.
RawValues readRaw(const QStringList &keys)
{
    QSettings ini(settingsPath(), QSettings::IniFormat);
    RawValues values;
    for (const QString &key : keys)
        values.insert(key, ini.value(key).toString());
    return values;
}

// The QSettings object writes its pending changes when it goes out of scope, so the values are in
// the file once this returns.
void writeRaw(const RawValues &values)
{
    QSettings ini(settingsPath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ini.setValue(it.key(), it.value());
}

// A stored action as the settings file holds it.
RawValues storedAction(const QString &moment, const QString &preference,
    const QString &name = QString(), const QString &dns1 = QString(),
    const QString &dns2 = QString(), const QString &editable = "true")
{
    // Gives five keys in one group: moment "onstart" leads to
    // "dns/dns-action-onstart/dnspreference" and four keys for the entry. The editable flag is
    // text here, "true" unless given; the tests pass "false" for built-in and provider entries.
    const QString group = "dns/dns-action-" + moment + "/";
    return { { group + "dnspreference", preference }, { group + "dnslistentry-name", name },
        { group + "dnslistentry-dns1", dns1 }, { group + "dnslistentry-dns2", dns2 },
        { group + "dnslistentry-iseditable", editable } };
}

// Static entries as the settings file holds them.
RawValues storedList(const QList<QStringList> &entries)
{
    RawValues values { { "dns/custom-dns/size", QString::number(entries.size()) } };
    for (int index = 0; index < entries.size(); ++index) {
        // Stored entries count from 1 while the list counts from 0, so the first one is at
        // "dns/custom-dns/1/name". The size key has to match the number of entries.
        const QString prefix = QString("dns/custom-dns/%1/").arg(index + 1);
        values.insert(prefix + "name", entries[index].value(0));
        values.insert(prefix + "dns1", entries[index].value(1));
        // value() gives an empty string for a missing position, so an entry may leave out its
        // second address.
        values.insert(prefix + "dns2", entries[index].value(2));
    }
    return values;
}

// Takes the first map by value and changes the copy. For a key in both maps the value from the
// second wins, which lets a test lay new values over the stored ones.
RawValues merged(RawValues values, const RawValues &more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

// One static entry that many tests store, so that "Home" is offered as a choice in the combos.
const RawValues homeList = storedList({ { "Home", "198.51.100.53", "198.51.100.54" } });

QStringList itemTexts(const QComboBox *combo)
{
    QStringList items;
    for (int index = 0; index < combo->count(); ++index)
        items << combo->itemText(index);
    return items;
}

// Compares by the action an item carries, not by its text, since a static entry may have the same
// text as a fixed choice. An item without such data gives a default-constructed action.
DnsPreferenceAction currentAction(const QComboBox *combo)
{
    return combo->currentData().value<DnsPreferenceAction>();
}

void press(QWidget *dialog, const char *button)
{
    QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
}

// Adds an entry through the list dialog (Ok in the entry dialog), then ends
// the list dialog with the given button.
std::shared_ptr<const kelvoran::test::ModalRun> addEntryWhenListShown(
    const QString &name, const QString &dns1Keys, const QString &listButton)
{
    return whenModalShown<DnsListDialog>([=](DnsListDialog *list) {
        // The callback for the inner dialog is registered from within the outer one and before Add
        // is pressed, because that press runs the entry dialog. The list dialog's own button comes
        // last, once the entry dialog is known to have closed.
        const auto modal = whenModalShown<DnsListEntryDialog>([=](DnsListEntryDialog *entry) {
            QTest::keyClicks(entry->findChild<QLineEdit *>("nameNS"), name);
            QTest::keyClicks(entry->findChild<QLineEdit *>("dns1Address"), dns1Keys);
            press(entry, "okButton");
        });
        press(list, "customDNSListAdd");
        KELVORAN_VERIFY_CLOSED(modal);
        // The button name is held as a QString because the callback keeps its own copy until the
        // dialog shows; the converted text lives just for this call.
        press(list, qPrintable(listButton));
    });
}

// The settings widget on the test's settings file, loaded.
struct Page {
    Page()
    {
        // The system layer and the backend are handed over before load(). A test has to write its
        // settings before it makes a Page, since loading happens here.
        widget.setOsAbstraction(&os);
        widget.setVpnBackend(&backend);
        widget.load();
    }

    template<typename Widget> Widget *find(const QString &name) const
    {
        // Gives null when no child has both this name and this type. shownState() and
        // changeControl() use that to tell combos from buttons.
        return widget.findChild<Widget *>(name);
    }
    QComboBox *combo(const QString &name) const { return find<QComboBox>(name); }
    void click(const QString &name) const
    {
        // Looks for the common base class, so one helper serves push buttons, radio buttons and
        // check boxes.
        QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
    }

    // Declared ahead of the widget, which got their addresses, so that the widget is destroyed
    // first.
    NullOsAbstraction os;
    RecordingBackend backend;
    SettingsWidget widget;
};

// What a person reads off the control: checked or not, or the combo's text.
QString shownState(const Page &page, const QString &control)
{
    // A null combo means the control is a button, and then its checked state is what gets
    // compared.
    if (auto *combo = page.combo(control))
        return combo->currentText();
    return page.find<QAbstractButton>(control)->isChecked() ? "checked" : "unchecked";
}

// Sets the control as a person would: a combo's item by text, a button
// clicked.
void changeControl(const Page &page, const QString &control, const QString &to)
{
    // For a button the text may be empty, which clicks the control itself and so toggles a check
    // box. A radio button cannot be switched off by its own click, so there the text names the
    // other radio to press.
    if (auto *combo = page.combo(control))
        combo->setCurrentIndex(combo->findText(to));
    else
        page.click(to.isEmpty() ? control : to);
}

} // namespace

// The DNS section inside the settings widget, on a private settings file:
// the combos' items, every control's round trip through the raw INI file,
// choices kept by value, the ad-blocking switch, the static list, the cache
// and the system name-server dialog.
class TestDnsSection : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Leaves each test and each data row an empty settings file, so a control no test has
        // stored shows its default. The cached DNS file lies outside the settings and is removed
        // separately.
        QSettings ini(settingsPath(), QSettings::IniFormat);
        ini.clear();
        ini.sync();
        DnsJson::removeLocalFile();
    }

    void comboItems()
    {
        writeRaw(homeList);
        Page page;
        const QStringList entries { "Level3", "Google", "OpenDNS", "Cloudflare", "Quad9",
            "China DNS", "Home" };
        // Before a connection exists only None and the list are offered; the choices that come
        // from the provider appear in the combo for the connected state alone.
        QCOMPARE(itemTexts(page.combo("onStartDnsComboBox")), QStringList("None") + entries);
        QCOMPARE(itemTexts(page.combo("beforeConnectDnsComboBox")), QStringList("None") + entries);
        QCOMPARE(itemTexts(page.combo("afterConnectDnsComboBox")),
            (QStringList { "Pushed DNS", "VPN DNS", "Ad Blocking DNS" }) + entries);
        QCOMPARE(itemTexts(page.combo("recoverDNSStackOnStart")),
            (QStringList { "Auto recover", "No (forget information)" }));
        QCOMPARE(itemTexts(page.combo("dnsManagerComboBox")),
            (QStringList { "/etc/resolv.conf", "systemd-resolved" }));
        // Each static item carries its entry.
        const QComboBox *after = page.combo("afterConnectDnsComboBox");
        QCOMPARE(after->itemData(1).value<DnsPreferenceAction>(), DnsPreferenceAction::vpnDns());
        // Index 9 follows from the order: three fixed choices at 0 to 2, six built-ins at 3 to 8,
        // then the first static entry.
        QCOMPARE(after->itemData(9).value<DnsPreferenceAction>(),
            DnsPreferenceAction::fromCustomEntry(DnsListEntry(
                "Home", QHostAddress("198.51.100.53"), QHostAddress("198.51.100.54"), true)));
        // Defaults of an empty file.
        QCOMPARE(page.combo("onStartDnsComboBox")->currentText(), QString("None"));
        QCOMPARE(after->currentText(), QString("Pushed DNS"));
        QVERIFY(page.find<QRadioButton>("useCustomDns")->isChecked());
    }

    // Stored value shown, written back unchanged by Save, and a changed
    // control's new value written, in the right group.
    void controlRoundTrip_data()
    {
        // Each row goes through two saves: "stored" must show as "shown" and survive a save
        // untouched, then changing the control to "changeTo" must give "written". An empty
        // "changeTo" means the control is clicked itself.
        QTest::addColumn<QString>("control");
        QTest::addColumn<RawValues>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("changeTo");
        QTest::addColumn<RawValues>("written");

        QTest::newRow("block outside DNS")
            << "blockOutsideDns" << RawValues { { "preferences/block-outside-dns", "false" } }
            << "unchecked"
            << "" << RawValues { { "preferences/block-outside-dns", "true" } };
        QTest::newRow("refresh the cache")
            << "refreshDNSCache" << RawValues { { "preferences/refresh-local-dns-cache", "false" } }
            << "unchecked"
            << "" << RawValues { { "preferences/refresh-local-dns-cache", "true" } };
        QTest::newRow("look up the host name")
            << "lookupHostnameBeforeConnecting"
            << RawValues { { "preferences/lookup-hostname-before-connecting", "true" } }
            << "checked"
            << "" << RawValues { { "preferences/lookup-hostname-before-connecting", "false" } };
        // The two radios share one stored flag, so this row and the next start from opposite
        // values and press the other radio.
        QTest::newRow("ad blocking")
            << "useAdBlockDns" << RawValues { { "dns/ad-blocking-dns-preferred", "true" } }
            << "checked"
            << "useCustomDns" << RawValues { { "dns/ad-blocking-dns-preferred", "false" } };
        QTest::newRow("static DNS")
            << "useCustomDns" << RawValues { { "dns/ad-blocking-dns-preferred", "false" } }
            << "checked"
            << "useAdBlockDns" << RawValues { { "dns/ad-blocking-dns-preferred", "true" } };
        QTest::newRow("recovery") << "recoverDNSStackOnStart"
                                  << RawValues { { "dns/recover-dns-stack-on-connect", "forget" } }
                                  << "No (forget information)"
                                  << "Auto recover"
                                  << RawValues { { "dns/recover-dns-stack-on-connect",
                                         "autoRecover" } };
        QTest::newRow("manager")
            << "dnsManagerComboBox"
            << RawValues { { "preferences/dns-manager-preference", "linux_system_d" } }
            << "systemd-resolved"
            << "/etc/resolv.conf"
            << RawValues { { "preferences/dns-manager-preference", "linux_resolv_conf" } };
        // Choosing None has to clear the old entry as well: name and addresses become empty and
        // the editable flag goes from "false" back to "true".
        QTest::newRow("on start, a built-in")
            << "onStartDnsComboBox"
            << storedAction(
                   "onstart", "DNS_PREFERENCE_CUSTOM", "Google", "8.8.8.8", "8.8.4.4", "false")
            << "Google"
            << "None" << storedAction("onstart", "DNS_PREFERENCE_NONE", "", "", "", "true");
        // The reverse case for the flag, from an editable static entry to a built-in with a single
        // address, whose second address is stored empty.
        QTest::newRow("before connecting, a static entry")
            << "beforeConnectDnsComboBox"
            << storedAction("beforeconnect", "DNS_PREFERENCE_CUSTOM", "Home", "198.51.100.53",
                   "198.51.100.54")
            << "Home"
            << "Quad9"
            << storedAction(
                   "beforeconnect", "DNS_PREFERENCE_CUSTOM", "Quad9", "9.9.9.9", "", "false");
        QTest::newRow("when connected, VPN DNS")
            << "afterConnectDnsComboBox"
            << storedAction(
                   "afterconnect", "DNS_PREFERENCE_VPN", "VPN DNS", "10.9.0.1", "10.8.0.1", "false")
            << "VPN DNS"
            << "Home"
            << storedAction("afterconnect", "DNS_PREFERENCE_CUSTOM", "Home", "198.51.100.53",
                   "198.51.100.54");
        QTest::newRow("when connected, ad blocking")
            << "afterConnectDnsComboBox"
            << storedAction("afterconnect", "DNS_PREFERENCE_AD_BLOCKING", "Ad Blocking DNS",
                   "10.26.0.1", "10.26.0.1", "false")
            << "Ad Blocking DNS"
            << "Pushed DNS" << storedAction("afterconnect", "DNS_PREFERENCE_PUSHED");
    }

    void controlRoundTrip()
    {
        QFETCH(QString, control);
        QFETCH(RawValues, stored);
        QFETCH(QString, shown);
        QFETCH(QString, changeTo);
        QFETCH(RawValues, written);
        // The static list is stored with every row, so rows can choose "Home" and the comparisons
        // also show that saving one control leaves the list alone.
        writeRaw(merged(homeList, stored));
        const QStringList keys = merged(homeList, stored).keys();
        {
            // The inner scope destroys this page before the file is read and before the next page
            // loads it.
            Page page;
            QCOMPARE(shownState(page, control), shown);
            page.widget.onDialogSave();
        }
        QCOMPARE(readRaw(keys), merged(homeList, stored));
        {
            Page page;
            changeControl(page, control, changeTo);
            page.widget.onDialogSave();
        }
        // Compared with "written" laid over the list, so the changed control's keys must be new
        // while the list's keys stay as they were.
        QCOMPARE(readRaw(merged(homeList, written).keys()), merged(homeList, written));
    }

    // Stored custom choices come back as saved, also where a static entry
    // (from an older file) bears a fixed choice's name; editing the list or
    // cancelling it keeps them, and Save writes them unchanged.
    void customChoicesSurviveByValue_data()
    {
        QTest::addColumn<QString>("listButton");
        QTest::newRow("list edited") << "okButton";
        QTest::newRow("list edit cancelled") << "cancelButton";
    }

    void customChoicesSurviveByValue()
    {
        QFETCH(QString, listButton);
        // Two static entries carry the names of fixed choices. Looking up a stored choice by text
        // would find the fixed item first and lose the entry's addresses.
        const RawValues list = storedList(
            { { "None", "192.0.2.10", "" }, { "Pushed DNS", "192.0.2.20", "192.0.2.21" },
                { "Home", "198.51.100.53", "198.51.100.54" } });
        // The second combo holds the real None while the first holds the entry named "None", so
        // mixing up the two shows in either direction.
        const RawValues actions
            = merged(merged(storedAction("onstart", "DNS_PREFERENCE_CUSTOM", "None", "192.0.2.10"),
                         storedAction("beforeconnect", "DNS_PREFERENCE_NONE", "", "", "", "true")),
                storedAction("afterconnect", "DNS_PREFERENCE_CUSTOM", "Pushed DNS", "192.0.2.20",
                    "192.0.2.21"));
        writeRaw(merged(list, actions));
        Page page;
        const DnsPreferenceAction noneNamed = DnsPreferenceAction::fromCustomEntry(
            DnsListEntry("None", QHostAddress("192.0.2.10"), QHostAddress(), true));
        const DnsPreferenceAction pushedNamed = DnsPreferenceAction::fromCustomEntry(DnsListEntry(
            "Pushed DNS", QHostAddress("192.0.2.20"), QHostAddress("192.0.2.21"), true));
        QCOMPARE(currentAction(page.combo("onStartDnsComboBox")), noneNamed);
        QCOMPARE(
            currentAction(page.combo("beforeConnectDnsComboBox")), DnsPreferenceAction::none());
        QCOMPARE(currentAction(page.combo("afterConnectDnsComboBox")), pushedNamed);

        // The callback adds "Cabin" in both rows; only the button that ends the list dialog
        // differs. With Cancel the entry must be dropped even though the entry dialog was
        // accepted.
        const auto modal = addEntryWhenListShown("Cabin", "1920.2.1", listButton);
        page.click("dnsListWidget");
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(currentAction(page.combo("onStartDnsComboBox")), noneNamed);
        QCOMPARE(
            currentAction(page.combo("beforeConnectDnsComboBox")), DnsPreferenceAction::none());
        QCOMPARE(currentAction(page.combo("afterConnectDnsComboBox")), pushedNamed);
        // The row's button decides all later expectations: whether "Cabin" is offered in the combo
        // and whether it is saved.
        const bool added = listButton == "okButton";
        QCOMPARE(page.combo("afterConnectDnsComboBox")->findText("Cabin") >= 0, added);
        page.widget.onDialogSave();
        QCOMPARE(readRaw(actions.keys()), actions);
        // Ok appends the new entry to the stored list; Cancel leaves it.
        const RawValues savedList = added
            ? merged(list,
                storedList({ { "None", "192.0.2.10", "" },
                    { "Pushed DNS", "192.0.2.20", "192.0.2.21" },
                    { "Home", "198.51.100.53", "198.51.100.54" }, { "Cabin", "192.0.2.1", "" } }))
            : list;
        QCOMPARE(readRaw(savedList.keys()), savedList);
    }

    // The list dialog gets the section's list, the provider's two entries
    // and the combos' current choices, saved or not.
    void listDialogGetsTheChoicesOnScreen()
    {
        writeRaw(homeList);
        Page page;
        QComboBox *before = page.combo("beforeConnectDnsComboBox");
        // Chosen on screen without saving, so a dialog that took its locked entries from the
        // settings file would still let Home be edited.
        before->setCurrentIndex(before->findText("Home"));
        QStringList shown;
        // Starts true, so the final check fails if the callback never ran.
        bool homeChangeable = true;
        const auto modal = whenModalShown<DnsListDialog>([&](DnsListDialog *dialog) {
            auto *list = dialog->findChild<QListWidget *>("customDnsList");
            for (int row = 0; row < list->count(); ++row)
                shown << list->item(row)->text().section(" : ", 0, 0);
            list->findItems("Home : ", Qt::MatchStartsWith).first()->setSelected(true);
            homeChangeable = dialog->findChild<QPushButton *>("customDNSListEdit")->isEnabled();
            press(dialog, "cancelButton");
        });
        page.click("dnsListWidget");
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(shown,
            (QStringList { "Ad Blocking DNS", "China DNS", "Cloudflare", "Google", "Home", "Level3",
                "OpenDNS", "Quad9", "VPN DNS" }));
        QVERIFY(!homeChangeable);
        QCOMPARE(before->currentText(), QString("Home"));
    }

    // Both early rows stay on screen with the default None choices, also
    // after a second load.
    void earlyRowsStayShown()
    {
        Page page;
        // The constructor has already loaded once, so this is the second load.
        page.widget.load();
        page.widget.show();
        // isHidden() reports rows hidden on purpose, so the check holds even where a parent is not
        // on screen.
        for (const char *name : { "onStartDnsComboBox", "beforeConnectDnsComboBox",
                 "onStartDnsLabel", "beforeConnectDnsLabel" })
            QVERIFY2(!page.find<QWidget>(name)->isHidden(), name);
        page.widget.onDialogSave();
        QCOMPARE(readRaw({ "dns/dns-action-onstart/dnspreference",
                     "dns/dns-action-beforeconnect/dnspreference" }),
            (RawValues { { "dns/dns-action-onstart/dnspreference", "DNS_PREFERENCE_NONE" },
                { "dns/dns-action-beforeconnect/dnspreference", "DNS_PREFERENCE_NONE" } }));
    }

    // Ad blocking disables the three action combos and greys their labels;
    // the radios are exclusive and the actions are saved all the same.
    void adBlockingDisablesActions()
    {
        writeRaw(merged(homeList,
            merged(RawValues { { "dns/ad-blocking-dns-preferred", "true" } },
                storedAction("afterconnect", "DNS_PREFERENCE_CUSTOM", "Home", "198.51.100.53",
                    "198.51.100.54"))));
        Page page;
        const QStringList combos { "onStartDnsComboBox", "beforeConnectDnsComboBox",
            "afterConnectDnsComboBox" };
        const QStringList labels { "onStartDnsLabel", "beforeConnectDnsLabel",
            "afterConnectDnsLabel" };
        // A failing comparison returns from the lambda alone. The test is then marked as failed
        // but still runs its remaining steps.
        const auto check = [&](bool enabled) {
            for (const QString &name : combos)
                QCOMPARE(page.combo(name)->isEnabled(), enabled);
            for (const QString &name : labels)
                QCOMPARE(page.find<QLabel>(name)->styleSheet(),
                    enabled ? QString("QLabel { color : white; }")
                            : QString("QLabel { color : grey; }"));
        };
        check(false);
        // Switches the radios there and back, so the combos are seen disabled after loading,
        // enabled, and disabled again by a click.
        page.click("useCustomDns");
        QVERIFY(!page.find<QRadioButton>("useAdBlockDns")->isChecked());
        check(true);
        page.click("useAdBlockDns");
        QVERIFY(!page.find<QRadioButton>("useCustomDns")->isChecked());
        check(false);
        page.widget.onDialogSave();
        // The combo was disabled when Save ran, yet Home must still be stored for the connected
        // state, ready for a return to static DNS.
        QCOMPARE(
            readRaw({ "dns/ad-blocking-dns-preferred", "dns/dns-action-afterconnect/dnspreference",
                "dns/dns-action-afterconnect/dnslistentry-name" }),
            (RawValues { { "dns/ad-blocking-dns-preferred", "true" },
                { "dns/dns-action-afterconnect/dnspreference", "DNS_PREFERENCE_CUSTOM" },
                { "dns/dns-action-afterconnect/dnslistentry-name", "Home" } }));
    }

    // "Clean Cache" removes the file without a word and disables itself,
    // also when there was nothing to remove.
    void cleanCache_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("cache file") << true;
        QTest::newRow("no cache file") << false;
    }

    void cleanCache()
    {
        QFETCH(bool, cached);
        // init() removed any earlier file, so the row without a cache really starts with none; the
        // comparison below confirms it either way.
        if (cached)
            DnsJson::saveLocal(QJsonObject { { "resolve", QJsonObject() } });
        QCOMPARE(DnsJson::localFileExists(), cached);
        Page page;
        auto *button = page.find<QPushButton>("cleanDNSCache");
        QCOMPARE(button->isEnabled(), cached);
        // Without a cache file the button starts disabled and would ignore the click. Enabling it
        // by hand lets that row run the removal with nothing to remove.
        button->setEnabled(true);
        bool boxShown = false;
        QTimer watch;
        // Watches for a message box during and after the click and ends it, so that an unexpected
        // one fails the test instead of blocking it.
        connect(&watch, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                boxShown = true;
                kelvoran::test::endModal(modal);
            }
        });
        watch.start(kelvoran::test::scaled(10));
        page.click("cleanDNSCache");
        QTest::qWait(kelvoran::test::scaled(100));
        QVERIFY(!boxShown);
        QVERIFY(!DnsJson::localFileExists());
        QVERIFY(!button->isEnabled());
    }

    // "Set System DNS..." offers the built-ins and static entries only; Ok
    // sends the choice, Cancel nothing; the log tells which.
    void setSystemDns_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("Ok") << "okButton" << QStringList { "setSystemNameServers:Home" }
                            << "System NameServer are changed";
        QTest::newRow("Cancel") << "cancelButton" << QStringList()
                                << "System NameServer changing: operation aborted";
    }

    void setSystemDns()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, sent);
        QFETCH(QString, logLine);
        writeRaw(homeList);
        Page page;
        QStringList offered;
        // Home is chosen in both rows, so in the Cancel row an empty list of calls shows that the
        // button, not the choice, decides whether anything is sent.
        const auto modal = whenModalShown<SystemNameServerSettingDialog>(
            [&](SystemNameServerSettingDialog *dialog) {
                auto *combo = dialog->findChild<QComboBox *>("nameServerComboBox");
                offered = itemTexts(combo);
                combo->setCurrentIndex(combo->findText("Home"));
                press(dialog, qPrintable(button));
            });
        // Starts capturing after the page has loaded, so only messages from the click onward are
        // searched.
        LogCapture log;
        page.click("setSystemDNSButton");
        KELVORAN_VERIFY_CLOSED(modal);
        // None, Pushed DNS and the provider's two entries must be absent here.
        QCOMPARE(offered,
            (QStringList {
                "Level3", "Google", "OpenDNS", "Cloudflare", "Quad9", "China DNS", "Home" }));
        QCOMPARE(texts(page.backend.calls), sent);
        QVERIFY2(log.lines(QtDebugMsg).contains(logLine), qPrintable(log.text()));
        // No setting changes.
        QCOMPARE(readRaw({ "dns/custom-dns/size" }).value("dns/custom-dns/size"), QString("1"));
    }
};

KELVORAN_TEST_MAIN(TestDnsSection)
#include "tst_dnssection.moc"
