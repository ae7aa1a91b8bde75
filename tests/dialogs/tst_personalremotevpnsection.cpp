/*
 * Drives the personal VPN list of a settings dialog by calling click on its buttons, without
 * showing the dialog, and compares the rows, the values read back through the settings classes,
 * and the raw content of the settings file. Entries are stored first, since the dialog reads them
 * when it is built; then a test adds or removes and presses Save or rejects. The handler for a
 * modal dialog is set up before the click that opens it, because it answers while that click is
 * still being handled.
 */
#include "ConfigDirectory.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "ToolRun.h"
#include "WhenModalShown.h"

#include "dialogs/PersonalRemoteVpnEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "gui/KelvoranMessageBox.h"
#include "serverlist/DedicatedIpDescription.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "settings/InstallationKey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

using kelvoran::test::RecordingBackend;
using kelvoran::test::texts;
using kelvoran::test::toolOutput;
using kelvoran::test::whenModalShown;

namespace {

// Made by the tool while statics are set up, before the first test; initTestCase checks that it is
// not empty. All entries share it, so one search of the settings file is enough to find a leak.
const QString privateKey = toolOutput("wg", { "genkey" });

QString configText(const QString &endpointHost)
{
    // Static, so the peer key is made once and two calls for the same host give the same text.
    // Comparisons with the file written in initTestCase rely on it.
    static const QString peerKey
        = toolOutput("wg", { "pubkey" }, toolOutput("wg", { "genkey" }).toUtf8());
    return "[Interface]\nPrivateKey = " + privateKey + "\nAddress = 192.0.2.2/32\n\n[Peer]\n"
        + "PublicKey = " + peerKey + "\nAllowedIPs = 0.0.0.0/0\nEndpoint = " + endpointHost
        + ":51820\n";
}

WireGuardConfig entry(const QString &comment, const QString &endpointHost)
{
    return WireGuardConfig("NLD", comment, configText(endpointHost));
}

// Opens the settings file past the settings classes, so a test sees the stored values
// undeciphered. Each call makes a new object, whose destructor writes pending changes.
QSettings rawSettings()
{
    return QSettings(GuiSettings().fileName(), QSettings::IniFormat);
}

QByteArray settingsFile()
{
    QFile file(GuiSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Places count from 0 and QSettings arrays from 1: place 1 is the element
// server-sites/wireguardcustomconfig/2/wireguard-config.
QString elementName(int place)
{
    return QString("server-sites/wireguardcustomconfig/%1/wireguard-config").arg(place + 1);
}

// Gives the box for the element at one place, or nothing when the key cannot be had. The element's
// name goes into the box, so a test must ask for the place where it expects the entry.
std::optional<SecretBox> boxOf(int place)
{
    bool created = false;
    const std::optional<QByteArray> key
        = InstallationKey(GuiSettings().fileName()).loadOrCreate(&created);
    return key ? InstallationKey::boxFor(*key, elementName(place)) : std::nullopt;
}

// Every key of the stored array, as the file holds it.
QMap<QString, QVariant> rawArray()
{
    QSettings raw = rawSettings();
    QMap<QString, QVariant> values;
    for (const QString &key : raw.allKeys()) {
        if (key.startsWith("server-sites/wireguardcustomconfig"))
            values.insert(key, raw.value(key));
    }
    return values;
}

// Chooses the file in the entry dialog and presses Ok.
std::shared_ptr<const kelvoran::test::ModalRun> acceptEntry(
    const QString &path, const QString &comment, bool setAsDefault)
{
    // Captured by copy, since the handler runs after this function has returned.
    return whenModalShown<PersonalRemoteVpnEntryDialog>([=](PersonalRemoteVpnEntryDialog *dialog) {
        auto *countries = dialog->findChild<QComboBox *>("serverSitesDedicatedIpCountryCode");
        countries->setCurrentIndex(countries->findData("NLD"));
        dialog->findChild<QLineEdit *>("serverSitesDedicatedIpComment")->setText(comment);
        dialog->findChild<QLineEdit *>("serverSitesPersonalRemoteVpnConfigFilePath")->setText(path);
        dialog->findChild<QCheckBox *>("serverSitesPersonalRemoteVpnSetAsDefaultCheckbox")
            ->setChecked(setAsDefault);
        // In Qt a click on a disabled button does nothing, so this closes the dialog only if the
        // file was accepted.
        dialog->findChild<QPushButton *>("okButton")->click();
    });
}

struct Opened {
    Opened()
        : dialog(nullptr, &os, &backend, false, true),
          list(dialog.findChild<QListWidget *>("serverSitesPersonalRemoteVpnList"))
    {
    }

    QPushButton *button(const QString &name) const { return dialog.findChild<QPushButton *>(name); }
    void save()
    {
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)->click();
    }
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }
    void add() { button("serverSitesPersonalRemoteVpnAdd")->click(); }
    // Selects exactly these rows and removes them with one click, so the numbers are those before
    // the removal. Each must be below the list's count, as item gives null beyond it.
    void remove(const QList<int> &rows)
    {
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
        button("serverSitesPersonalRemoteVpnRemove")->click();
    }

    // The order matters: the dialog takes pointers to os and backend, and list is looked up inside
    // the dialog, so each is built after what it uses and destroyed before it.
    NullOsAbstraction os;
    RecordingBackend backend;
    SettingsDialog dialog;
    QListWidget *list;
};

} // namespace

// Lets the enum be a column of test data. The macro has to stand outside a namespace.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

// The personal remote VPN section inside the settings dialog: the list, the
// entry dialog's result, the default server held for Save, and what the
// stored array keeps: enciphered texts and the entries it cannot show.
class TestPersonalRemoteVpnSection : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;
    std::unique_ptr<ConfigDirectory> m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(!privateKey.isEmpty());
        m_file = m_dir.filePath("home.conf");
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(configText("203.0.113.77").toUtf8());
    }

    void init()
    {
        rawSettings().clear();
        m_config = std::make_unique<ConfigDirectory>();
        // A default from outside this section, so a test can tell a changed default from one left
        // alone.
        GuiSettings().setServerSiteId("USA-Dallas");
    }
    void cleanup() { m_config.reset(); }

    void listAndRemoveButton()
    {
        BackendSettings().setWireGuardCustomConfigs(
            { entry("Office", "198.51.100.60"), entry("Cabin", "203.0.113.61") });
        Opened opened;
        QStringList expected { dedicatedIpDescription(
                                   customWireGuardSite(entry("Office", "198.51.100.60"))),
            dedicatedIpDescription(customWireGuardSite(entry("Cabin", "203.0.113.61"))) };
        expected.sort();
        QCOMPARE(opened.rows(), expected);
        QVERIFY(!opened.list->item(0)->icon().isNull());
        QVERIFY(!opened.button("serverSitesPersonalRemoteVpnRemove")->isEnabled());
        opened.list->item(1)->setSelected(true);
        QVERIFY(opened.button("serverSitesPersonalRemoteVpnRemove")->isEnabled());
        opened.list->clearSelection();
        QVERIFY(!opened.button("serverSitesPersonalRemoteVpnRemove")->isEnabled());
        // The web-store link is an https address the label leaves to the link rule.
        auto *link = opened.dialog.findChild<QLabel *>("serverSitesPersonalRemoteVpnLink");
        QVERIFY(!link->openExternalLinks());
        QVERIFY(link->text().contains("<a href=\"https://"));
        // The same label would carry the count of unreadable entries, of which there are none
        // here.
        QVERIFY(!link->text().contains("cannot be read"));
    }

    // A new entry goes to the end; one whose description is listed adds
    // nothing, becomes current and does not change the default.
    void addEntry_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("added");
        // Home has Cabin's country and host, yet counts as new because the comment is part of the
        // description.
        QTest::newRow("new") << "Home" << true;
        QTest::newRow("same description") << "Cabin" << false;
    }

    void addEntry()
    {
        QFETCH(QString, comment);
        QFETCH(bool, added);
        BackendSettings().setWireGuardCustomConfigs(
            { entry("Cabin", "203.0.113.77"), entry("Attic", "198.51.100.60") });
        Opened opened;
        const QStringList before = opened.rows();
        // The default is asked for in both rows, so the second shows that a duplicate leaves
        // USA-Dallas in place even then.
        const auto modal = acceptEntry(m_file, comment, true);
        opened.add();
        KELVORAN_VERIFY_CLOSED(modal);
        const QString description
            = dedicatedIpDescription(customWireGuardSite(entry(comment, "203.0.113.77")));
        // A new entry is put last and not sorted in, unlike the sorted rows of a freshly opened
        // dialog.
        QCOMPARE(opened.rows(), added ? before + QStringList { description } : before);
        if (!added)
            QCOMPARE(opened.list->currentItem()->text(), description);
        opened.save();
        QCOMPARE(GuiSettings().serverSiteId(), added ? "NLD-203.0.113.77" : "USA-Dallas");
        QCOMPARE(BackendSettings().wireGuardCustomConfigs().size(), added ? 3 : 2);
    }

    // "Set as default" waits for Save; Cancel keeps the old default and drops the entry.
    void cancelDropsEntryAndDefault()
    {
        Opened opened;
        const auto modal = acceptEntry(m_file, "Home", true);
        opened.add();
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(opened.list->count(), 1);
        opened.dialog.reject();
        QCOMPARE(GuiSettings().serverSiteId(), QString("USA-Dallas"));
        QVERIFY(BackendSettings().wireGuardCustomConfigs().isEmpty());
    }

    void removingTheDefaultAsks_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("storedDefault");
        // One of the three entries has gone when the question comes. Cancel stops there and leaves
        // two; Ok goes on until none is left.
        QTest::newRow("Cancel") << QMessageBox::Cancel << 2 << "NLD-198.51.100.62";
        // With the default removed, Save leaves no connection preferences, which the test writes
        // as (none).
        QTest::newRow("Ok") << QMessageBox::Ok << 0 << "(none)";
    }

    void removingTheDefaultAsks()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, left);
        QFETCH(QString, storedDefault);
        BackendSettings().setWireGuardCustomConfigs({ entry("A", "198.51.100.61"),
            entry("B", "198.51.100.62"), entry("C", "198.51.100.63") });
        GuiSettings().setServerSiteId("NLD-198.51.100.62");
        Opened opened;
        QStringList asked;
        const auto modal = whenModalShown<KelvoranMessageBox>([&](KelvoranMessageBox *box) {
            asked << box->text() + " | " + QString::number(opened.list->count());
            box->button(answer)->click();
        });
        opened.remove({ 0, 1, 2 });
        KELVORAN_VERIFY_CLOSED(modal);
        QCOMPARE(asked, QStringList { "You are removing your default server! | 2" });
        QCOMPARE(opened.list->count(), left);
        // Even after Ok the stored default stays until Save.
        QCOMPARE(GuiSettings().serverSiteId(), QString("NLD-198.51.100.62"));
        opened.save();
        QCOMPARE(BackendSettings().wireGuardCustomConfigs().size(), left);
        GuiSettings after;
        QCOMPARE(after.hasConnectionPreferences() ? after.serverSiteId() : "(none)", storedDefault);
        if (!left)
            QCOMPARE(rawSettings().value("server-sites/wireguardcustomconfig/size").toInt(), 0);
    }

    // The file holds the text enciphered; a second dialog reads it back.
    void storedTextStaysEnciphered()
    {
        {
            Opened opened;
            const auto modal = acceptEntry(m_file, "Home", false);
            opened.add();
            KELVORAN_VERIFY_CLOSED(modal);
            opened.save();
        }
        const QByteArray file = settingsFile();
        QVERIFY(!file.contains(privateKey.toUtf8()));
        QVERIFY(!file.contains("[Interface]"));
        QVERIFY(!file.contains(QByteArray("[Interface]").toBase64()));
        Opened again;
        QCOMPARE(again.list->count(), 1);
        const WireGuardConfig read
            = again.list->item(0)->data(Qt::UserRole).value<WireGuardConfig>();
        const WireGuardConfig original("NLD", "Home", configText("203.0.113.77"));
        QCOMPARE(read.privateKey(), original.privateKey());
        QCOMPARE(read.publicKey(), original.publicKey());
        QCOMPARE(read.endpointHost(), original.endpointHost());
        QCOMPARE(read.endpointPort(), original.endpointPort());
        QCOMPARE(read.address(), original.address());
        QCOMPARE(read.configText(), original.configText());
    }

    // A stored entry that cannot be read is counted on the page, survives an
    // unrelated Save byte for byte, and after list changes still deciphers
    // to the same bytes wherever it ends up.
    void unreadableEntryIsKept_data()
    {
        QTest::addColumn<bool>("removeFirst");
        QTest::addColumn<bool>("addOne");
        QTest::addColumn<int>("place");
        // The unreadable entry starts at place 1 and is expected to stay there while a readable
        // one can stand before it. An Add gives Office, it, Home; removing Office leaves it alone
        // at place 0; doing both gives Home, then it at place 1.
        QTest::newRow("an Add") << false << true << 1;
        QTest::newRow("the entry before it removed") << true << false << 0;
        QTest::newRow("removed and added") << true << true << 1;
    }

    void unreadableEntryIsKept()
    {
        QFETCH(bool, removeFirst);
        QFETCH(bool, addOne);
        QFETCH(int, place);
        BackendSettings().setWireGuardCustomConfigs({ entry("Office", "198.51.100.60") });
        // This deciphers but is no usable configuration, having neither an address nor a peer.
        const QByteArray broken = "[Interface]\nPrivateKey = " + privateKey.toUtf8() + "\n";
        {
            // Sealed for place 1, the second element, because the box depends on the element's
            // name.
            std::optional<SecretBox> box = boxOf(1);
            QVERIFY(box);
            // Written past the settings classes. The scope ends before the dialog opens, so the
            // values have reached the file by then.
            QSettings raw = rawSettings();
            raw.setValue("server-sites/wireguardcustomconfig/2/country-code", "DEU");
            raw.setValue("server-sites/wireguardcustomconfig/2/comment", "broken");
            raw.setValue(elementName(1), box->seal(broken));
            raw.setValue("server-sites/wireguardcustomconfig/size", 2);
        }
        const QMap<QString, QVariant> before = rawArray();
        {
            Opened opened;
            QCOMPARE(opened.list->count(), 1);
            QVERIFY(opened.dialog.findChild<QLabel *>("serverSitesPersonalRemoteVpnLink")
                        ->text()
                        .contains("1 stored configuration(s) cannot be read"));
            opened.dialog.findChild<QCheckBox *>("wireguardPriKeyRefreshCheckbox")
                ->setChecked(false);
            opened.save();
        }
        // The sealed texts are part of this comparison, so both entries have to come through
        // unchanged.
        QCOMPARE(rawArray(), before);

        Opened opened;
        if (removeFirst)
            opened.remove({ 0 });
        if (addOne) {
            const auto modal = acceptEntry(m_file, "Home", false);
            opened.add();
            KELVORAN_VERIFY_CLOSED(modal);
        }
        opened.save();
        // One for Office unless removed, one for Home if added and one for the unreadable entry,
        // which gives 3, 1 and 2 for the three rows.
        QCOMPARE(rawSettings().value("server-sites/wireguardcustomconfig/size").toInt(),
            (removeFirst ? 0 : 1) + (addOne ? 1 : 0) + 1);
        // The box is that of the place the entry should have now, so opening with it shows the
        // text is sealed for that place.
        std::optional<SecretBox> box = boxOf(place);
        QVERIFY(box);
        const std::optional<QByteArray> plain
            = box->open(rawSettings().value(elementName(place)).toString());
        QVERIFY(plain);
        QCOMPARE(*plain, broken);
        // Deciphering does not make the entry readable: it is still counted, as its text is
        // incomplete.
        QCOMPARE(BackendSettings().unreadableWireGuardCustomConfigCount(), 1);
    }
};

KELVORAN_TEST_MAIN(TestPersonalRemoteVpnSection)
#include "tst_personalremotevpnsection.moc"
