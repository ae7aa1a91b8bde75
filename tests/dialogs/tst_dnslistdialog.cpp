/*
 * Builds the static DNS list dialog from fixed entries and drives it through its child widgets. An
 * entry dialog opened on the way is answered by a callback that has to be registered before the
 * click that opens it. Expected lists come from the same helpers that feed the dialog, so a test
 * applies one known change to that list and compares it with entries(). Each test makes its own
 * dialogs, so no dialog state passes between tests; the stored theme does pass, and init() resets
 * it.
 */
#include "TestMain.h"
#include "TestTime.h"
#include "WhenModalShown.h"

#include "dialogs/DnsListDialog.h"
#include "dialogs/DnsListEntryDialog.h"
#include "dialogs/IpAddressEdit.h"
#include "gui/StyleSheet.h"
#include "settings/DnsPreferenceAction.h"
#include "settings/GuiSettings.h"
#include "settings/PredefinedDnsListEntries.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>

using kelvoran::test::whenModalShown;

namespace {

// The three entries differ in what they exercise: Home has two addresses and is the one edited,
// Office has a null second address and is the one in use, Lab is the one removed. The last
// argument makes them editable, which the tests check through isEditable() on added entries.
const DnsListEntry home("Home", QHostAddress("198.51.100.53"), QHostAddress("198.51.100.54"), true);
const DnsListEntry office("Office", QHostAddress("203.0.113.53"), QHostAddress(), true);
const DnsListEntry lab("Lab", QHostAddress("192.0.2.53"), QHostAddress("192.0.2.54"), true);

// The list the section hands over: the built-ins, then three static entries.
QList<DnsListEntry> sectionList()
{
    QList<DnsListEntry> entries { home, office, lab };
    // The call works on the list in place, so the three static entries have to be in it
    // beforehand. The order it leaves is the order entries() is compared with.
    predefinedDnsListEntries(entries);
    return entries;
}

// What the section shows: its list and the provider's two entries.
QSet<DnsListEntry> shownSet()
{
    const QList<DnsListEntry> entries = sectionList();
    // A set drops duplicates, so its size is also the number of rows the view must have: six
    // built-ins, three static entries and the provider's two make 11.
    QSet<DnsListEntry> shown(entries.cbegin(), entries.cend());
    for (const DnsPreferenceAction &action : DnsPreferenceAction::builtInActions())
        shown.insert(action.customEntry());
    return shown;
}

// "Office" chosen in one combo, None and Pushed in the others.
QList<DnsListEntry> inUse()
{
    // The default-constructed entries stand for combos whose choice is no list entry. They must
    // not lock any row, which the Home row of editAndRemoveEnabled shows.
    return { office, DnsListEntry(), DnsListEntry() };
}

QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    // Rows are read in view order, so the result also tells how the list is sorted.
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// What the entry dialog showed for the input, and what it gave back.
struct EntryRun {
    // The defaults describe a dialog that never showed. A row that expects Ok enabled therefore
    // fails if the callback did not run.
    bool okEnabled = false;
    bool nameInUseShown = false;
    // The address fields whose reason shows beside them.
    QStringList reasonsShown;
    // Tells which button was pressed, true for Ok and false for Cancel; it is not read from the
    // dialog's result.
    bool accepted = false;
};

// Types into the entry dialog's fields (replacing what they hold) when it
// shows, reads Ok and the label, and presses Ok when it is enabled.
std::shared_ptr<const kelvoran::test::ModalRun> typeEntryWhenShown(
    const QString &name, const QString &dns1Keys, const QString &dns2Keys, EntryRun *run)
{
    // The callback runs after this function has returned, so it copies the strings and the
    // pointer. The EntryRun behind the pointer belongs to the caller and must live until the
    // dialog has closed; callers check that with KELVORAN_VERIFY_CLOSED on the returned run.
    return whenModalShown<DnsListEntryDialog>([=](DnsListEntryDialog *dialog) {
        const auto type = [dialog](const char *field, const QString &keys) {
            auto *edit = dialog->findChild<QLineEdit *>(field);
            // An edited entry arrives with its fields filled, and without the clear the keys would
            // be added to the old text. Real key clicks are used instead of setText() so that the
            // address field's own handling of typed digits takes part.
            edit->clear();
            QTest::keyClicks(edit, keys);
        };
        type("nameNS", name);
        type("dns1Address", dns1Keys);
        type("dns2Address", dns2Keys);
        auto *ok = dialog->findChild<QPushButton *>("okButton");
        run->okEnabled = ok->isEnabled();
        // isHidden() reports whether the label itself was hidden, whatever the state of its
        // parents.
        run->nameInUseShown = !dialog->findChild<QLabel *>("dnsNameAlreadyInUse")->isHidden();
        for (const char *reason : { "dns1Reason", "dns2Reason" }) {
            if (!dialog->findChild<QLabel *>(reason)->isHidden())
                run->reasonsShown << reason;
        }
        // Noted before the click, since the click ends the dialog. With Ok disabled Cancel is
        // pressed instead, because a click on a disabled button does nothing and the modal dialog
        // would stay open.
        run->accepted = run->okEnabled;
        QTest::mouseClick(
            run->okEnabled ? ok : dialog->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
    });
}

// The dialog under test with its list and buttons looked up once by object name. The pointers
// belong to the dialog, which is a member here, so they are valid as long as the fixture is.
struct ListDialog {
    ListDialog() : dialog(sectionList(), shownSet(), inUse())
    {
        list = dialog.findChild<QListWidget *>("customDnsList");
        add = dialog.findChild<QPushButton *>("customDNSListAdd");
        edit = dialog.findChild<QPushButton *>("customDNSListEdit");
        remove = dialog.findChild<QPushButton *>("customDNSListRemove");
    }

    QListWidgetItem *item(const QString &name) const
    {
        // The separator is part of the search text, so a name matches only as a whole: "Home"
        // finds "Home : ( 198..." but would not find an entry called "Home 2". Case counts, which
        // keeps "google" apart from "Google".
        const QList<QListWidgetItem *> found
            = list->findItems(name + " : (", Qt::MatchStartsWith | Qt::MatchCaseSensitive);
        return found.isEmpty() ? nullptr : found.first();
    }

    void select(const QStringList &names) const
    {
        // Starts from an empty selection and adds each name with the Select flag, so several rows
        // can be selected together and an empty list of names leaves nothing selected.
        list->clearSelection();
        for (const QString &name : names) {
            list->setCurrentItem(item(name), QItemSelectionModel::Select);
        }
    }

    DnsListDialog dialog;
    QListWidget *list;
    QPushButton *add;
    QPushButton *edit;
    QPushButton *remove;
};

} // namespace

// The static DNS list and entry dialogs, driven through their widgets: what
// may be changed, the name and address checks, and where new and edited
// entries go.
class TestDnsListDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so the modern theme set by sheetByTheme
    // does not carry over into the next one.
    void init() { GuiSettings().setShowTheme(1); }

    // Every shown entry once, sorted by text; a null second address shows
    // nothing between the comma and the parenthesis.
    void listShowsEveryShownEntrySorted()
    {
        ListDialog fixture;
        // The inner parentheses keep the commas of the braced list from being read as further
        // macro arguments.
        QCOMPARE(itemTexts(fixture.list),
            (QStringList { "Ad Blocking DNS : ( 10.26.0.1, 10.26.0.1 )",
                "China DNS : ( 159.65.37.178, 142.93.66.45 )", "Cloudflare : ( 1.1.1.1, 1.0.0.1 )",
                "Google : ( 8.8.8.8, 8.8.4.4 )", "Home : ( 198.51.100.53, 198.51.100.54 )",
                "Lab : ( 192.0.2.53, 192.0.2.54 )", "Level3 : ( 4.2.2.2, 4.2.2.3 )",
                "Office : ( 203.0.113.53,  )", "OpenDNS : ( 208.67.222.222, 208.67.220.220 )",
                "Quad9 : ( 9.9.9.9,  )", "VPN DNS : ( 10.9.0.1, 10.8.0.1 )" }));
        QCOMPARE(fixture.item("Office")->data(Qt::UserRole).value<DnsListEntry>(), office);
        // The provider's two entries are in the view but not in entries(), which holds just the
        // list that was handed in.
        QCOMPARE(fixture.dialog.entries(), sectionList());
        QVERIFY(!fixture.edit->isEnabled());
        QVERIFY(!fixture.remove->isEnabled());
        QCOMPARE(fixture.dialog.windowTitle(), QString("Edit static DNS"));
        QCOMPARE(fixture.dialog.size(), QSize(400, 300));
    }

    void sheetByTheme_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("listSheet");
        QTest::addColumn<QString>("entrySheet");
        QTest::newRow("classic") << 1 << ":/resources/DnsListDialog.qss"
                                 << ":/resources/DnsListEntryDialog.qss";
        QTest::newRow("modern") << 2 << ":/resources/ModernDialogs.qss"
                                << ":/resources/ModernDialogs.qss";
    }

    void sheetByTheme()
    {
        QFETCH(int, theme);
        QFETCH(QString, listSheet);
        QFETCH(QString, entrySheet);
        // The theme is stored before the dialogs are built, since their sheets are compared right
        // after construction.
        GuiSettings().setShowTheme(theme);
        DnsListDialog list({}, {}, {});
        DnsListEntryDialog entry;
        // Without this check a resource that cannot be read could give an empty sheet on both
        // sides, and the comparison below would pass.
        QVERIFY(!StyleSheet::read(listSheet).isEmpty());
        QCOMPARE(list.styleSheet(), StyleSheet::read(listSheet));
        QCOMPARE(entry.styleSheet(), StyleSheet::read(entrySheet));
        QCOMPARE(entry.windowTitle(), QString("Edit static DNS entry"));
        QVERIFY(!entry.findChild<QPushButton *>("okButton")->isEnabled());
    }

    // Only one selected entry of the user's that no combo has chosen can be
    // edited or removed.
    void editAndRemoveEnabled_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("own entry") << QStringList { "Home" } << true;
        QTest::newRow("built-in") << QStringList { "Google" } << false;
        QTest::newRow("built-in, one address") << QStringList { "Quad9" } << false;
        QTest::newRow("VPN DNS") << QStringList { "VPN DNS" } << false;
        QTest::newRow("Ad Blocking DNS") << QStringList { "Ad Blocking DNS" } << false;
        QTest::newRow("chosen in a combo") << QStringList { "Office" } << false;
        QTest::newRow("two own entries") << QStringList { "Home", "Lab" } << false;
        QTest::newRow("nothing") << QStringList() << false;
    }

    void editAndRemoveEnabled()
    {
        QFETCH(QStringList, selected);
        QFETCH(bool, enabled);
        ListDialog fixture;
        // Lab alone is a selection that allows both actions. Starting from it means the rows that
        // expect disabled buttons also need the buttons to be switched off again, not just left as
        // they were at the start.
        fixture.select({ "Lab" });
        fixture.select(selected);
        // Makes sure the selection is the one the row describes. In a list that allowed a single
        // selection, the row with two entries would otherwise test one entry only.
        QCOMPARE(fixture.list->selectedItems().size(), selected.size());
        QCOMPARE(fixture.edit->isEnabled(), enabled);
        QCOMPARE(fixture.remove->isEnabled(), enabled);
    }

    // A new entry's name may be none that is shown nor a fixed choice of the
    // combos, compared exactly after trimming; the addresses must be whole.
    void newEntry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dns1");
        QTest::addColumn<QString>("dns2");
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<bool>("nameInUse");
        QTest::addColumn<QString>("itemText");
        QTest::addColumn<QStringList>("reasons");

        // The address field adds the dot itself after a group of three digits, so only shorter
        // groups need a typed one: 192, then "0.", "2." and "1".
        const QString a = "1920.2.1"; // types 192.0.2.1
        const QString b = "19851.10053"; // types 198.51.100.53
        const QStringList none;
        // The names cover built-ins, the provider's entries, static entries both free and in use,
        // and two combo choices that are not in the list at all. " Google " must be refused like
        // "Google", since blanks at the ends do not count.
        for (const char *taken : { "Google", " Google ", "Quad9", "VPN DNS", "Ad Blocking DNS",
                 "Home", "Office", "None", "Pushed DNS" }) {
            QTest::addRow("name \"%s\" taken", taken)
                << taken << a << b << false << true << "" << none;
        }
        QTest::newRow("letter case counts") << "google" << a << b << true << false
                                            << "google : ( 192.0.2.1, 198.51.100.53 )" << none;
        QTest::newRow("blanks trimmed") << "  Cabin  " << a << b << true << false
                                        << "Cabin : ( 192.0.2.1, 198.51.100.53 )" << none;
        QTest::newRow("DNS 2 empty")
            << "Cabin" << a << "" << true << false << "Cabin : ( 192.0.2.1,  )" << none;
        // "19851." stops after 198.51, so the second address is neither empty nor whole. An empty
        // one is allowed, a partial one blocks Ok and shows its reason.
        QTest::newRow("DNS 2 partly typed")
            << "Cabin" << a << "19851." << false << false << "" << QStringList { "dns2Reason" };
        QTest::newRow("DNS 1 partly typed")
            << "Cabin"
            << "19851" << b << false << false << "" << QStringList { "dns1Reason" };
        // An empty first address blocks Ok just as a partial one does, but no reason is shown for
        // it.
        QTest::newRow("DNS 1 empty") << "Cabin"
                                     << "" << b << false << false << "" << none;
        QTest::newRow("group above 255") << "Cabin" << a << "19851.100.256" << false << false << ""
                                         << QStringList { "dns2Reason" };
        QTest::newRow("leading zero")
            << "Cabin"
            << "1920.2.01" << b << false << false << "" << QStringList { "dns1Reason" };
        // Three blanks trim to an empty name. That blocks Ok without showing the label for a name
        // in use.
        QTest::newRow("name empty") << "   " << a << b << false << false << "" << none;
    }

    void newEntry()
    {
        QFETCH(QString, name);
        QFETCH(QString, dns1);
        QFETCH(QString, dns2);
        QFETCH(bool, okEnabled);
        QFETCH(bool, nameInUse);
        QFETCH(QString, itemText);
        QFETCH(QStringList, reasons);
        ListDialog fixture;
        EntryRun run;
        // Registered before the click on Add, because the entry dialog runs while that click is
        // being handled.
        const auto modal = typeEntryWhenShown(name, dns1, dns2, &run);
        QTest::mouseClick(fixture.add, Qt::LeftButton);
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(run.okEnabled, okEnabled);
        QCOMPARE(run.nameInUseShown, nameInUse);
        QCOMPARE(run.reasonsShown, reasons);
        QList<DnsListEntry> expected = sectionList();
        // When Ok stayed disabled the helper pressed Cancel, and the checks after this block then
        // require the list and the row count to be unchanged.
        if (okEnabled) {
            // Appended to the stored list; the view keeps its text order.
            const DnsListEntry added = fixture.dialog.entries().last();
            QCOMPARE(added.name(), name.trimmed());
            QVERIFY(added.isEditable());
            QCOMPARE(added.dns1(), QHostAddress("192.0.2.1"));
            // In the rows that reach this point the second address is either typed whole or left
            // empty, and an empty field must be stored as a null address.
            QCOMPARE(added.dns2().isNull(), dns2.isEmpty());
            expected << added;
            QVERIFY(itemTexts(fixture.list).contains(itemText));
            QStringList sorted = itemTexts(fixture.list);
            // The default sort compares by character code, upper case before lower, so "google"
            // belongs after "VPN DNS" and not beside "Google".
            sorted.sort();
            QCOMPARE(itemTexts(fixture.list), sorted);
        }
        QCOMPARE(fixture.dialog.entries(), expected);
        QCOMPARE(fixture.list->count(), shownSet().size() + (okEnabled ? 1 : 0));
    }

    // Edit may keep the entry's own name but not take another's; the new
    // entry takes the old one's place.
    void editEntry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("okEnabled");
        QTest::newRow("own name kept") << "Home" << true;
        QTest::newRow("renamed") << "Cottage" << true;
        QTest::newRow("another entry's name") << "Lab" << false;
        QTest::newRow("a built-in's name") << "Level3" << false;
    }

    void editEntry()
    {
        QFETCH(QString, name);
        QFETCH(bool, okEnabled);
        ListDialog fixture;
        fixture.select({ "Home" });
        // The editor starts with the entry as stored.
        QString shownName;
        QString shownDns2;
        bool okAtStart = false;
        // The first run only reads the fields and cancels, which must leave the list as it was.
        // The captured locals are safe to use by reference, since the run is checked as closed
        // before they go out of scope.
        const auto modal = whenModalShown<DnsListEntryDialog>([&](DnsListEntryDialog *dialog) {
            shownName = dialog->findChild<QLineEdit *>("nameNS")->text();
            shownDns2 = dialog->findChild<QLineEdit *>("dns2Address")->text();
            okAtStart = dialog->findChild<QPushButton *>("okButton")->isEnabled();
            QTest::mouseClick(dialog->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        });
        QTest::mouseClick(fixture.edit, Qt::LeftButton);
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(shownName, QString("Home"));
        QCOMPARE(shownDns2, QString("198.51.100.54"));
        QVERIFY(okAtStart);
        QCOMPARE(fixture.dialog.entries(), sectionList());

        // Selected anew, so the second run does not depend on the selection the cancelled one left
        // behind.
        fixture.select({ "Home" });
        EntryRun run;
        const auto edited = typeEntryWhenShown(name, "19851.10099", "", &run);
        QTest::mouseClick(fixture.edit, Qt::LeftButton);
        KELVORAN_VERIFY_CLOSED(edited);
        QCOMPARE(run.okEnabled, okEnabled);
        QList<DnsListEntry> expected = sectionList();
        if (okEnabled) {
            // The replacement is put at the index of the old entry, so an entry removed and
            // appended at the end would fail the comparison.
            expected[expected.indexOf(home)]
                = DnsListEntry(name, QHostAddress("198.51.100.99"), QHostAddress(), true);
            QVERIFY(!fixture.item(name)->text().isEmpty());
            QCOMPARE(
                fixture.list->findItems("Home : ( 198.51.100.53", Qt::MatchStartsWith).size(), 0);
        }
        QCOMPARE(fixture.dialog.entries(), expected);
    }

    // Edit opens the one selected entry, also when Ctrl-click left the
    // current item on an unselected built-in.
    void editTakesTheSelectedItem()
    {
        ListDialog fixture;
        fixture.select({ "Home" });
        // Selecting and then deselecting Google moves the current item there while Home stays the
        // only selected one. Code that edited currentItem() would open the built-in instead.
        fixture.list->setCurrentItem(fixture.item("Google"), QItemSelectionModel::Select);
        fixture.list->setCurrentItem(fixture.item("Google"), QItemSelectionModel::Deselect);
        QCOMPARE(fixture.list->currentItem(), fixture.item("Google"));
        QVERIFY(fixture.edit->isEnabled());
        EntryRun run;
        const auto modal = typeEntryWhenShown("Cottage", "19851.10099", "", &run);
        QTest::mouseClick(fixture.edit, Qt::LeftButton);
        KELVORAN_VERIFY_CLOSED(modal);
        QVERIFY(run.accepted);
        QList<DnsListEntry> expected = sectionList();
        expected[expected.indexOf(home)]
            = DnsListEntry("Cottage", QHostAddress("198.51.100.99"), QHostAddress(), true);
        QCOMPARE(fixture.dialog.entries(), expected);
        QVERIFY(fixture.item("Google"));
    }

    // Remove takes the entry away at once, asking nothing.
    void removeAsksNothing()
    {
        ListDialog fixture;
        fixture.select({ "Lab" });
        bool asked = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // If a question did appear, the click on Remove would wait for its answer. The timer
            // still fires inside that modal loop, notes the box and ends it, so the test fails
            // instead of hanging.
            if (QWidget *modal = QApplication::activeModalWidget()) {
                asked = true;
                kelvoran::test::endModal(modal);
            }
        });
        watch.start(kelvoran::test::scaled(10));
        QTest::mouseClick(fixture.remove, Qt::LeftButton);
        // Leaves the timer several ticks to find a box that opens only after the click has
        // returned.
        QTest::qWait(kelvoran::test::scaled(100));
        QVERIFY(!asked);
        QList<DnsListEntry> expected = sectionList();
        expected.removeOne(lab);
        QCOMPARE(fixture.dialog.entries(), expected);
        QVERIFY(!fixture.item("Lab"));
        QCOMPARE(fixture.list->count(), shownSet().size() - 1);
    }

    // Ok accepts and Cancel rejects the list dialog; a cancelled entry dialog
    // adds nothing.
    void dialogButtons_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("result");
        QTest::newRow("Ok") << "okButton" << int(QDialog::Accepted);
        QTest::newRow("Cancel") << "cancelButton" << int(QDialog::Rejected);
    }

    void dialogButtons()
    {
        QFETCH(QString, press);
        QFETCH(int, result);
        ListDialog fixture;
        EntryRun run;
        // "Home" is already taken, so Ok stays disabled and the helper leaves the entry dialog
        // through Cancel.
        const auto modal = typeEntryWhenShown("Home", "1920.2.1", "", &run);
        QTest::mouseClick(fixture.add, Qt::LeftButton);
        KELVORAN_VERIFY_CLOSED(modal);
        QVERIFY(!run.accepted);
        QCOMPARE(fixture.dialog.entries(), sectionList());
        // open() returns at once, unlike exec(), so the test itself can press the button and then
        // read the result.
        fixture.dialog.open();
        QTest::mouseClick(fixture.dialog.findChild<QPushButton *>(press), Qt::LeftButton);
        QCOMPARE(fixture.dialog.result(), result);
    }
};

KELVORAN_TEST_MAIN(TestDnsListDialog)
#include "tst_dnslistdialog.moc"
