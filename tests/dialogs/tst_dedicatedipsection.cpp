/*
 * Drives the dedicated-IP part of the settings dialog through its widgets and compares the outcome
 * with what is stored. A test stores its entries first and then builds an Opened, whose dialog
 * shows them. Code that answers a nested dialog is registered before the click that opens it,
 * because the click returns only once that dialog is closed. Results are read both through the
 * settings classes and as raw keys of the same file, which also shows elements the classes leave
 * out or rewrite.
 */
#include "ConfigDirectory.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "WhenModalShown.h"

#include "dialogs/ServerSiteEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "gui/KelvoranMessageBox.h"
#include "model/WireGuardConfig.h"
#include "serverlist/DedicatedIpDescription.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"
#include "settings/DedicatedIpEntry.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <memory>

using kelvoran::test::RecordingBackend;
using kelvoran::test::texts;
using kelvoran::test::whenModalShown;

// The answer column of the question tables; declared before its first use.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// The same constant is stored for Office and searched for in the raw file, so that search and the
// comparison after reading back are about the same bytes.
const QByteArray officeKey = "IKXk1SgZzstWezoM0YajdatxYdkSv4r6pQA/FI30oHs=";

// Tests rely on the fixed country: the id of such a site is the country, a hyphen and the address,
// as in DEU-198.51.100.20. Without the last argument the entry carries no WireGuard key.
KelvoranServerSite userSite(
    const QString &comment, const QString &address, const QByteArray &key = {})
{
    return makeUserDedicatedIpSite(
        "DEU", comment, address, QDir(QString()), "UDP", 1194, true, 1443, false, 22, true, key);
}

KelvoranServerSite managedSite(const QString &comment, const QString &address)
{
    return makeServerDedicatedIpSite(
        "USA", comment, address, QDir(QString()), "", 0, true, 1443, false, 22, true, {});
}

// QSettings can be neither copied nor moved; returning it like this works because C++17 builds the
// object in place. It opens the file that GuiSettings names, so reads and writes here go past the
// settings classes.
QSettings rawSettings()
{
    return QSettings(GuiSettings().fileName(), QSettings::IniFormat);
}

// Every key and value of a stored site array, as the file holds it.
QMap<QString, QVariant> rawArray(const QString &array = "dedicated-ip")
{
    QSettings raw = rawSettings();
    raw.beginGroup("server-sites");
    QMap<QString, QVariant> values;
    for (const QString &key : raw.allKeys()) {
        // The slash keeps out arrays whose names merely begin with the same text. It lets through
        // dedicated-ip/size as well as dedicated-ip/1/port, so a changed element count shows up as
        // a difference too.
        if (key.startsWith(array + '/'))
            values.insert(key, raw.value(key));
    }
    return values;
}

// The stored values of each dedicated IP of the user's own, by its address.
QMap<QString, QMap<QString, QVariant>> ownElements()
{
    QSettings raw = rawSettings();
    // Keyed by address and not by index, because a removal may move elements up: an entry that
    // goes from element 5 to element 3 still compares equal. The keys inside are relative to the
    // array index, so the position does not enter there either.
    QMap<QString, QMap<QString, QVariant>> elements;
    const int size = raw.beginReadArray("server-sites/dedicated-ip");
    for (int index = 0; index < size; ++index) {
        raw.setArrayIndex(index);
        if (raw.value("server-managed").toBool())
            continue;
        QMap<QString, QVariant> values;
        for (const QString &key : raw.childKeys())
            values.insert(key, raw.value(key));
        elements.insert(raw.value("ip-address").toString(), values);
    }
    raw.endArray();
    return elements;
}

QByteArray settingsFile()
{
    // The bytes are not parsed, so a search through them covers every group and key at once.
    QFile file(GuiSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the entry dialog (address only when it is editable) and presses Ok.
std::shared_ptr<const kelvoran::test::ModalRun> acceptEntry(
    const QString &comment, const QString &address, bool setAsDefault)
{
    // The handler runs after this function has returned, when a dialog is up, so it captures its
    // arguments by value. The returned run is for KELVORAN_VERIFY_CLOSED, to be used after the
    // click that opened the dialog.
    return whenModalShown<ServerSiteEntryDialog>([=](ServerSiteEntryDialog *dialog) {
        dialog->findChild<QLineEdit *>("serverSitesDedicatedIpComment")->setText(comment);
        auto *edit = dialog->findChild<QLineEdit *>("serverSitesDedicatedIpAddress");
        if (edit->isEnabled()) {
            auto *countries = dialog->findChild<QComboBox *>("serverSitesDedicatedIpCountryCode");
            countries->setCurrentIndex(countries->findData("USA"));
            edit->setText(address);
        }
        dialog->findChild<QCheckBox *>("serverSitesSetAsDefaultCheckbox")->setChecked(setAsDefault);
        auto *ok = dialog->findChild<QPushButton *>("okButton");
        // click() on a disabled button does nothing and would leave the dialog open, so the state
        // is checked first. A failing QVERIFY leaves only this handler, not the test that
        // registered it.
        QVERIFY(ok->isEnabled());
        ok->click();
    });
}

// The settings dialog over a recording backend, with the section's widgets.
struct Opened {
    // Settings a test wants to see in the dialog have to be stored before this runs. The two
    // widgets belong to the dialog; the pointers only refer to them.
    Opened()
        : dialog(nullptr, &os, &backend, false, true),
          list(dialog.findChild<QListWidget *>("serverSitesDedicatedIpList")),
          buttonBox(dialog.findChild<QDialogButtonBox *>("buttonBox"))
    {
    }

    QPushButton *button(const QString &name) const { return dialog.findChild<QPushButton *>(name); }
    void save() { buttonBox->button(QDialogButtonBox::Save)->click(); }
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }
    void select(const QList<int> &rows)
    {
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
    }

    // Members are built in the order declared here: os and backend before the dialog that gets
    // their addresses, and the dialog before list and buttonBox are looked up in it. Destruction
    // runs backwards, so the dialog goes while os and backend are still alive.
    NullOsAbstraction os;
    RecordingBackend backend;
    SettingsDialog dialog;
    QListWidget *list;
    QDialogButtonBox *buttonBox;
};

} // namespace

// The dedicated-IP section inside the settings dialog: the list, its
// buttons, the entry dialog's result, what Save writes and what Cancel leaves.
class TestDedicatedIpSection : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, so no row sees what an
    // earlier one stored. USA-Dallas names no dedicated IP; a test that needs another default
    // stores it afterwards.
    void init()
    {
        rawSettings().clear();
        m_config = std::make_unique<ConfigDirectory>();
        for (const char *name : { "openconnect.json", "config5.json" })
            m_config->addFixture(QString("catalogue-bundle/") + name, name);
        GuiSettings().setServerSiteId("USA-Dallas");
    }
    void cleanup() { m_config.reset(); }

    // Listed by description, sorted, with flags; the check box shows the stored option.
    void listsStoredEntries()
    {
        // The stored order is Office, Account, Home, while the rows are expected as Account, Home,
        // Office. A list that only kept the stored order would fail.
        const QList<KelvoranServerSite> sites { userSite("Office", "198.51.100.20"),
            managedSite("Account", "203.0.113.9"), userSite("Home", "203.0.113.7") };
        BackendSettings settings;
        setDedicatedIps(settings, sites);
        settings.setRefreshWireGuardPriKeyBeforeConnecting(false);
        Opened opened;
        QStringList expected;
        for (const KelvoranServerSite &site : sites)
            expected << dedicatedIpDescription(site);
        expected.sort();
        QCOMPARE(opened.rows(), expected);
        for (int row = 0; row < opened.list->count(); ++row)
            QVERIFY(!opened.list->item(row)->icon().isNull());
        QVERIFY(
            !opened.dialog.findChild<QCheckBox *>("wireguardPriKeyRefreshCheckbox")->isChecked());
    }

    void buttonsFollowSelection_data()
    {
        // Configuring needs exactly one selected entry, and it must be the user's own; removing
        // needs at least one, wherever it came from. Home and Office together therefore give false
        // and true.
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("configure");
        QTest::addColumn<bool>("remove");
        QTest::newRow("none") << QStringList() << false << false;
        QTest::newRow("one own entry") << QStringList { "Home" } << true << true;
        QTest::newRow("one of the account service") << QStringList { "Account" } << false << true;
        QTest::newRow("two own entries") << QStringList { "Home", "Office" } << false << true;
    }

    void buttonsFollowSelection()
    {
        QFETCH(QStringList, selected);
        QFETCH(bool, configure);
        QFETCH(bool, remove);
        BackendSettings settings;
        setDedicatedIps(settings,
            { userSite("Office", "198.51.100.20"), managedSite("Account", "203.0.113.9"),
                userSite("Home", "203.0.113.7") });
        Opened opened;
        // Selecting a row and clearing it again gives the buttons a change to follow even in the
        // data row that selects nothing, so their state there is not just the one they were built
        // with.
        opened.list->item(0)->setSelected(true);
        opened.list->clearSelection();
        for (const QString &comment : selected)
            opened.list->findItems(comment, Qt::MatchStartsWith).first()->setSelected(true);
        QCOMPARE(opened.button("serverSitesDedicatedIpModify")->isEnabled(), configure);
        QCOMPARE(opened.button("serverSitesDedicatedIpRemove")->isEnabled(), remove);
    }

    // Editing only the name keeps the stored WireGuard key: the replaced row
    // is current, and after Save the file holds the key enciphered.
    void editKeepsTheStoredKey()
    {
        BackendSettings settings;
        setDedicatedIps(settings,
            { userSite("Office", "198.51.100.20", officeKey), userSite("Home", "203.0.113.7") });
        Opened opened;
        // indexOf with an expression wants the whole string to match, hence the .* after the name.
        opened.select({ opened.rows().indexOf(QRegularExpression("^Office.*")) });
        const auto modal = acceptEntry("Lab", QString(), false);
        opened.button("serverSitesDedicatedIpModify")->click();
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(opened.list->count(), 2);
        QVERIFY(opened.list->currentItem()->text().startsWith("Lab (198.51.100.20"));
        // Renaming changes the text the list is sorted by, so the order is checked again after the
        // edit: Home, then Lab.
        QStringList sorted = opened.rows();
        sorted.sort();
        QCOMPARE(opened.rows(), sorted);
        opened.save();

        // One half of a pair: the plain key must not occur anywhere in the file, while reading the
        // entry back below must give exactly that key.
        QVERIFY(!settingsFile().contains(officeKey));
        // Without a matching address the comparisons inside the loop would not run at all, so the
        // match itself is checked afterwards.
        bool found = false;
        for (const DedicatedIpEntry &entry : BackendSettings().dedicatedIpEntries()) {
            if (entry.ipAddress == "198.51.100.20") {
                found = true;
                QCOMPARE(entry.comment, QString("Lab"));
                QCOMPARE(entry.wireGuardKeyData, officeKey);
            }
        }
        QVERIFY(found);
        // A changed list is announced to the backend once; unrelatedSaveLeavesTheArray expects no
        // such call.
        QCOMPARE(texts(opened.backend.calls).count("updateServerList"), 1);
    }

    // An added entry with "Set as default" is written only by Save; Cancel
    // keeps the default from before and drops the entry.
    void addedDefaultWrittenOnlyBySave_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("Save") << true;
        QTest::newRow("Cancel") << false;
    }

    void addedDefaultWrittenOnlyBySave()
    {
        QFETCH(bool, save);
        BackendSettings settings;
        setDedicatedIps(settings, { userSite("Office", "198.51.100.20") });
        Opened opened;
        // The address of another entry is refused: Ok stays disabled.
        const auto modal = whenModalShown<ServerSiteEntryDialog>([](ServerSiteEntryDialog *dialog) {
            dialog->findChild<QLineEdit *>("serverSitesDedicatedIpAddress")
                ->setText("198.51.100.20");
            QVERIFY(!dialog->findChild<QPushButton *>("okButton")->isEnabled());
            // The dialog stays open here while acceptEntry registers a second handler for it. That
            // one enters a free address and checks that Ok is enabled, so the refusal is seen to
            // be lifted again.
            dialog->findChild<QLineEdit *>("serverSitesDedicatedIpAddress")->clear();
            acceptEntry("Home", "203.0.113.7", true);
        });
        opened.button("serverSitesDedicatedIpAdd")->click();
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(opened.list->count(), 2);
        // The new entry is listed already, yet the stored default is still the one from init: the
        // dialog holds the choice until Save.
        QCOMPARE(GuiSettings().serverSiteId(), QString("USA-Dallas"));

        if (save)
            opened.save();
        else
            opened.dialog.reject();
        QCOMPARE(GuiSettings().serverSiteId(), save ? QString("USA-203.0.113.7") : "USA-Dallas");
        QCOMPARE(opened.dialog.isDefaultServerChanged(), save);
        BackendSettings after;
        QCOMPARE(dedicatedIps(after).size(), save ? 2 : 1);
        QCOMPARE(texts(opened.backend.calls).count("updateServerList"), save ? 1 : 0);
    }

    // Three selected, the second the default: the question comes at the
    // second; Cancel keeps it and the third, Ok removes all and the default
    // goes at Save.
    void removingTheDefaultAsks_data()
    {
        // The first entry is gone before the question is put, so Cancel leaves B and C, while Ok
        // leaves nothing. The text (none) stands for settings without connection preferences.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("storedDefault");
        QTest::newRow("Cancel") << QMessageBox::Cancel << 2 << "DEU-198.51.100.20";
        QTest::newRow("Ok") << QMessageBox::Ok << 0 << "(none)";
    }

    void removingTheDefaultAsks()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, left);
        QFETCH(QString, storedDefault);
        BackendSettings settings;
        setDedicatedIps(settings,
            { userSite("A", "203.0.113.1"), userSite("B", "198.51.100.20"),
                userSite("C", "203.0.113.3") });
        GuiSettings().setServerSiteId("DEU-198.51.100.20");
        Opened opened;
        opened.select({ 0, 1, 2 });
        QStringList asked;
        const auto modal = whenModalShown<KelvoranMessageBox>([&](KelvoranMessageBox *box) {
            // The row count shows how far the removal has come when the question appears: 2 means
            // that A is out and B is not. A single element in asked also means that no other row
            // brought a question.
            asked << box->text() + " | " + box->informativeText() + " | "
                    + QString::number(opened.list->count());
            box->button(answer)->click();
        });
        opened.button("serverSitesDedicatedIpRemove")->click();
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(
            asked, QStringList { "You are removing your default server! | Are you sure? | 2" });
        QCOMPARE(opened.list->count(), left);
        if (left)
            QVERIFY(opened.rows().first().startsWith("B ("));
        // Whatever the answer, the stored default is untouched at this point; only the list has
        // changed.
        QCOMPARE(GuiSettings().serverSiteId(), QString("DEU-198.51.100.20"));
        opened.save();
        QCOMPARE(dedicatedIps(settings).size(), left);
        GuiSettings after;
        QCOMPARE(after.hasConnectionPreferences() ? after.serverSiteId() : "(none)", storedDefault);
        // Removing every entry leaves an empty array.
        if (!left)
            QCOMPARE(rawSettings().value("server-sites/dedicated-ip/size").toInt(), 0);
    }

    // An entry made default in this session is the default a removal asks
    // about: Ok leaves no default naming the removed server, Cancel keeps both.
    void removingTheHeldDefaultAsks_data()
    {
        // The stored default is still USA-Dallas when the removal starts, so the question can only
        // come from the default held in the dialog. After Ok the result is no default at all, not
        // a return to USA-Dallas.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("storedDefault");
        QTest::newRow("Cancel") << QMessageBox::Cancel << 2 << "USA-203.0.113.7";
        QTest::newRow("Ok") << QMessageBox::Ok << 1 << "(none)";
    }

    void removingTheHeldDefaultAsks()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, left);
        QFETCH(QString, storedDefault);
        BackendSettings settings;
        setDedicatedIps(settings, { userSite("Office", "198.51.100.20") });
        Opened opened;
        const auto modal = acceptEntry("Home", "203.0.113.7", true);
        opened.button("serverSitesDedicatedIpAdd")->click();
        KELVORAN_VERIFY_CLOSED(modal);
        const int home = opened.rows().indexOf(QRegularExpression("^Home.*"));
        // A miss gives -1, for which the list has no item to select.
        QVERIFY(home >= 0);
        opened.select({ home });
        int asked = 0;
        const auto question = whenModalShown<KelvoranMessageBox>([&](KelvoranMessageBox *box) {
            ++asked;
            box->button(answer)->click();
        });
        opened.button("serverSitesDedicatedIpRemove")->click();
        KELVORAN_VERIFY_CLOSED(question);
        QCOMPARE(asked, 1);
        QCOMPARE(opened.list->count(), left);
        opened.save();
        GuiSettings after;
        QCOMPARE(after.hasConnectionPreferences() ? after.serverSiteId() : "(none)", storedDefault);
    }

    // A Save that did not change the list leaves the stored array as it is.
    void unrelatedSaveLeavesTheArray()
    {
        BackendSettings settings;
        setDedicatedIps(settings, { userSite("Office", "198.51.100.20", officeKey) });
        // An element the reader leaves out (port out of range).
        {
            // QSettings arrays count from 1 and one entry is stored, so the new element gets index
            // 2 and the size becomes 2. Port 70000 lies above the highest port, 65535. The end of
            // the block destroys the QSettings object, which writes its changes out before the
            // snapshot is taken.
            QSettings raw = rawSettings();
            const int size = raw.value("server-sites/dedicated-ip/size").toInt();
            raw.setValue(
                QString("server-sites/dedicated-ip/%1/ip-address").arg(size + 1), "203.0.113.99");
            raw.setValue(QString("server-sites/dedicated-ip/%1/port").arg(size + 1), 70000);
            raw.setValue("server-sites/dedicated-ip/size", size + 1);
        }
        const QMap<QString, QVariant> before = rawArray();
        Opened opened;
        // One row for two stored elements: an array written anew from the list would lose the
        // second one, and the comparison after Save would show it.
        QCOMPARE(opened.list->count(), 1);
        opened.dialog.findChild<QCheckBox *>("wireguardPriKeyRefreshCheckbox")->setChecked(false);
        opened.save();
        QCOMPARE(rawArray(), before);
        QVERIFY(!BackendSettings().refreshWireGuardPriKeyBeforeConnecting());
        QCOMPARE(texts(opened.backend.calls).count("updateServerList"), 0);
    }

    // Logout takes what the account service brought, at once: the list and
    // the file lose its entries, a default naming one of them falls back to
    // the default site, and Save writes nothing of the user's anew. Own
    // entries that had to move up keep every value, their keys sealed again.
    void logoutKeepsWhatTheUserMade_data()
    {
        // With own entries first, removing the two at the end moves nothing. In the interleaved
        // order the own entries are elements 2, 3 and 5 and move to 1, 2 and 3, so their keys are
        // written again.
        QTest::addColumn<bool>("ownFirst");
        QTest::addColumn<QString>("storedDefault");
        QTest::addColumn<QString>("defaultAfter");
        QTest::newRow("own entries first, default own") << true << "DEU-198.51.100.20"
                                                        << "DEU-198.51.100.20";
        QTest::newRow("interleaved, default own") << false << "DEU-198.51.100.21"
                                                  << "DEU-198.51.100.21";
        QTest::newRow("interleaved, default of the account service") << false << "USA-203.0.113.9"
                                                                     << "(none)";
    }

    void logoutKeepsWhatTheUserMade()
    {
        QFETCH(bool, ownFirst);
        QFETCH(QString, storedDefault);
        QFETCH(QString, defaultAfter);
        const QList<KelvoranServerSite> own { userSite("Office", "198.51.100.20", officeKey),
            userSite("Lab", "198.51.100.21", "lab key"), userSite("Home", "198.51.100.22") };
        const QList<KelvoranServerSite> managed { managedSite("Account", "203.0.113.9"),
            managedSite("Second", "203.0.113.10") };
        BackendSettings settings;
        setDedicatedIps(settings,
            ownFirst ? own + managed
                     : QList<KelvoranServerSite> {
                         managed.at(0), own.at(0), own.at(1), managed.at(1), own.at(2) });
        QFile conf(QFINDTESTDATA("../fixtures/wireguard-typical.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        settings.setWireGuardCustomConfigs(
            { WireGuardConfig("NLD", "home", QString::fromUtf8(conf.readAll())) });
        settings.setLoginCredentials("alice", "secret");
        GuiSettings().setServerSiteId(storedDefault);
        // The snapshots are taken before the dialog exists: the own entries as raw values, all
        // entries as the settings class reads them, and the array of personal configurations.
        const QMap<QString, QMap<QString, QVariant>> ownBefore = ownElements();
        const QList<DedicatedIpEntry> ownEntriesBefore = BackendSettings().dedicatedIpEntries();
        const QMap<QString, QVariant> personalBefore = rawArray("wireguardcustomconfig");

        Opened opened;
        QCOMPARE(opened.list->count(), 5);
        // Plays the backend's part in a logout. The account data is cleared inside the command
        // itself, so it is gone by the time the click on the button returns.
        opened.backend.onCommand = [](const QString &command) {
            if (command == "logoutRequested")
                BackendSettings().clearAccountData();
        };
        opened.button("loginLogoutButton")->click();
        QCOMPARE(texts(opened.backend.calls), QStringList { "logoutRequested" });
        QStringList left = opened.rows();
        QCOMPARE(left.size(), 3);
        for (const KelvoranServerSite &site : own)
            QVERIFY(left.contains(dedicatedIpDescription(site)));
        QCOMPARE(
            opened.dialog.findChild<QListWidget *>("serverSitesPersonalRemoteVpnList")->count(), 1);
        // The default falls back at once, as the entries went at once.
        GuiSettings guiSettings;
        QCOMPARE(guiSettings.hasConnectionPreferences() ? guiSettings.serverSiteId() : "(none)",
            defaultAfter);
        // The file is examined after both the logout and this Save, so a Save that wrote back the
        // list from before the logout would fail the checks too.
        opened.save();

        // True only in the last data row, where the default was an entry of the account service.
        QCOMPARE(opened.dialog.isDefaultServerChanged(), defaultAfter != storedDefault);
        QCOMPARE(rawSettings().value("server-sites/dedicated-ip/size").toInt(), 3);
        QCOMPARE(rawArray("wireguardcustomconfig"), personalBefore);
        const QMap<QString, QMap<QString, QVariant>> ownAfter = ownElements();
        QCOMPARE(ownAfter.keys(), ownBefore.keys());
        for (const QString &address : ownBefore.keys()) {
            QMap<QString, QVariant> before = ownBefore.value(address);
            QMap<QString, QVariant> after = ownAfter.value(address);
            // A key that is enciphered again may be stored as different text although it is the
            // same key, so the field is left out here and the readable keys are compared below.
            // With own entries first the stored text itself must be identical.
            if (!ownFirst) {
                before.remove("dedicatedIpWireGuardPrivateKey");
                after.remove("dedicatedIpWireGuardPrivateKey");
            }
            QCOMPARE(after, before);
        }
        QList<QByteArray> keysBefore;
        for (const DedicatedIpEntry &entry : ownEntriesBefore) {
            // Only the list from before needs this filter. The later one is taken whole, so an
            // account entry left in the file would make the two differ. The address in front ties
            // each key to its entry, and the order counts as well.
            if (!entry.serverManaged)
                keysBefore << entry.ipAddress.toUtf8() + '|' + entry.wireGuardKeyData;
        }
        QList<QByteArray> keysAfter;
        for (const DedicatedIpEntry &entry : BackendSettings().dedicatedIpEntries())
            keysAfter << entry.ipAddress.toUtf8() + '|' + entry.wireGuardKeyData;
        QCOMPARE(keysAfter, keysBefore);
    }

private:
    // Held as a member so that the directory made in init lasts through the test body. QtTest runs
    // cleanup after a failed check as well, which drops it.
    std::unique_ptr<ConfigDirectory> m_config;
};

KELVORAN_TEST_MAIN(TestDedicatedIpSection)
#include "tst_dedicatedipsection.moc"
