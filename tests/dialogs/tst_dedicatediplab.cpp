/*
 * Takes a dedicated IP from the settings dialog to a running engine in two tests. The first fills
 * in the entry by direct widget calls and reads the engine's messages after Save and after a
 * connection has ended; the second types the entry through the X server, reads it back from the
 * settings and connects with it. Both tests share one NetworkLab, while each creates its own
 * EngineLab. The engine's messages gather in calls(), and waitFor() gives an index into them, so a
 * test notes the size of calls() before an action to find just what came after it.
 */
#include "ConfigDirectory.h"
#include "NamespaceSandbox.h"
#include "NullOsAbstraction.h"
#include "TestMain.h"
#include "TestTime.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"

#include "ScreenGrab.h"
#include "WhenModalShown.h"
#include "XDriver.h"

#include "dialogs/ServerSiteEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "model/ConnectVia.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/ServerSiteDetailsLists.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"
#include "settings/GuiServerSitesOrder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <memory>

using kelvoran::test::EngineLab;
using kelvoran::test::NetworkLab;
using kelvoran::test::whenModalShown;
using kelvoran::test::XDriver;

// A dedicated IP added in the settings dialog reaches the backend engine as
// the program runs it: Save has it rebuild its lists, the entry comes back in
// the next disconnected state, and an entry typed through the X server
// connects to the lab's OpenVPN server.
class TestDedicatedIpLab : public QObject {
    Q_OBJECT

    std::unique_ptr<NetworkLab> m_lab;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
    }

    void cleanupTestCase() { m_lab.reset(); }

    // The settings dialog is never shown here: click(), setText() and setCurrentIndex() work on
    // hidden widgets too, so this test needs no X input.
    void savedEntryHeadsCustomFirst()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        QVERIFY(engine->waitFor("disconnected") >= 0);

        NullOsAbstraction os;
        SettingsDialog dialog(nullptr, &os, &engine->backend(), false, true);
        const auto entered = whenModalShown<ServerSiteEntryDialog>([](ServerSiteEntryDialog
                                                                           *entry) {
            auto *countries = entry->findChild<QComboBox *>("serverSitesDedicatedIpCountryCode");
            countries->setCurrentIndex(countries->findData("USA"));
            entry->findChild<QLineEdit *>("serverSitesDedicatedIpComment")->setText("Lab office");
            entry->findChild<QLineEdit *>("serverSitesDedicatedIpAddress")->setText("203.0.113.7");
            entry->findChild<QCheckBox *>("serverSitesOpenVpnSupported")->setChecked(true);
            entry->findChild<QPushButton *>("okButton")->click();
        });
        // click() runs the connected slot directly, so the entry dialog's modal run happens inside
        // this call, and the handler must be in place before it.
        dialog.findChild<QPushButton *>("serverSitesDedicatedIpAdd")->click();
        KELVORAN_VERIFY_CLOSED(entered);

        // Taken before Save, so that messages the engine sent earlier are neither found nor
        // counted.
        const int from = engine->calls().size();
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)->click();
        // Save has the engine rebuild its lists once; the entry is in them.
        const int report = engine->waitFor("newconfig:", from);
        QVERIFY(report >= 0);
        // A second rebuild would be reported after the first, so it gets time to arrive; counting
        // at once could miss it and still give 1.
        QTest::qWait(kelvoran::test::scaled(1000));
        int reports = 0;
        for (int i = from; i < engine->calls().size(); ++i)
            reports += engine->calls().at(i).text.startsWith("newconfig:") ? 1 : 0;
        QCOMPARE(reports, 1);
        QCOMPARE(firstCustom(engine->calls().at(report).json), QString("USA-203.0.113.7"));

        // And in the next disconnected state, after a connection, heading
        // "Custom First".
        engine->start(EngineLab::openVpnPreferences());
        QVERIFY(engine->waitFor("state:CONNECTED", report) >= 0);
        // Taken after the connection and before the stop, since the "disconnected" from the
        // engine's start is also in calls() and would otherwise satisfy the wait.
        const int stopped = engine->calls().size();
        QVERIFY(engine->stop());
        const int index = engine->waitFor("disconnected", stopped);
        QVERIFY(index >= 0);
        QCOMPARE(firstCustom(engine->calls().at(index).json), QString("USA-203.0.113.7"));
    }

    void typedEntryConnects()
    {
        // The provider's bundle names the dedicated sites' OpenVPN files; the
        // lab's own file serves.
        {
            // The inner block closes the file at its end. The copy is written before the engine is
            // created.
            QFile lab(m_lab->configDirectory().filePath(NetworkLab::openVpnConfig("udp")));
            QVERIFY(lab.open(QIODevice::ReadOnly));
            m_lab->configDirectory().write("dedicated-udp.conf", lab.readAll());
        }
        // An address at which the lab has a server, as this entry has to carry a real connection.
        const QString address = NetworkLab::serverAddresses().first();
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        QVERIFY(engine->waitFor("disconnected") >= 0);

        NullOsAbstraction os;
        SettingsDialog dialog(nullptr, &os, &engine->backend(), false, true);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000)));
        QVERIFY(XDriver::click(dialog.findChild<QPushButton *>("serversWidgetButton")));
        QString typed;
        const auto entered = whenModalShown<ServerSiteEntryDialog>(
            [address, &typed](ServerSiteEntryDialog *entry) {
                auto *edit = entry->findChild<QLineEdit *>("serverSitesDedicatedIpAddress");
                auto *ok = entry->findChild<QPushButton *>("okButton");
                auto *openVpn = entry->findChild<QCheckBox *>("serverSitesOpenVpnSupported");
                // The click reaches the box only once the server has shown it: a
                // busy machine may need it again.
                const auto tick = [openVpn] {
                    return XDriver::click(openVpn)
                        && QTest::qWaitFor([openVpn] { return openVpn->isChecked(); },
                            kelvoran::test::scaled(2000));
                };
                // Each step runs only if the one before it succeeded. The box is looked at before
                // it is ticked, since a click on a ticked box would clear it, and the second
                // tick() runs only when the first did not take. Unless all of this succeeds, typed
                // stays empty.
                if (XDriver::focus(entry->winId()) && XDriver::click(edit) && XDriver::type(address)
                    && (openVpn->isChecked() || tick() || tick())
                    && QTest::qWaitFor(
                        [ok] { return ok->isEnabled(); }, kelvoran::test::scaled(5000))) {
                    typed = edit->text();
                    XDriver::click(ok);
                }
            });
        // Unlike the direct click() in the other test, this one arrives as an X event, so the
        // checks that follow retry while events are handled.
        QVERIFY(XDriver::click(dialog.findChild<QPushButton *>("serverSitesDedicatedIpAdd")));
        KELVORAN_TRY_VERIFY_CLOSED(entered);
        auto *list = dialog.findChild<QListWidget *>("serverSitesDedicatedIpList");
        // Matched by containment, so the item may show more than the bare address.
        QTRY_VERIFY(!list->findItems(address, Qt::MatchContains).isEmpty());
        QCOMPARE(typed, address);
        QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
        QVERIFY(XDriver::click(
            dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)));
        QTRY_VERIFY(!dialog.isVisible());

        BackendSettings settings;
        QList<KelvoranServerSite> sites = dedicatedIps(settings);
        sites.erase(
            std::remove_if(sites.begin(), sites.end(),
                [&](const KelvoranServerSite &site) { return site.dedicatedIp() != address; }),
            sites.end());
        QCOMPARE(sites.size(), 1);
        QVERIFY(sites.first().isOpenVpnSupported());
        const int from = engine->calls().size();
        // Built from the site as read back from the settings, not from the typed text, so the
        // connection depends on what Save stored, including its OpenVPN support.
        engine->start(QSharedPointer<OpenVpnConnectionPreferences>::create(
            toServerSiteDetails(sites.first()), ConnectVia::udp(), QStringLiteral("AES-256-GCM"),
            QStringLiteral("SHA512"), NetworkLab::udpPort(), QList<int> { NetworkLab::udpPort() },
            SecureTunnelNone, 0, 0));
        const int connected = engine->waitFor("state:CONNECTED", from, 120000);
        QVERIFY(connected >= 0);
        // Being connected is not enough: the engine must name the typed address as its remote end.
        QCOMPARE(engine->calls().at(connected).json.value("remote-ip").toString(), address);
        QVERIFY(engine->stop());
    }

private:
    // The id heading the "Custom First" order of a message's site lists.
    static QString firstCustom(const QJsonObject &message)
    {
        ServerSiteDetailsLists lists = ServerSiteDetailsLists::fromJsonObject(message);
        // With a single site, heading the order would prove nothing. The text returned here
        // matches no expected id, so the caller's comparison fails and prints the count.
        if (lists.count() < 2)
            return "too few sites: " + QString::number(lists.count());
        lists.sort(GuiServerSitesOrder::customFirst()->getComparator());
        const ServerSiteDetails first = lists.serverSites().first();
        // If another site comes first, its id is returned with a suffix, so the failed comparison
        // shows which site took the place.
        return first.dedicatedIp() == "203.0.113.7" ? first.serverSiteId()
                                                    : first.serverSiteId() + " (not dedicated)";
    }
};

KELVORAN_ROOT_TEST_MAIN(TestDedicatedIpLab)
#include "tst_dedicatediplab.moc"
