/*
 * Runs window, tray and daemon frontends against a recording backend and checks what they log,
 * store, send and leave in the dispatcher's list. The list tests fill a dispatcher through
 * frontendOfKind() and call the helpers on it. The quit tests send named events through the
 * dispatcher, let the closer ask its question, and follow the stop command to the backend and the
 * answer back to the frontends, until the list is empty and the exit code is 0. Settings and the
 * global server lists outlive a test, so a test that depends on them sets them first. Windows and
 * trays die by deleteLater(), which cleanup() completes.
 */
#include "TestMain.h"

#include "LogCapture.h"
#include "MessageBoxTestTools.h"
#include "NullOsAbstraction.h"
#include "ShellTestTools.h"
#include "gui/MessageBoxKelvoran.h"
#include "messaging/MainWindowFrontend.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "model/StealthServerLocation.h"
#include "settings/GuiSettings.h"
#include "shell/DaemonFrontendCloser.h"
#include "shell/DaemonVpnFrontend.h"
#include "shell/FrontendQueries.h"
#include "shell/TrayIcon.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QPointer>

using namespace kelvoran::test;

namespace {

// A main window as the dispatcher and the queries know one.
class Window : public QMainWindow, public RecordingFrontend, public MainWindowFrontend { };

// Maps a word from the test tables to a frontend. A kind that is not matched by the first three
// tests falls through to a tray icon, so a misspelt word yields a hidden tray and no error.
QSharedPointer<VpnFrontend> frontendOfKind(const QString &kind, VpnBackend *backend,
    VpnFrontendDispatcher *dispatcher, NullOsAbstraction *os)
{
    if (kind == "closer")
        return QSharedPointer<DaemonFrontendCloser>::create(backend, dispatcher, "", "");
    if (kind == "daemon")
        return QSharedPointer<DaemonVpnFrontend>::create(nullptr);
    // deleteLater() as the deleter means that dropping the last reference only posts a deletion.
    // The object stays alive until deferred deletes are processed.
    if (kind == "window")
        return QSharedPointer<Window>(new Window, &QObject::deleteLater);
    // Static because the tray is given its address and lives on after this function returns.
    static UserStatistics::Map statistics;
    const QSharedPointer<TrayIcon> tray(
        new TrayIcon(backend, os, &statistics), &QObject::deleteLater);
    // "hidden tray" and any other leftover word compare unequal here and give an invisible icon.
    tray->setVisible(kind == "shown tray");
    return tray;
}

} // namespace

// The frontends without a window, the queries over the dispatcher's list and
// the quit path of the last window.
class TestDaemonFrontends : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both settings are process-wide, so installing them once covers all tests: the box
        // factory has to be in place before the closer asks its question, and the probe reports
        // that there is no system tray whatever the desktop offers.
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
        GuiSettings::setSystemTrayProbe([] { return false; });
    }

    // Runs after each test function and data row. The test functions have no event loop of their
    // own running at that point, so the deletions posted by the frontends' deleters are delivered
    // here by hand; otherwise old windows and trays would still exist in the next row.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void queries_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("onlyDaemons");
        QTest::addColumn<bool>("trayVisible");

        // An empty list counts as having only daemons, although it holds none.
        QTest::newRow("none") << QStringList() << true << false;
        QTest::newRow("two daemons") << QStringList { "closer", "daemon" } << true << false;
        QTest::newRow("hidden tray")
            << QStringList { "closer", "daemon", "hidden tray" } << false << false;
        QTest::newRow("shown tray")
            << QStringList { "closer", "daemon", "shown tray" } << false << true;
        QTest::newRow("window") << QStringList { "closer", "daemon", "window" } << false << false;
        // The first tray in the list decides: with a hidden one ahead of a shown one the answer is
        // "not visible". Swapping the two kinds would change the expected value.
        QTest::newRow("hidden tray first")
            << QStringList { "hidden tray", "shown tray" } << false << false;
    }

    void queries()
    {
        QFETCH(QStringList, kinds);
        QFETCH(bool, onlyDaemons);
        QFETCH(bool, trayVisible);

        RecordingBackend backend;
        NullOsAbstraction os;
        VpnFrontendDispatcher dispatcher;
        // The dispatcher receives the sole strong reference, as the temporary pointer is gone
        // after the call.
        for (const QString &kind : kinds)
            dispatcher.addFrontend(frontendOfKind(kind, &backend, &dispatcher, &os));

        QCOMPARE(hasOnlyDaemonFrontends(&dispatcher), onlyDaemons);
        QCOMPARE(isTrayIconVisible(&dispatcher), trayVisible);
        setTrayIconsVisible(&dispatcher, true);
        // After switching the trays on, the expected value depends only on whether the list has a
        // tray at all. "closer,daemon,hidden tray" contains "tray" and gives true;
        // "closer,daemon,window" does not and stays false.
        QCOMPARE(isTrayIconVisible(&dispatcher), kinds.join(',').contains("tray"));
        setTrayIconsVisible(&dispatcher, false);
        QVERIFY(!isTrayIconVisible(&dispatcher));
        // Showing and hiding must not add or drop entries.
        QCOMPARE(dispatcher.frontends().size(), kinds.size());
    }

    // The function removes every frontend, its own included, and still uses
    // it: the walk holds it (ASan reports a use after free otherwise).
    void forEachSurvivesRemovingAll()
    {
        RecordingBackend backend;
        NullOsAbstraction os;
        VpnFrontendDispatcher dispatcher;
        // The second closer sits behind a daemon so that the walk would have more to visit if it
        // did not notice the removal.
        for (const char *kind : { "closer", "daemon", "closer" })
            dispatcher.addFrontend(frontendOfKind(kind, &backend, &dispatcher, &os));
        int calls = 0;
        forEachFrontendOfType<DaemonFrontendCloser>(&dispatcher, [&](DaemonFrontendCloser *closer) {
            ++calls;
            // From here on the dispatcher no longer keeps the closer alive, and the test has no
            // pointer of its own. The two calls that follow touch the object on purpose.
            dispatcher.removeAllFrontends();
            closer->setStopTimeout(1);
            closer->vpnConnectionState(ConnectedState(noParameters(), false));
        });
        // One call for two closers: a frontend removed during the walk is not visited any more.
        QCOMPARE(calls, 1);
        QVERIFY(dispatcher.frontends().isEmpty());
    }

    // Removal and destruction are two separate steps, and the test looks at the windows between
    // them. QPointer is what makes that visible, since it turns null when the object is really
    // destroyed.
    void removeMainWindowsDeletesThemOnTheNextTurn()
    {
        RecordingBackend backend;
        NullOsAbstraction os;
        VpnFrontendDispatcher dispatcher;
        // Two windows have to be in the list at the same time.
        dispatcher.setMultiWindowEnabled(true);
        QList<QPointer<Window>> windows;
        for (const char *kind : { "window", "closer", "window", "hidden tray" }) {
            // Scoped to one pass of the loop, so that the test keeps no strong reference that
            // would hold a window back from deletion.
            const QSharedPointer<VpnFrontend> frontend
                = frontendOfKind(kind, &backend, &dispatcher, &os);
            if (auto *window = dynamic_cast<Window *>(frontend.data()))
                windows.append(window);
            dispatcher.addFrontend(frontend);
        }
        removeMainWindowFrontends(&dispatcher);
        // Four frontends went in, two of them windows; the closer and the hidden tray remain.
        QCOMPARE(dispatcher.frontends().size(), 2);
        QVERIFY(!dynamic_cast<QMainWindow *>(dispatcher.frontends().at(0).data()));
        QVERIFY(!dynamic_cast<QMainWindow *>(dispatcher.frontends().at(1).data()));
        // Still alive: a window may be removed while its own code is running, so it has to survive
        // until control is back in the event loop.
        QVERIFY(windows.at(0) && windows.at(1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!windows.at(0) && !windows.at(1));
    }

    // Only the messages that carry the lists replace the process-wide ones.
    void daemonKeepsTheServerLists_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("replaced");

        QTest::newRow("disconnected") << "disconnected" << true;
        QTest::newRow("new configuration") << "newconfig" << true;
        for (const char *step : { "step:x", "running", "tryagain", "connected", "error", "fatal",
                 "password", "bytes", "dismiss", "ad" })
            QTest::newRow(step) << step << false;
    }

    void daemonKeepsTheServerLists()
    {
        QFETCH(QString, event);
        QFETCH(bool, replaced);

        // The two lists differ in length as well as in content, one site against two, so the size
        // check alone already tells a replaced list from a kept one.
        const ServerSiteDetailsLists before({ siteDetails("USA", "Dallas") });
        const ServerSiteDetailsLists carried(
            { siteDetails("DEU", "Berlin"), siteDetails("FRA", "Paris") });
        const QList<StealthServerLocation> stealthBefore { { "USA", "Dallas" } };
        const QList<StealthServerLocation> stealthCarried { { "DEU", "Berlin" } };
        // The lists are global and an earlier row may have replaced them, so they are reset for
        // each row.
        globalServerSiteDetailsLists() = before;
        globalStealthServerLocations() = stealthBefore;

        DaemonVpnFrontend daemon(nullptr);
        // Starts after the daemon is built, which keeps anything its constructor logs out of the
        // count below.
        LogCapture log;
        if (event == "disconnected")
            daemon.vpnDisconnectedState(
                DisconnectedState(noParameters(), false, "", false, carried, stealthCarried));
        else if (event == "newconfig")
            daemon.newConfigDownloaded(
                NewConfigDownloadedMessage(noParameters(), carried, stealthCarried, "fault"));
        else
            send(daemon, event);

        const ServerSiteDetailsLists &expected = replaced ? carried : before;
        QCOMPARE(
            globalServerSiteDetailsLists().serverSites().size(), expected.serverSites().size());
        for (int i = 0; i < expected.serverSites().size(); ++i)
            QCOMPARE(globalServerSiteDetailsLists().serverSites().at(i).serverSiteId(),
                expected.serverSites().at(i).serverSiteId());
        QCOMPARE(globalStealthServerLocations().first().city(),
            (replaced ? stealthCarried : stealthBefore).first().city());
        // An event produces one debug line, except "ad", which produces two.
        QCOMPARE(log.lines(QtDebugMsg).size(), event == "ad" ? 2 : 1);
        QVERIFY(log.lines(QtDebugMsg).first().startsWith("Daemon::"));
    }

    // events: what the closer heard; answer: the box's answer, empty when no
    // box may show; backendAnswer: how the backend answers a stop.
    void closerQuitPath_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("backendAnswer");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("quits");

        // With nothing running, the closer quits without a box or a command even though the
        // warning is on. An active connection that has got as far as "running" or "connected" is
        // ended by stopVpn, one that is still starting up by abortConnection. Closing the box
        // counts as "no".
        const QStringList none;
        const QStringList stop { "stopVpn" };
        const QStringList abort { "abortConnection" };
        QTest::newRow("idle") << none << true << ""
                              << "soon" << none << true;
        QTest::newRow("ended by a disconnected state")
            << QStringList { "connected", "disconnected" } << true << ""
            << "soon" << none << true;
        QTest::newRow("ended by a termination report")
            << QStringList { "init:x", "terminated" } << true << ""
            << "soon" << none << true;
        QTest::newRow("connected, warning off") << QStringList { "connected" } << false << ""
                                                << "soon" << stop << true;
        QTest::newRow("connected, answered at once") << QStringList { "connected" } << false << ""
                                                     << "at once" << stop << true;
        QTest::newRow("connected, yes") << QStringList { "connected" } << true << "yes"
                                        << "soon" << stop << true;
        QTest::newRow("connected, no") << QStringList { "connected" } << true << "no"
                                       << "soon" << none << false;
        QTest::newRow("connected, box closed") << QStringList { "connected" } << true << "close"
                                               << "soon" << none << false;
        QTest::newRow("starting up, yes") << QStringList { "init:x", "step:y" } << true << "yes"
                                          << "soon" << abort << true;
        QTest::newRow("starting up, warning off") << QStringList { "init:x" } << false << ""
                                                  << "soon" << abort << true;
        QTest::newRow("started, warning off") << QStringList { "init:x", "running" } << false << ""
                                              << "soon" << stop << true;
    }

    void closerQuitPath()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, warning);
        QFETCH(QString, answer);
        QFETCH(QString, backendAnswer);
        QFETCH(QStringList, commands);
        QFETCH(bool, quits);

        GuiSettings().setStillActiveWarningEnabled(warning);
        RecordingBackend backend;
        VpnFrontendDispatcher dispatcher;
        // Has to be wired before the quit starts, because the closer waits for the disconnected
        // state that this sends back through the dispatcher.
        answerStops(backend, dispatcher, backendAnswer);
        dispatcher.addFrontend(QSharedPointer<DaemonFrontendCloser>::create(
            &backend, &dispatcher, "Kelvoran is still active.", "Do you really want to quit?"));
        // A second, passive listener that shows whether the other frontends still hear the end of
        // the connection before they are removed.
        const auto other = QSharedPointer<RecordingFrontend>::create();
        dispatcher.addFrontend(other);
        for (const QString &event : events)
            send(dispatcher, event);
        QWidget window;
        window.show();

        QStringList shown;
        // The handler is registered ahead of the quit call, since the box appears while that call
        // is in progress.
        if (!answer.isEmpty()) {
            whenBoxShown([&](KelvoranMessageBox *box) {
                shown << box->text() + '|' + box->informativeText();
                QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
                if (answer == "close")
                    box->close();
                else
                    box->button(answer == "yes" ? QMessageBox::Yes : QMessageBox::No)->click();
            });
        }
        // Reaches the closer through the walk, which holds a reference to it. The quit empties the
        // dispatcher's list while onAskAndExitApplication() is still running.
        const int code = exitCodeOf([&] {
            forEachFrontendOfType<DaemonFrontendCloser>(&dispatcher,
                [&](DaemonFrontendCloser *closer) { closer->onAskAndExitApplication(&window); });
        });

        QCOMPARE(shown,
            answer.isEmpty()
                ? QStringList()
                : QStringList { "Kelvoran is still active.|Do you really want to quit?" });
        QCOMPARE(texts(backend.calls), commands);
        // -1 is what exitCodeOf() gives when the application was not asked to exit, as after "no".
        // The window then stays visible and the frontends stay registered.
        QCOMPARE(code, quits ? 0 : -1);
        QCOMPARE(window.isVisible(), !quits);
        QCOMPARE(dispatcher.frontends().isEmpty(), quits);
        // The list is emptied only after the disconnected state went round, so it is the last
        // thing the other frontend recorded.
        if (quits && !commands.isEmpty())
            QCOMPARE(other->calls.last().text, QString("disconnected"));
    }

    // A backend that never answers holds the quit for the bound only, without
    // spinning.
    void closerQuitsAfterTheBound()
    {
        // Without the warning no box needs an answer, and the time measured is the wait for the
        // backend alone.
        GuiSettings().setStillActiveWarningEnabled(false);
        RecordingBackend backend;
        VpnFrontendDispatcher dispatcher;
        answerStops(backend, dispatcher, "never");
        const auto closer
            = QSharedPointer<DaemonFrontendCloser>::create(&backend, &dispatcher, "", "");
        closer->setStopTimeout(2000);
        dispatcher.addFrontend(closer);
        send(dispatcher, "connected");
        QWidget window;

        LogCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        const double cpuBefore = cpuSeconds();
        QCOMPARE(exitCodeOf([&] { closer->onAskAndExitApplication(&window); }, 5000), 0);
        const double cpu = cpuSeconds() - cpuBefore;

        // The lower limit proves that the closer really waited. The CPU limit proves that it slept
        // meanwhile: a busy loop of 2 s would use close to 2 s of processor time, far above 0.2 s.
        QVERIFY2(elapsed.elapsed() >= 2000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY2(cpu < 0.2, qPrintable(QString::number(cpu)));
        QCOMPARE(texts(backend.calls), QStringList { "stopVpn" });
        QVERIFY(dispatcher.frontends().isEmpty());
        QCOMPARE(log.lines(QtWarningMsg),
            QStringList { "The VPN did not stop within 2000 ms; quitting anyway" });
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated .moc must be included after its
// definition.
KELVORAN_TEST_MAIN(TestDaemonFrontends)
#include "tst_daemonfrontends.moc"
