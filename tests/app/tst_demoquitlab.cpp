#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "TrayHost.h"
#include "XDriver.h"
#include "lab/DemoLab.h"
#include "lab/EngineLab.h"
#include "lab/LabProcess.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/TunnelType.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QRect>
#include <memory>

using namespace kelvoran::test;

namespace {

// The client namespace's IPv4 default route, as "ip route" prints it.
QStringList defaultRoute()
{
    QString output;
    NamespaceSandbox::run("ip", { "-4", "route", "show", "default" }, &output);
    return output.trimmed().split(' ', Qt::SkipEmptyParts);
}

// The same choice through the user's own proxy.
QSharedPointer<ConnectionPreferences> viaCustomProxy(const ConnectionPreferences &preferences)
{
    return QSharedPointer<OpenVpnConnectionPreferences>::create(preferences.serverSiteDetails(),
        ConnectVia::tcpWithCustomProxy(), preferences.cipher(), preferences.auth(),
        preferences.port(), preferences.availablePorts(), SecureTunnelNone, 0, 0);
}

} // namespace

// The real program in the demo lab, closed by its user while a connection
// starts: it ends at once and leaves the machine as it was.
class TestDemoQuitLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_tray = std::make_unique<TrayHost>();
        QVERIFY2(m_tray->isUp(), qPrintable(m_tray->failure()));
        // Loaded once here, so that the first chain does not show in a snapshot.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanupTestCase() { m_tray.reset(); }

    // The start-up waits, for a default route that does not come or inside
    // the tunnel's start for the custom proxy's name, which the resolver
    // does not answer; the user closes the window and confirms: the start-up
    // takes the abort, and the program ends without waiting out its bound.
    void closeWhileConnecting_data()
    {
        QTest::addColumn<QString>("waitingFor");
        QTest::addColumn<QString>("waitLine");
        QTest::addColumn<QString>("abortLine");

        QTest::newRow("a default route") << "route"
                                         << "Waiting for default route"
                                         << "Connection aborted before default route was found";
        QTest::newRow("the custom proxy's address") << "proxy"
                                                    << "Looking up the proxy"
                                                    << "The proxy's look-up was aborted";
    }

    void closeWhileConnecting()
    {
        QFETCH(QString, waitingFor);
        QFETCH(QString, waitLine);
        QFETCH(QString, abortLine);

        TemporaryHome home;
        QVERIFY(TestUser::own(home.path()));
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        GuiSettings().setShowTheme(1);
        GuiSettings().setStillActiveWarningEnabled(true);

        DemoLab lab(TestUser::uid(), TestUser::gid());
        QVERIFY2(lab.isUp(), qPrintable(lab.failure()));
        QVERIFY(lab.install(KELVORAN_BINARY));
        {
            QSharedPointer<ConnectionPreferences> preferences
                = EngineLab::openVpnPreferences(waitingFor == "proxy" ? "tcp" : "udp");
            QVERIFY(preferences);
            if (waitingFor == "proxy") {
                preferences = viaCustomProxy(*preferences);
                BackendSettings backend;
                // Only the proxy's name is left to look up, inside the tunnel's start.
                backend.setLookupHostnameBeforeConnecting(false);
                backend.setProxySettings(ProxySettings::CUSTOM);
                backend.setProxyCustomProtocol(BackendSettings::HTTP);
                QVERIFY(backend.setProxyCustomAddress(NetworkLab::proxyName()));
                QVERIFY(backend.setProxyCustomPort("3128"));
            }
            Settings settings;
            settings.setTunnelType(TunnelType::openVpn());
            settings.saveConnectionPreferences(*preferences);
        }
        const QString before = NetworkLab::snapshot();

        const QSharedPointer<QProcess> process = lab.startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        LabProcess client(process);
        const auto log = [&client] { return QString::fromUtf8(client.output().right(6000)); };
        QList<WId> windows;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(windows = XDriver::windowsOfProcess(client.processId())).isEmpty(), 60000);
        const WId window = windows.first();
        // Clear of the tray host's strip at the top left.
        QVERIFY(XDriver::xdotool({ "windowmove", QString::number(window), "300", "100" }));

        // The first-page login, as in the smoke test.
        QVERIFY2(client.waitFor("QmlMainWindow::vpnPasswordRequest", 60000), qPrintable(log()));
        QTRY_VERIFY(!XDriver::geometry(window).isNull());
        const QRect frame = XDriver::geometry(window);
        QTest::qWait(kelvoran::test::scaled(500));
        QVERIFY(XDriver::clickAt(frame.topLeft() + QPoint(frame.width() / 2, 142)));
        QVERIFY(XDriver::type(DemoLab::user()));
        QVERIFY(XDriver::key("Tab"));
        QVERIFY(XDriver::type(DemoLab::password()));
        QVERIFY(XDriver::key("Return"));
        QVERIFY2(client.waitFor("user logged in status  \"true\"", 60000), qPrintable(log()));
        QTest::qWait(kelvoran::test::scaled(1000));

        const QStringList route = defaultRoute();
        QVERIFY(!route.isEmpty());
        if (waitingFor == "route") {
            QCOMPARE(NamespaceSandbox::run("ip", QStringList { "-4", "route", "del" } + route), 0);
        } else {
            for (const QString protocol : { "udp", "tcp" }) {
                QCOMPARE(lab.network().isp().run("iptables",
                             { "-I", "INPUT", "-d", NetworkLab::ispResolver(), "-p", protocol,
                                 "--dport", "53", "-j", "DROP" }),
                    0);
            }
        }
        // The Connect button across the bottom, above the update bar.
        QVERIFY(XDriver::clickAt(frame.topLeft() + QPoint(frame.width() / 2, frame.height() - 77)));
        QVERIFY2(client.waitFor(waitLine.toUtf8(), 10000), qPrintable(log()));

        QVERIFY(XDriver::closeFromFrame(window));
        WId box = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const WId each : XDriver::windowsOfProcess(client.processId())) {
                    if (each != window)
                        box = each;
                }
                return box != 0;
            }(),
            10000);
        QTRY_VERIFY(!XDriver::geometry(box).isNull());
        QVERIFY(XDriver::focus(box));
        QElapsedTimer sinceYes;
        sinceYes.start();
        QVERIFY(XDriver::key("alt+y"));
        QTRY_VERIFY2_WITH_TIMEOUT(!client.isRunning(), qPrintable(log()), 5000);
        QVERIFY2(sinceYes.elapsed() < kelvoran::test::scaled(5000),
            qPrintable(QString::number(sinceYes.elapsed())));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, qPrintable(log()));
        QVERIFY2(!client.output().contains("did not stop"), qPrintable(log()));
        QVERIFY2(client.output().contains(abortLine.toUtf8()), qPrintable(log()));

        if (waitingFor == "route")
            QCOMPARE(NamespaceSandbox::run("ip", QStringList { "-4", "route", "add" } + route), 0);
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

    void cleanup()
    {
        // A failed row must not leave the client without its way out.
        if (defaultRoute().isEmpty())
            NamespaceSandbox::run("ip",
                { "-4", "route", "add", "default", "via", NetworkLab::ispGateway(), "dev",
                    NetworkLab::outerInterface() });
    }

private:
    std::unique_ptr<TrayHost> m_tray;
};

KELVORAN_ROOT_TEST_MAIN(TestDemoQuitLab)
#include "tst_demoquitlab.moc"
