#include "NamespaceSandbox.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestUser.h"
#include "TrayHost.h"
#include "XDriver.h"
#include "lab/DemoLab.h"
#include "lab/LabProcess.h"

#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"
#include "web/KelvoranAPIClient.h"

#include <QRect>
#include <QSettings>
#include <memory>

using namespace kelvoran::test;

namespace {

// The client's visible windows with the given title, or (empty title) the
// main window: the one that is not the settings dialog.
QList<WId> windowsOf(qint64 pid, const QString &title)
{
    QList<WId> found;
    for (WId window : XDriver::windowsOfProcess(pid)) {
        const QString name = XDriver::windowName(window);
        if (title.isEmpty() ? name != QLatin1String("Settings") : name == title)
            found << window;
    }
    return found;
}

bool clickIn(WId window, const QPoint &offset)
{
    const QRect frame = XDriver::geometry(window);
    return !frame.isNull() && XDriver::clickAt(frame.topLeft() + offset);
}

// Whether the account is stored, read from the file as another program does.
bool loggedIn()
{
    return !QSettings(Settings().fileName(), QSettings::IniFormat)
                .value("login/credentials")
                .toByteArray()
                .isEmpty();
}

// How many rounds: 50 by default, fewer for a quick look.
int rounds()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("KELVORAN_STRESS_ROUNDS", &ok);
    return ok && wanted > 0 ? wanted : 50;
}

} // namespace

// The real program of the sanitizer build in the demo lab, driven through
// the X server round after round: the theme switched in the settings dialog
// (which replaces the main window), a logout there, and a connection that
// asks for the account again. No round may crash the program or draw a
// sanitizer report.
class TestDemoStress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(TestUser::ensure());
        m_tray = std::make_unique<TrayHost>();
        QVERIFY2(m_tray->isUp(), qPrintable(m_tray->failure()));
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanupTestCase() { m_tray.reset(); }

    void themeLogoutLoginConnect()
    {
        TemporaryHome home;
        QVERIFY(TestUser::own(home.path()));
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        GuiSettings().setShowTheme(2);
        DemoLab lab(TestUser::uid(), TestUser::gid());
        QVERIFY2(lab.isUp(), qPrintable(lab.failure()));
        QVERIFY(lab.install(KELVORAN_BINARY));
        const QString before = NetworkLab::snapshot();

        const QSharedPointer<QProcess> process = lab.startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        LabProcess client(process);
        const qint64 pid = client.processId();
        const auto log = [&client] { return QString::fromUtf8(client.output().right(6000)); };
        const auto count
            = [&client](const QByteArray &text) { return client.output().count(text); };
        const auto waitForMore = [&](const QByteArray &text, int seen, int milliseconds) {
            return client.waitUntil(
                [&](const QByteArray &output) { return output.count(text) > seen; }, milliseconds);
        };
        // Logs in through the screen the request showed, its name field focused.
        const auto logIn = [&](WId window) {
            return XDriver::focus(window) && XDriver::type(DemoLab::user()) && XDriver::key("Tab")
                && XDriver::type(DemoLab::password()) && XDriver::key("Return");
        };

        QList<WId> windows;
        QTRY_VERIFY_WITH_TIMEOUT(!(windows = windowsOf(pid, QString())).isEmpty(), 60000);
        WId window = windows.first();
        QVERIFY(XDriver::xdotool({ "windowmove", QString::number(window), "300", "100" }));
        QVERIFY2(client.waitFor("QmlMainWindow::vpnPasswordRequest", 60000), qPrintable(log()));
        QTest::qWait(500);
        // The first-page login's name field.
        const QRect first = XDriver::geometry(window);
        QVERIFY(XDriver::clickAt(first.topLeft() + QPoint(first.width() / 2, 87)));
        QVERIFY(logIn(window));
        QTRY_VERIFY_WITH_TIMEOUT(loggedIn(), 60000);

        const QByteArray passwordRequest = "QmlMainWindow::vpnPasswordRequest";
        const QByteArray connected = "State updated: -  \"CONNECTED\"";
        const QByteArray disconnected = "TrayIcon::vpnDisconnectedState";
        bool modern = true;
        const int total = rounds();
        for (int round = 1; round <= total; ++round) {
            const QString where = QStringLiteral("round %1: ").arg(round);
            // The gear at the top right, or the link above Connect.
            const QRect frame = XDriver::geometry(window);
            QVERIFY(clickIn(window, modern ? QPoint(frame.width() - 29, 15) : QPoint(300, 276)));
            QList<WId> dialogs;
            QTRY_VERIFY2_WITH_TIMEOUT(!(dialogs = windowsOf(pid, "Settings")).isEmpty(),
                qPrintable(where + log()), 20000);
            const WId dialog = dialogs.first();
            QVERIFY(XDriver::focus(dialog));
            // Account: Logout acts at once.
            QVERIFY(clickIn(dialog, QPoint(50, 260)));
            QVERIFY(clickIn(dialog, QPoint(509, 71)));
            QTRY_VERIFY2_WITH_TIMEOUT(!loggedIn(), qPrintable(where + log()), 20000);
            // General: the other theme, then Save.
            QVERIFY(clickIn(dialog, QPoint(50, 20)));
            QVERIFY(clickIn(dialog, QPoint(1122, 378)));
            QTest::qWait(300);
            QVERIFY(XDriver::type(modern ? "c" : "m"));
            QVERIFY(XDriver::key("Return"));
            QVERIFY(clickIn(dialog, QPoint(1065, 478)));
            modern = !modern;
            QTRY_VERIFY2_WITH_TIMEOUT(
                windowsOf(pid, "Settings").isEmpty(), qPrintable(where + log()), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(GuiSettings().showTheme(), modern ? 2 : 1, 20000);
            // The window of the new theme replaces the old one.
            const WId old = window;
            QTRY_VERIFY2_WITH_TIMEOUT(
                !(windows = windowsOf(pid, QString())).isEmpty() && windows.first() != old,
                qPrintable(where + log()), 30000);
            window = windows.first();
            QVERIFY(XDriver::xdotool({ "windowmove", QString::number(window), "300", "100" }));
            // A screenshot of each theme's steps, the first time.
            const bool grab = round <= 2;
            QImage image;
            if (grab)
                KELVORAN_GRAB_WINDOW(
                    image, window, modern ? "modern" : "classic", "after-the-theme-change");

            // Connect asks for the account, then connects.
            const int requests = count(passwordRequest);
            const int connections = count(connected);
            const QRect shown = XDriver::geometry(window);
            QVERIFY(clickIn(window,
                modern ? QPoint(shown.width() / 2, shown.height() / 2)
                       : QPoint(shown.width() / 2, shown.height() - 77)));
            QVERIFY2(waitForMore(passwordRequest, requests, 30000), qPrintable(where + log()));
            // The login screen drawn and no longer moving before the clicks: on
            // a busy machine they would otherwise land on the screen before it.
            // A screen that keeps moving is clicked after the bound all the same.
            QImage last;
            (void)QTest::qWaitFor(
                [&] {
                    const QImage now = ScreenGrab::window(window);
                    const bool settled = !now.isNull() && !ScreenGrab::isFlat(now) && now == last;
                    last = now;
                    if (!settled)
                        QTest::qWait(150);
                    return settled;
                },
                kelvoran::test::scaled(5000));
            if (grab)
                KELVORAN_GRAB_WINDOW(image, window, modern ? "modern" : "classic", "login");
            // The login screen: name, password, remembered, Login. The modern
            // one moves down under the account's logo once there is one.
            const QPoint down(0, modern && whiteLabelLogoFile().exists() ? 35 : 0);
            QVERIFY(clickIn(window, QPoint(shown.width() / 2, modern ? 87 : 142) + down));
            QVERIFY(XDriver::type(DemoLab::user()) && XDriver::key("Tab")
                && XDriver::type(DemoLab::password()));
            QVERIFY(clickIn(window, (modern ? QPoint(37, 161) : QPoint(87, 238)) + down));
            QVERIFY(clickIn(window, (modern ? QPoint(293, 203) : QPoint(168, 284)) + down));
            QVERIFY2(waitForMore(connected, connections, 60000), qPrintable(where + log()));
            QTRY_VERIFY2_WITH_TIMEOUT(loggedIn(), qPrintable(where + log()), 10000);
            // Disconnect: the middle of the modern window, bottom right of the classic one.
            const int disconnections = count(disconnected);
            QVERIFY(clickIn(window,
                modern ? QPoint(shown.width() / 2, shown.height() / 2)
                       : QPoint(shown.width() * 7 / 10, shown.height() - 51)));
            QVERIFY2(waitForMore(disconnected, disconnections, 60000), qPrintable(where + log()));
            QVERIFY2(client.isRunning(), qPrintable(where + log()));
            // The connect screen again.
            QTest::qWait(200);
        }

        // Every round put the machine back.
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString(), 60000);
        const QByteArray output = client.output();
        QVERIFY2(
            !output.contains("runtime error") && !output.contains("Sanitizer"), qPrintable(log()));
        QVERIFY(XDriver::closeFromFrame(window));
        QTRY_VERIFY_WITH_TIMEOUT(!client.isRunning(), 30000);
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, qPrintable(log()));
    }

private:
    std::unique_ptr<TrayHost> m_tray;
};

KELVORAN_ROOT_TEST_MAIN(TestDemoStress)
#include "tst_demostress.moc"
