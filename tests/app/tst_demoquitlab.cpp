#include "NamespaceSandbox.h"
#include "ScreenGrab.h"
#include "ScreenText.h"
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
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/TunnelType.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QRect>
#include <functional>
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

// Where the connection is to wait: "route" and "server" over UDP, "proxy"
// over TCP through the user's own proxy; "openconnect" for the OpenConnect
// server.
bool storePreferences(const QString &waitingFor)
{
    QSharedPointer<ConnectionPreferences> preferences
        = EngineLab::openVpnPreferences(waitingFor == "proxy" ? "tcp" : "udp");
    if (!preferences)
        return false;
    if (waitingFor == "openconnect") {
        Settings settings;
        settings.setTunnelType(TunnelType::openConnect());
        settings.saveConnectionPreferences(
            OpenConnectConnectionPreferences(preferences->serverSiteDetails(), ConnectVia::udp()));
        return true;
    }
    if (waitingFor == "proxy") {
        preferences = viaCustomProxy(*preferences);
        BackendSettings backend;
        // Only the proxy's name is left to look up, inside the tunnel's start.
        backend.setLookupHostnameBeforeConnecting(false);
        backend.setProxySettings(ProxySettings::CUSTOM);
        backend.setProxyCustomProtocol(BackendSettings::HTTP);
        if (!backend.setProxyCustomAddress(NetworkLab::proxyName())
            || !backend.setProxyCustomPort("3128"))
            return false;
    }
    Settings settings;
    settings.setTunnelType(TunnelType::openVpn());
    settings.saveConnectionPreferences(*preferences);
    return true;
}

// Makes the start wait: no default route, a resolver that does not answer
// the proxy's name, or VPN servers that do not answer.
bool keepWaiting(DemoLab &lab, const QString &waitingFor, const QStringList &route)
{
    if (waitingFor == "route")
        return NamespaceSandbox::run("ip", QStringList { "-4", "route", "del" } + route) == 0;
    if (waitingFor == "server" || waitingFor == "openconnect") {
        const bool openConnect = waitingFor == "openconnect";
        return lab.network().vpn().run("iptables",
                   { "-I", "INPUT", "-p", openConnect ? "tcp" : "udp", "--dport",
                       QString::number(
                           openConnect ? NetworkLab::openConnectPort() : NetworkLab::udpPort()),
                       "-j", "DROP" })
            == 0;
    }
    for (const QString protocol : { "udp", "tcp" }) {
        if (lab.network().isp().run("iptables",
                { "-I", "INPUT", "-d", NetworkLab::ispResolver(), "-p", protocol, "--dport", "53",
                    "-j", "DROP" })
            != 0)
            return false;
    }
    return true;
}

// Whether the grab shows the first-page login, as a person reads it.
bool showsLogin(const QImage &grab)
{
    return ScreenText::read(grab).contains("forgotpassword");
}

// Whether the grab shows the classic connect screen's Connect button where
// the test clicks it: across the bottom, above the (orange) update bar that
// the lab's version service brings.
bool showsConnectButton(const QImage &grab)
{
    if (grab.isNull() || grab.pixel(5, grab.height() - 5) != qRgb(0xff, 0xa5, 0x00))
        return false;
    return ScreenText::read(grab.copy(0, grab.height() - 100, grab.width(), 46))
        .contains("connect");
}

// The program's main window, not its tray icon or a balloon of it; 0 while
// it has none.
WId mainWindowOf(qint64 pid)
{
    for (const WId window : XDriver::windowsOfProcess(pid)) {
        if (XDriver::geometry(window).height() > 300)
            return window;
    }
    return 0;
}

// Whether the menu's window shows its last entry lit, as a menu lights the
// entry under the pointer: left of its text, the entry's row has another
// colour than the row above it. A menu not drawn yet shows what lies below
// it there, alike in both rows.
bool lastEntryLit(WId menu, int entries)
{
    const QImage shown = ScreenGrab::window(menu);
    const int row = shown.height() / entries;
    const QRect margin(3, shown.height() - row / 2, 16, 1);
    return !shown.isNull() && shown.copy(margin) != shown.copy(margin.translated(0, -row));
}

// The program's window that appeared since the list was taken, the
// largest when several did; 0 for none.
WId newWindowOf(qint64 pid, const QList<WId> &known)
{
    WId largest = 0;
    for (const WId window : XDriver::windowsOfProcess(pid)) {
        if (!known.contains(window)
            && (!largest
                || XDriver::geometry(window).height() > XDriver::geometry(largest).height()))
            largest = window;
    }
    return largest;
}

} // namespace

// The real program in the demo lab, closed by its user or quit from its tray
// icon while a connection starts: it ends at once and leaves the machine as
// it was.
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

        const auto close = [this](LabProcess &client, WId window) {
            QVERIFY(XDriver::closeFromFrame(window));
            WId box = 0;
            QTRY_VERIFY_WITH_TIMEOUT((box = newWindowOf(client.processId(), { window })), 10000);
            QTRY_VERIFY(!XDriver::geometry(box).isNull());
            QVERIFY(XDriver::focus(box));
            m_quitAt.start();
            QVERIFY(XDriver::key("alt+y"));
        };
        quitWhileConnecting(waitingFor, waitLine, abortLine, false, close);
    }

    // The same from the tray icon's menu, with the still-active warning on:
    // a start that has not connected yet, in the start-up or with its
    // program waiting for silent servers, is ended and the program quits,
    // without an error for the stop the user asked for.
    void quitFromTheTrayWhileConnecting_data()
    {
        QTest::addColumn<QString>("waitingFor");
        QTest::addColumn<QString>("waitLine");
        QTest::addColumn<QString>("endLine");

        QTest::newRow("a default route") << "route"
                                         << "Waiting for default route"
                                         << "Connection aborted before default route was found";
        QTest::newRow("silent servers") << "server"
                                        << "State updated: -  \"WAIT\""
                                        << "TrayIcon::vpnDisconnectedState";
        // The program reports its failed connect on its way out.
        QTest::newRow("silent OpenConnect server") << "openconnect"
                                                   << "unhandled info progress: POST https://"
                                                   << "Error: Failed to complete authentication";
    }

    void quitFromTheTrayWhileConnecting()
    {
        QFETCH(QString, waitingFor);
        QFETCH(QString, waitLine);
        QFETCH(QString, endLine);

        const auto quit = [this](LabProcess &client, WId) {
            const qint64 pid = client.processId();
            // The host docks the icon in its own time, which a busy machine
            // stretches.
            WId icon = 0;
            const bool docked = QTest::qWaitFor(
                [&] { return (icon = TrayHost::iconOf(pid)) != 0; }, kelvoran::test::scaled(30000));
            QVERIFY2(docked, qPrintable("no tray icon: " + m_tray->stateFor(pid)));
            const QList<WId> before = XDriver::windowsOfProcess(pid);
            QVERIFY(XDriver::clickAt(XDriver::geometry(icon).center(), 3));
            // The menu: a new window of six entries; a balloon of the icon
            // may come up meanwhile, lower.
            WId menu = 0;
            QRect area;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    menu = newWindowOf(pid, before);
                    area = menu ? XDriver::geometry(menu) : QRect();
                    return area.height() > 100;
                }(),
                10000);
            // "Quit", the last entry, once the menu lights it under the
            // pointer: the menu takes input. It follows the pointer only
            // after a few moves, so the pointer rests there a pixel to and fro.
            const QPoint quit(area.center().x(), area.bottom() - area.height() / 12);
            int moves = 0;
            QTRY_VERIFY_WITH_TIMEOUT(
                XDriver::moveTo(quit + QPoint(moves++ % 2, 0)) && lastEntryLit(menu, 6), 10000);
            m_quitAt.start();
            QVERIFY(XDriver::clickAt(quit));
        };
        quitWhileConnecting(waitingFor, waitLine, endLine, true, quit);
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
    // Logs in on the first page, starts a connection that waits as the row
    // says, quits through the action once it waits, and sees the program
    // end within five seconds of the user's last step, the machine as it
    // was and no connection made.
    void quitWhileConnecting(const QString &waitingFor, const QString &waitLine,
        const QString &endLine, bool withTrayIcon,
        const std::function<void(LabProcess &, WId)> &quit)
    {
        TemporaryHome home;
        QVERIFY(TestUser::own(home.path()));
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        GuiSettings().setShowTheme(1);
        GuiSettings().setStillActiveWarningEnabled(true);
        GuiSettings().setTrayIconEnabled(withTrayIcon);

        DemoLab lab(TestUser::uid(), TestUser::gid());
        QVERIFY2(lab.isUp(), qPrintable(lab.failure()));
        QVERIFY(lab.install(KELVORAN_BINARY));
        QVERIFY(storePreferences(waitingFor));
        const QString before = NetworkLab::snapshot();

        const QSharedPointer<QProcess> process = lab.startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        LabProcess client(process);
        const auto log = [&client] { return QString::fromUtf8(client.output().right(6000)); };
        WId window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindowOf(client.processId())), 60000);
        // Clear of the tray host's strip at the top left.
        QVERIFY(XDriver::xdotool({ "windowmove", QString::number(window), "300", "100" }));

        // The first-page login, as in the smoke test, once the window shows it.
        QVERIFY2(client.waitFor("QmlMainWindow::vpnPasswordRequest", 60000), qPrintable(log()));
        QTRY_VERIFY(!XDriver::geometry(window).isNull());
        const QRect frame = XDriver::geometry(window);
        QImage shown;
        const bool login
            = QTest::qWaitFor([&] { return showsLogin(shown = ScreenGrab::window(window)); },
                kelvoran::test::scaled(30000));
        QVERIFY2(
            login, qPrintable("no login screen: " + ScreenGrab::save(shown, "classic", "login")));
        QVERIFY(XDriver::clickAt(frame.topLeft() + QPoint(frame.width() / 2, 142)));
        QVERIFY(XDriver::type(DemoLab::user()));
        QVERIFY(XDriver::key("Tab"));
        QVERIFY(XDriver::type(DemoLab::password()));
        QVERIFY(XDriver::key("Return"));
        QVERIFY2(client.waitFor("user logged in status  \"true\"", 60000), qPrintable(log()));
        // The connect screen follows the login a frame or more later.
        const bool connectScreen = QTest::qWaitFor(
            [&] { return showsConnectButton(shown = ScreenGrab::window(window)); },
            kelvoran::test::scaled(30000));
        QVERIFY2(connectScreen,
            qPrintable("no Connect button: " + ScreenGrab::save(shown, "classic", "connect")));

        const QStringList route = defaultRoute();
        QVERIFY(!route.isEmpty());
        QVERIFY(keepWaiting(lab, waitingFor, route));
        // The Connect button across the bottom, above the update bar.
        QVERIFY(XDriver::clickAt(frame.topLeft() + QPoint(frame.width() / 2, frame.height() - 77)));
        QVERIFY2(client.waitFor(waitLine.toUtf8(), 30000), qPrintable(log()));

        quit(client, window);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(!client.isRunning(), qPrintable(log()), 5000);
        QVERIFY2(m_quitAt.elapsed() < kelvoran::test::scaled(5000),
            qPrintable(QString::number(m_quitAt.elapsed())));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, qPrintable(log()));
        QVERIFY2(!client.output().contains("did not stop"), qPrintable(log()));
        QVERIFY2(client.output().contains(endLine.toUtf8()), qPrintable(log()));
        // The user's own stop is no failure to report.
        QVERIFY2(!client.output().contains("::fatalError"), qPrintable(log()));
        QVERIFY2(!client.output().contains("State updated: -  \"CONNECTED\""), qPrintable(log()));

        if (waitingFor == "route")
            QCOMPARE(NamespaceSandbox::run("ip", QStringList { "-4", "route", "add" } + route), 0);
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

    std::unique_ptr<TrayHost> m_tray;
    // When the user took the last step of quitting.
    QElapsedTimer m_quitAt;
};

KELVORAN_ROOT_TEST_MAIN(TestDemoQuitLab)
#include "tst_demoquitlab.moc"
