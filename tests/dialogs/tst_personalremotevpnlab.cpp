/*
 * Takes one WireGuard configuration from a file to working traffic. A key pair is made and its
 * public half registered on the lab's server, then the configuration is entered by clicks and
 * typing through the X server, with an engine behind the settings dialog. Save makes the engine
 * report new server lists, from which a connect model picks its start-up site, and the engine
 * connects to that site. Each step uses the result of the one before, so they run as one long
 * test.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "WhenModalShown.h"
#include "XDriver.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"

#include "NullOsAbstraction.h"
#include "dialogs/PersonalRemoteVpnEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "model/CountryCode.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/WireGuardConnectionPreferences.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiConnectModelHelper.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

using namespace kelvoran::test;

namespace {

const QString linkName = QStringLiteral("kelvoran-wg");

// Runs a tool as root and returns what it printed. The exit status is stored when code is given
// and dropped otherwise, so callers without it have only the output to go by.
QString rootOutput(const QString &program, const QStringList &arguments, int *code = nullptr)
{
    ScopedRoot root;
    QString output;
    const int exit = NamespaceSandbox::run(program, arguments, &output);
    if (code)
        *code = exit;
    return output;
}

} // namespace

// The lab's wireguard-go peer as a personal remote VPN: its configuration
// added through the shown dialog, made the default and saved, becomes the
// connect screen's start-up site and carries traffic.
class TestPersonalRemoteVpnLab : public QObject {
    Q_OBJECT

    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
    }

    void cleanupTestCase()
    {
        // The provider was built on the lab, so it has to go first.
        m_provider.reset();
        m_lab.reset();
    }

    void addedSetAsDefaultAndConnected()
    {
        const QString server = NetworkLab::serverAddresses().at(0);
        const QString privateKey = rootOutput("wg", { "genkey" }).trimmed();
        QProcess pubkey;
        pubkey.start("wg", { "pubkey" });
        pubkey.write(privateKey.toLatin1() + '\n');
        // wg reads its input to the end, so it would keep waiting without this.
        pubkey.closeWriteChannel();
        QVERIFY(pubkey.waitForFinished(kelvoran::test::scaled(30000)));
        const QString clientKey = QString::fromLatin1(pubkey.readAllStandardOutput()).trimmed();
        QVERIFY(!clientKey.isEmpty());
        QCOMPARE(m_lab->vpn().run("wg",
                     { "set", ProviderLab::wireGuardLink(), "peer", clientKey, "allowed-ips",
                         "203.0.113.188/32" }),
            0);
        QTemporaryDir dir;
        QVERIFY(TestUser::own(dir.path()));
        const QString path = dir.filePath("lab-peer.conf");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The first arg call fills %1 to %4 in one pass, so nothing inside a key or address is
            // taken for a marker; the second puts the port into %5.
            file.write(QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 203.0.113.188/32\n"
                                      "DNS = %2\n\n[Peer]\nPublicKey = %3\nAllowedIPs = 0.0.0.0/0\n"
                                      "Endpoint = %4:%5\n")
                           .arg(privateKey, NetworkLab::wireGuardGateway(),
                               m_provider->wireGuardPublicKey(), server)
                           .arg(NetworkLab::wireGuardPort())
                           .toUtf8());
        }
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        // waitFor gives the position of the matching call, or a negative number when none came.
        QVERIFY(engine->waitFor("disconnected") >= 0);

        NullOsAbstraction os;
        SettingsDialog dialog(nullptr, &os, &engine->backend(), false, true);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000)));
        QVERIFY(XDriver::click(dialog.findChild<QPushButton *>("serversWidgetButton")));
        // Filled in only after the handler's steps have succeeded. It must outlive the handler,
        // which holds it by reference.
        QString typed;
        // Set up before the click that opens the dialog. A failed step leaves typed empty and Ok
        // unpressed, which the comparison with path reports.
        const auto entered = whenModalShown<PersonalRemoteVpnEntryDialog>(
            [path, &typed](PersonalRemoteVpnEntryDialog *entry) {
                auto *edit
                    = entry->findChild<QLineEdit *>("serverSitesPersonalRemoteVpnConfigFilePath");
                auto *ok = entry->findChild<QPushButton *>("okButton");
                // The box spans the row; its indicator sits at the left.
                auto *setAsDefault = entry->findChild<QCheckBox *>(
                    "serverSitesPersonalRemoteVpnSetAsDefaultCheckbox");
                // The chain stops at the first failure. Focus comes first because keys go to the
                // focused window. The tick and the enabled Ok are waited for, since X events
                // arrive after the call that sent them.
                if (XDriver::focus(entry->winId()) && XDriver::click(edit) && XDriver::type(path)
                    && XDriver::clickAt(
                        setAsDefault->mapToGlobal(QPoint(8, setAsDefault->height() / 2)))
                    && QTest::qWaitFor([setAsDefault] { return setAsDefault->isChecked(); },
                        kelvoran::test::scaled(5000))
                    && QTest::qWaitFor(
                        [ok] { return ok->isEnabled(); }, kelvoran::test::scaled(5000))) {
                    // Read before Ok, since the field belongs to a dialog that is about to close.
                    typed = edit->text();
                    XDriver::click(ok);
                }
            });
        QVERIFY(XDriver::click(dialog.findChild<QPushButton *>("serverSitesPersonalRemoteVpnAdd")));
        KELVORAN_TRY_VERIFY_CLOSED(entered);
        QTRY_COMPARE(typed, path);
        // While the entry dialog is modal it blocks input to the settings dialog, and a click on
        // Save would be lost.
        QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
        // The search for the report starts here, so one from before Save is not mistaken for its
        // result.
        const int from = engine->calls().size();
        QVERIFY(XDriver::click(
            dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)));
        QTRY_VERIFY(!dialog.isVisible());
        QVERIFY(dialog.isDefaultServerChanged());

        // The connect screen starts on it, from the lists Save had rebuilt.
        const int report = engine->waitFor("newconfig:", from);
        QVERIFY(report >= 0);
        // The model gets its lists from the engine's report, not from the dialog.
        QmlGuiConnectModel model(nullptr, nullptr);
        model.helper()->updateServerSiteLists(
            ServerSiteDetailsLists::fromJsonObject(engine->calls().at(report).json));
        // No site is chosen by hand, so this is the one a start-up would take.
        const ServerSiteDetails startup = model.helper()->currentSite();
        // The first country of the list, as the dialog offers it.
        QCOMPARE(startup.serverSiteId(),
            CountryCode::allSortedByName().first()->alpha3Code() + '-' + server);
        QCOMPARE(startup.dedicatedIp(), server);

        // Counted before start, so the wait below sees only the states of this connection.
        const int started = engine->calls().size();
        engine->start(QSharedPointer<WireGuardConnectionPreferences>::create(
            startup, NetworkLab::wireGuardPort()));
        const int connected = engine->waitFor("state:CONNECTED", started, 120000);
        QVERIFY(connected >= 0);
        QCOMPARE(engine->calls().at(connected).json.value("remote-ip").toString(), server);
        const QString address = rootOutput("ip", { "-4", "-o", "addr", "show", "dev", linkName });
        QVERIFY2(address.contains("inet 203.0.113.188/"), qPrintable(address));
        // wg derives this key from the interface's private key, so a match shows that the key from
        // the typed file is in use.
        QCOMPARE(rootOutput("wg", { "show", linkName, "public-key" }).trimmed(), clientKey);
        // Starts at a failing value; ping ends with 0 once at least one of the three requests is
        // answered.
        int pingCode = -1;
        const QString ping
            = rootOutput("ping", { "-c", "3", "-W", "5", NetworkLab::target() }, &pingCode);
        QVERIFY2(pingCode == 0, qPrintable(ping));
        // Each line holds a peer's key, a tab and the time of its last handshake, 0 for none. One
        // peer gives two fields; a second line would make it three.
        const QString handshakes = rootOutput("wg", { "show", linkName, "latest-handshakes" });
        const QStringList fields = handshakes.trimmed().split('\t');
        QVERIFY2(fields.size() == 2 && fields.at(1).toLongLong() > 0, qPrintable(handshakes));
        // The client stops before its peer is taken off the server, so no live tunnel loses its
        // other end.
        QVERIFY(engine->stop());
        engine.reset();
        // The lab outlives the engine, so the peer added above is taken off its link again.
        m_lab->vpn().run(
            "wg", { "set", ProviderLab::wireGuardLink(), "peer", clientKey, "remove" });
    }
};

KELVORAN_ROOT_TEST_MAIN(TestPersonalRemoteVpnLab)
#include "tst_personalremotevpnlab.moc"
