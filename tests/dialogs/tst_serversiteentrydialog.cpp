/*
 * Checks the dialog that enters or edits a dedicated-IP server, without ever showing it: widgets
 * are found by object name and their hidden flags, texts and check states are compared. Before
 * every test function and data row, init() lays out a configuration directory with two fixture
 * files and stores a default server. An Entry then builds the dialog, so files and settings must
 * be in place first. Values go in through the widgets or through loadServerSite(), and come out as
 * visible rows, the state of Ok, or the site returned by serverSite().
 */
#include "ConfigDirectory.h"
#include "TestMain.h"

#include "dialogs/ServerSiteEntryDialog.h"
#include "model/CountryCode.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {

// The order matters: shown() reports names in this order, and freshDialog() compares its result as
// an ordered list. The labels that explain a bad address or port are not listed here; validation()
// looks at those itself.
const QStringList rows { "serverSitesDedicatedIpAddress", "serverSitesProtocolFilter",
    "serverSitesOpenVpnSupported", "serverSitesPortFilter", "serverSitesOpenConnectSupported",
    "serverSitesDedicatedOpenConnectPortNumber", "serverSitesWireGuardSupported",
    "serverSitesDedicatedWireGuardPortNumber", "serverSitesSetAsDefaultCheckbox",
    "serverAlreadyInUse", "selecteOneTunnelType", "localhostSelected" };

// The dialog over the fixture bundle, looked at through its object names.
struct Entry {
    // findChild() gives null for an unknown name, and the callers use the pointer at once, so the
    // names in this test must match the object names in the dialog. The typed lookups below also
    // need the widget class to match.
    QWidget *widget(const QString &name) const { return dialog.findChild<QWidget *>(name); }
    QLineEdit *edit(const QString &name) const { return dialog.findChild<QLineEdit *>(name); }
    QCheckBox *box(const QString &name) const { return dialog.findChild<QCheckBox *>(name); }
    QComboBox *combo(const QString &name) const { return dialog.findChild<QComboBox *>(name); }
    bool okEnabled() const { return dialog.findChild<QPushButton *>("okButton")->isEnabled(); }
    // What a person would see once the dialog is shown.
    QStringList shown() const
    {
        // Asks isHidden() and not isVisible(): the dialog is not shown in these tests, so
        // isVisible() would be false for every row. isHidden() reports the widget's own flag and
        // ignores hidden parents.
        QStringList names;
        for (const QString &name : rows) {
            if (!widget(name)->isHidden())
                names << name;
        }
        return names;
    }
    QStringList items(const QString &name) const
    {
        QStringList texts;
        // Texts are collected in index order, so comparing the result checks the order of the
        // entries as well as their wording.
        for (int i = 0; i < combo(name)->count(); ++i)
            texts << combo(name)->itemText(i);
        return texts;
    }

    // Built together with the Entry. A test that changes a fixture file has to do so before it
    // declares its Entry, as openConnectPortWithoutDefault() does.
    ServerSiteEntryDialog dialog;
};

} // namespace

// The dedicated-IP entry dialog: its fresh state from the provider's files,
// the input check, and the site it builds or loads.
class TestServerSiteEntryDialog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // QTest calls init() before every data row too, so a file rewritten by one test does not
        // reach the next one.
        m_config = std::make_unique<ConfigDirectory>();
        for (const char *name : { "openconnect.json", "config5.json" })
            m_config->addFixture(QString("catalogue-bundle/") + name, name);
        // This default differs from the sites the tests below type or load, so "Set as default"
        // has a reason to be ticked only where a test stores another id.
        GuiSettings().setServerSiteId("USA-Dallas");
    }
    // Runs after a failed test as well. Releasing here means the old directory object is gone
    // before init() makes a new one; assigning over it would build the new one first.
    void cleanup() { m_config.reset(); }

    void freshDialog()
    {
        Entry entry;
        QCOMPARE(entry.dialog.windowTitle(), QString("Add new dedicated Ip"));
        // WireGuard alone is ticked at the start, so its port row shows while the OpenConnect port
        // and both filter rows stay hidden.
        QCOMPARE(entry.shown(),
            (QStringList { "serverSitesDedicatedIpAddress", "serverSitesOpenVpnSupported",
                "serverSitesOpenConnectSupported", "serverSitesWireGuardSupported",
                "serverSitesDedicatedWireGuardPortNumber", "serverSitesSetAsDefaultCheckbox" }));
        QVERIFY(!entry.box("serverSitesOpenVpnSupported")->isChecked());
        QVERIFY(!entry.box("serverSitesOpenConnectSupported")->isChecked());
        QVERIFY(entry.box("serverSitesWireGuardSupported")->isChecked());
        QVERIFY(!entry.box("serverSitesSetAsDefaultCheckbox")->isChecked());
        QCOMPARE(entry.edit("serverSitesDedicatedWireGuardPortNumber")->text(), QString("1443"));
        // The OpenConnect field is filled although its row is hidden, so ticking that type later
        // starts from 4443.
        QCOMPARE(entry.edit("serverSitesDedicatedOpenConnectPortNumber")->text(), QString("4443"));
        QVERIFY(entry.edit("serverSitesDedicatedIpAddress")->text().isEmpty());
        // An empty address blocks Ok without any complaint: none of the warning rows is in the
        // shown list above.
        QVERIFY(!entry.okEnabled());
        QCOMPARE(entry.items("serverSitesProtocolFilter"), (QStringList { "Any", "UDP", "TCP" }));
        QCOMPARE(entry.items("serverSitesPortFilter"), (QStringList { "Any", "443", "1194" }));

        // The expected entries come from the same sorted country list that the combo box should
        // follow: name as text, three-letter code as item data.
        QStringList names;
        QStringList codes;
        for (const CountryCode *country : CountryCode::allSortedByName()) {
            names << country->name();
            codes << country->alpha3Code();
        }
        QComboBox *countries = entry.combo("serverSitesDedicatedIpCountryCode");
        QCOMPARE(entry.items("serverSitesDedicatedIpCountryCode"), names);
        // The item texts were compared first. QCOMPARE leaves the test on a mismatch, so the
        // counts agree here and codes.at(i) stays in range.
        for (int i = 0; i < countries->count(); ++i)
            QCOMPARE(countries->itemData(i).toString(), codes.at(i));
        QCOMPARE(countries->currentIndex(), 0);
    }

    // Without a default port in openconnect.json the field says 22.
    void openConnectPortWithoutDefault()
    {
        // An empty JSON object still parses but holds no port, which separates the built-in
        // fallback of 22 from the 4443 seen with the fixture.
        m_config->write("openconnect.json", "{}");
        Entry entry;
        QCOMPARE(entry.edit("serverSitesDedicatedOpenConnectPortNumber")->text(), QString("22"));
    }

    void validation_data()
    {
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<bool>("configure");
        QTest::addColumn<QString>("address");
        // One letter for each ticked box: O for OpenVPN, C for OpenConnect, W for WireGuard. "OCW"
        // ticks all three and an empty string ticks none.
        QTest::addColumn<QString>("tunnels");
        // Typed into both port fields.
        QTest::addColumn<QString>("port");
        // Expected warning labels, in the order validation() walks its own label list, because the
        // two lists are compared element by element.
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("protocolRow");
        QTest::addColumn<bool>("portRow");
        const QStringList used { "198.51.100.20", "203.0.113.50" };
        const QStringList none;
        QTest::newRow("free address") << used << false << "203.0.113.7"
                                      << "W"
                                      << "4443" << none << true << false << false;
        QTest::newRow("used by a dedicated entry")
            << used << false << "198.51.100.20"
            << "W"
            << "4443" << QStringList { "serverAlreadyInUse" } << false << false << false;
        QTest::newRow("used by a personal endpoint")
            << used << false << "203.0.113.50"
            << "W"
            << "4443" << QStringList { "serverAlreadyInUse" } << false << false << false;
        // The address is in the used list, yet it belongs to the entry being configured, so no
        // warning appears and Ok stays enabled. The same address typed into a new entry is refused
        // above.
        QTest::newRow("configuring that entry itself") << used << true << "198.51.100.20"
                                                       << "W"
                                                       << "4443" << none << true << false << false;
        QTest::newRow("localhost warns, still allowed")
            << used << false << "127.0.0.1"
            << "W"
            << "4443" << QStringList { "localhostSelected" } << true << false << false;
        QTest::newRow("used address with a leading zero")
            << used << false << "198.51.100.020"
            << "W"
            << "4443" << QStringList { "addressReason" } << false << false << false;
        QTest::newRow("incomplete address")
            << used << false << "203.0.113."
            << "W"
            << "4443" << QStringList { "addressReason" } << false << false << false;
        QTest::newRow("group above 255")
            << used << false << "203.0.113.256"
            << "W"
            << "4443" << QStringList { "addressReason" } << false << false << false;
        // Nothing typed yet is no mistake to explain, so no label shows, but Ok stays disabled.
        QTest::newRow("no address yet") << used << false << ""
                                        << "W"
                                        << "4443" << none << false << false << false;
        // Both port fields are empty here, but OpenConnect is not ticked, so just the WireGuard
        // reason is expected.
        QTest::newRow("WireGuard, empty port")
            << used << false << "203.0.113.7"
            << "W"
            << "" << QStringList { "wireGuardPortReason" } << false << false << false;
        QTest::newRow("no tunnel type")
            << used << false << "203.0.113.7"
            << ""
            << "4443" << QStringList { "selecteOneTunnelType" } << false << false << false;
        QTest::newRow("OpenConnect, empty port")
            << used << false << "203.0.113.7"
            << "C"
            << "" << QStringList { "openConnectPortReason" } << false << true << false;
        // Together with the next two rows this pins the limits of the port: 0 and 65536 are
        // refused, 65535 is accepted.
        QTest::newRow("OpenConnect, port 0")
            << used << false << "203.0.113.7"
            << "C"
            << "0" << QStringList { "openConnectPortReason" } << false << true << false;
        QTest::newRow("OpenConnect, port 65535") << used << false << "203.0.113.7"
                                                 << "C"
                                                 << "65535" << none << true << true << false;
        QTest::newRow("OpenConnect, port 65536")
            << used << false << "203.0.113.7"
            << "C"
            << "65536" << QStringList { "openConnectPortReason" } << false << true << false;
        // The empty port fields do no harm, since neither OpenConnect nor WireGuard is ticked.
        // OpenVPN brings up both filter rows, while OpenConnect alone brings up the protocol row.
        QTest::newRow("OpenVPN alone") << used << false << "203.0.113.7"
                                       << "O"
                                       << "" << none << true << true << true;
        QTest::newRow("all three") << used << false << "203.0.113.7"
                                   << "OCW"
                                   << "443" << none << true << true << true;
    }

    void validation()
    {
        QFETCH(QStringList, used);
        QFETCH(bool, configure);
        QFETCH(QString, address);
        QFETCH(QString, tunnels);
        QFETCH(QString, port);
        QFETCH(QStringList, labels);
        QFETCH(bool, ok);
        QFETCH(bool, protocolRow);
        QFETCH(bool, portRow);
        Entry entry;
        // Set before the address, so the used list is already known when the address arrives by
        // either path below.
        entry.dialog.setUsedAddresses(used);
        if (configure) {
            GuiSettings settings;
            // A locked address field cannot be typed into by a user, so in this case the address
            // arrives as part of a stored site.
            entry.dialog.loadServerSite(makeUserDedicatedIpSite("USA", "office", address, QDir(),
                                            "", 0, true, 1443, false, 22, false, {}),
                settings);
            QVERIFY(!entry.widget("serverSitesDedicatedIpAddress")->isEnabled());
        } else {
            entry.edit("serverSitesDedicatedIpAddress")->setText(address);
        }
        // All three boxes are set either way, because a fresh dialog starts with WireGuard ticked
        // and the loaded site has it ticked too.
        entry.box("serverSitesOpenVpnSupported")->setChecked(tunnels.contains('O'));
        entry.box("serverSitesOpenConnectSupported")->setChecked(tunnels.contains('C'));
        entry.box("serverSitesWireGuardSupported")->setChecked(tunnels.contains('W'));
        entry.edit("serverSitesDedicatedOpenConnectPortNumber")->setText(port);
        entry.edit("serverSitesDedicatedWireGuardPortNumber")->setText(port);

        QStringList shownLabels;
        // Checks all six labels, not just the expected ones, so an extra warning fails the row as
        // surely as a missing one.
        for (const char *label :
            { "serverAlreadyInUse", "selecteOneTunnelType", "localhostSelected", "addressReason",
                "openConnectPortReason", "wireGuardPortReason" }) {
            if (!entry.widget(label)->isHidden())
                shownLabels << label;
        }
        QCOMPARE(shownLabels, labels);
        QCOMPARE(entry.okEnabled(), ok);
        QCOMPARE(!entry.widget("serverSitesProtocolFilter")->isHidden(), protocolRow);
        QCOMPARE(!entry.widget("serverSitesPortFilter")->isHidden(), portRow);
        // The port rows need no column of their own: each follows its tunnel box, whatever the
        // address and port are.
        QCOMPARE(!entry.widget("serverSitesDedicatedOpenConnectPortNumber")->isHidden(),
            tunnels.contains('C'));
        QCOMPARE(!entry.widget("serverSitesDedicatedWireGuardPortNumber")->isHidden(),
            tunnels.contains('W'));
    }

    // The typed entry becomes a user-made dedicated site named after country and address.
    void typedEntryBecomesUserSite()
    {
        Entry entry;
        QComboBox *countries = entry.combo("serverSitesDedicatedIpCountryCode");
        // The country is picked by its code, stored as item data, so the test does not depend on
        // the displayed name or its position in the list.
        countries->setCurrentIndex(countries->findData("USA"));
        entry.edit("serverSitesDedicatedIpComment")->setText("Home");
        entry.edit("serverSitesDedicatedIpAddress")->setText("203.0.113.7");
        entry.box("serverSitesOpenVpnSupported")->setChecked(true);
        // The texts must be among the entries that freshDialog() lists, so that setCurrentText()
        // finds an item to select.
        entry.combo("serverSitesProtocolFilter")->setCurrentText("TCP");
        entry.combo("serverSitesPortFilter")->setCurrentText("443");
        entry.box("serverSitesOpenConnectSupported")->setChecked(true);
        entry.edit("serverSitesDedicatedOpenConnectPortNumber")->setText("8443");
        entry.edit("serverSitesDedicatedWireGuardPortNumber")->setText("51820");
        entry.box("serverSitesSetAsDefaultCheckbox")->setChecked(true);
        QVERIFY(entry.okEnabled());

        const KelvoranServerSite site = entry.dialog.serverSite();
        // The WireGuard box was not touched, so the expected site has WireGuard on, with the typed
        // port 51820, purely from the fresh state.
        QCOMPARE(site,
            makeUserDedicatedIpSite("USA", "Home", "203.0.113.7", QDir(QString()), "TCP", 443, true,
                51820, true, 8443, true, {}));
        // The id joins country code and address with a hyphen; the comment "Home" takes no part in
        // it.
        QCOMPARE(site.serverSiteId(), QString("USA-203.0.113.7"));
        QVERIFY(!site.isServerManaged());
        QVERIFY(!site.hasWireGuardKeyData());
        QVERIFY(entry.dialog.isSetAsDefault());
    }

    // Configuring fills every field, locks the address and ticks "Set as
    // default" exactly for the stored default.
    void configuringLoadsEveryField_data()
    {
        QTest::addColumn<QString>("storedDefault");
        QTest::addColumn<bool>("setAsDefault");
        QTest::newRow("the default server") << "DEU-198.51.100.20" << true;
        QTest::newRow("another default") << "USA-Dallas" << false;
    }

    void configuringLoadsEveryField()
    {
        QFETCH(QString, storedDefault);
        QFETCH(bool, setAsDefault);
        GuiSettings settings;
        settings.setServerSiteId(storedDefault);
        // Values differ from a fresh dialog wherever possible: WireGuard off, ports 51820 and
        // 8443, 1194 as filter. A field that loadServerSite() left alone would therefore show up.
        const KelvoranServerSite stored = makeUserDedicatedIpSite("DEU", "Office", "198.51.100.20",
            QDir(QString()), "UDP", 1194, false, 51820, true, 8443, true, {});
        Entry entry;
        // Contains the site's own address on purpose: Ok must still be enabled once the site is
        // loaded.
        entry.dialog.setUsedAddresses({ "198.51.100.20", "203.0.113.50" });
        entry.dialog.loadServerSite(stored, settings);

        QCOMPARE(entry.combo("serverSitesDedicatedIpCountryCode")->currentData().toString(),
            QString("DEU"));
        QCOMPARE(entry.edit("serverSitesDedicatedIpComment")->text(), QString("Office"));
        QCOMPARE(entry.edit("serverSitesDedicatedIpAddress")->text(), QString("198.51.100.20"));
        QVERIFY(!entry.widget("serverSitesDedicatedIpAddress")->isEnabled());
        QCOMPARE(entry.combo("serverSitesProtocolFilter")->currentText(), QString("UDP"));
        QCOMPARE(entry.combo("serverSitesPortFilter")->currentText(), QString("1194"));
        QVERIFY(entry.box("serverSitesOpenVpnSupported")->isChecked());
        QVERIFY(entry.box("serverSitesOpenConnectSupported")->isChecked());
        QVERIFY(!entry.box("serverSitesWireGuardSupported")->isChecked());
        QCOMPARE(entry.edit("serverSitesDedicatedOpenConnectPortNumber")->text(), QString("8443"));
        QCOMPARE(entry.edit("serverSitesDedicatedWireGuardPortNumber")->text(), QString("51820"));
        QCOMPARE(entry.box("serverSitesSetAsDefaultCheckbox")->isChecked(), setAsDefault);
        // Valid as loaded: Ok at once.
        QVERIFY(entry.okEnabled());
        // Loading and building again must give an equal site, so configuring an entry and pressing
        // Ok without edits changes nothing.
        QCOMPARE(entry.dialog.serverSite(), stored);
    }

private:
    // Held from init() to cleanup(), and so outlives the Entry in a test function, which is a
    // local there.
    std::unique_ptr<ConfigDirectory> m_config;
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it, as the next line does.
KELVORAN_TEST_MAIN(TestServerSiteEntryDialog)
#include "tst_serversiteentrydialog.moc"
