/*
 * Runs the whole GUI start-up in-process and ends it through its exit paths, checking what is
 * registered, shown, stored and sent. A fixture joins a server with a recording backend, a client
 * and the run mode; a test sets up the settings first, then passes a body that is executed inside
 * the event loop and has to lead to an exit. Checks in the body see the live GUI, those after it
 * see what is left behind. Settings file, server lists and statistics outlive a fixture, so they
 * are emptied before each test.
 */
#include "TestMain.h"
#include "TestTime.h"

#include "LogCapture.h"
#include "MessageBoxTestTools.h"
#include "NullOsAbstraction.h"
#include "ScreenGrab.h"
#include "ShellTestTools.h"
#include "TrayHost.h"
#include "XDriver.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/MessageBoxKelvoran.h"
#include "gui/NullEventMessageCloser.h"
#include "gui/RobotoFont.h"
#include "messaging/DirectClientImpl.h"
#include "messaging/DirectServerImpl.h"
#include "model/ConnectionPreferences.h"
#include "model/GeoLocation.h"
#include "qml/QmlGuiConnectModel.h"
#include "settings/GuiSettings.h"
#include "shell/DaemonFrontendCloser.h"
#include "shell/DaemonVpnFrontend.h"
#include "shell/KelvoranFrontendRunnable.h"
#include "shell/QmlMainModel.h"
#include "shell/QmlMainWindow.h"
#include "shell/QmlMainWindowController.h"
#include "shell/TrayIcon.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"
#include "web/ProgramVersion.h"
#include "web/WhatIsMyLocation.h"

#include <QDialog>
#include <QFontDatabase>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QQuickWindow>
#include <QStyle>
#include <memory>

using namespace kelvoran::test;

namespace {

// Nothing listens there: the web clients the run mode hands on never reach a
// service, and nothing leaves the machine.
const QString nowhere = QStringLiteral("https://127.0.0.1:9");

const QString dnsNotice = QStringLiteral(
    "Setting the DNS\n - \"at application start\"\n - \"while establishing VPN connection\"\n"
    "is not recommended and will be removed in the near future.\n"
    "Please disable them selecting \"None\"\nand keep only the selection\n"
    " - \"when VPN is connected\".");
const QString askOnStartNotice = QStringLiteral(
    "The option\n\"Enable DNS state recovery on start = Ask on start\"\nis removed.\n"
    "User can choose between:\n - \"No (forget information)\"\n - \"Auto recover\" (default)\n"
    "Users with \"Ask on start\" selected are switched to the default.");
const QString interfaceDisablingNotice
    = QStringLiteral("Disabling Interfaces is removed in this version.\n"
                     "It has been replaced with \"Seamless reconnect / Kill Switch\".\n"
                     "Please enable the new options in Settings.");

// Written raw by notices() to bring up the migration notices; the start has to remove both, which
// is what keeps a notice from coming again.
const char askOnStartKey[] = "dns/migrationFromAskOnStartWasDone";
const char interfaceDisablingKey[] = "preferences/migrationFromIKSWasDone";

// The settings file as the store reads it, for keys the accessors hide.
QSettings &rawSettings()
{
    static QSettings store(Settings().fileName(), QSettings::IniFormat);
    return store;
}

// A modal dialog of a window, as its settings dialogs are; one that refuses
// to close ignores every close event.
class WindowDialog : public QDialog {
public:
    WindowDialog(QWidget *parent, bool refuses) : QDialog(parent), m_refuses(refuses)
    {
        setWindowModality(Qt::WindowModal);
        resize(200, 100);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Ignoring the event makes close() return false and leaves the dialog open, so code that
        // closes dialogs in a loop until none is left would never end on it.
        if (m_refuses)
            event->ignore();
        else
            QDialog::closeEvent(event);
    }

private:
    bool m_refuses;
};

} // namespace

// What the run mode borrows from the default run mode: the in-process
// transport with a recording backend behind it, a location client, and the
// web clients each window gets.
struct RunModeFixture {
    RunModeFixture()
    {
        server.addBackend(backend);
        client.connectToServer();
    }
    // The runnable is given the addresses of sibling members, so a copied fixture would work on
    // the members of the one it was copied from.
    RunModeFixture(const RunModeFixture &) = delete;
    RunModeFixture &operator=(const RunModeFixture &) = delete;

    VpnFrontendDispatcher &frontends() { return *client.frontendDispatcher(); }

    template<typename T> QList<T *> registered()
    {
        // Keeps the registration order. The raw pointers do not keep a frontend alive; one that is
        // held while the event loop may delete the frontend belongs in a QPointer.
        QList<T *> found;
        for (const QSharedPointer<VpnFrontend> &frontend : frontends().frontends()) {
            if (T *typed = dynamic_cast<T *>(frontend.data()))
                found << typed;
        }
        return found;
    }
    QStringList registeredKinds()
    {
        // Gives the order of registration as names that a failed comparison can print. A type not
        // known here shows up as "other" instead of being dropped, so an extra frontend breaks the
        // comparison.
        QStringList kinds;
        for (const QSharedPointer<VpnFrontend> &frontend : frontends().frontends()) {
            if (dynamic_cast<DaemonFrontendCloser *>(frontend.data()))
                kinds << "closer";
            else if (dynamic_cast<DaemonVpnFrontend *>(frontend.data()))
                kinds << "daemon";
            else if (dynamic_cast<TrayIcon *>(frontend.data()))
                kinds << "tray";
            else if (dynamic_cast<QmlMainWindow *>(frontend.data()))
                kinds << "window";
            else
                kinds << "other";
        }
        return kinds;
    }
    // value(0) gives null for an empty list, so both accessors can be polled before the frontend
    // exists or after it is gone.
    QmlMainWindow *window() { return registered<QmlMainWindow>().value(0); }
    TrayIcon *tray() { return registered<TrayIcon>().value(0); }

    // Runs body once run() reached its event loop (the tray icon is made
    // after the notices, right before the loop) and returns run()'s result.
    // A body that fails ends the loop; so does a hang, after two minutes.
    int run(const std::function<void()> &body)
    {
        // The timer starts before run() and may also fire in the nested loop of a notice. Then
        // there is no tray icon yet, so the tick is skipped and the next one looks again.
        QTimer starter;
        starter.setInterval(kelvoran::test::scaled(10));
        QObject::connect(&starter, &QTimer::timeout, [&] {
            if (!tray())
                return;
            // Stopped first, so that the body runs once: the loop may go on for a while after the
            // body returns.
            starter.stop();
            body();
            // A failed QVERIFY or QCOMPARE only returns from the lambda it stands in, so the loop
            // would go on without anybody to end it. The exit code -1 then also fails the caller's
            // comparison with 0.
            if (QTest::currentTestFailed()) {
                frontends().removeAllFrontends();
                QCoreApplication::exit(-1);
            }
        });
        starter.start();
        // Tells a hang apart by its result: -2 here, -1 after a failed body, 0 for a proper exit.
        // It is local, so it is gone when run() returns and cannot end a later loop.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-2); });
        watchdog.start(kelvoran::test::scaled(120000));
        return runnable.run();
    }

    // The members are built from top to bottom and destroyed the other way round. The runnable at
    // the end is therefore gone before the client and the web clients whose addresses it was
    // given, and the client goes before the server it was made with.
    DirectServerImpl server;
    RecordingBackend *backend = new RecordingBackend; // the server owns it
    DirectClientImpl client { server };
    NullOsAbstraction os;
    QNetworkAccessManager network;
    LifeCycleClient lifeCycle { &network, "KelvoranDesktop", SemanticVersion(1, 0, 0), nowhere,
        QString(64, '0'), QString() };
    WhatIsMyLocation location { &network, "KelvoranDesktop", SemanticVersion(1, 0, 0), nowhere };
    KelvoranAPIClient api { nowhere, &network, "KelvoranDesktop", "1.0.0" };
    KelvoranFrontendRunnable runnable { &client, &os, nullptr, nullptr, &lifeCycle, nullptr,
        &location, nullptr, &api };
};

// The notification balloon of the tray icon, once shown.
static QWidget *notificationBalloon()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // QBalloonTip is a private class of Qt, so it can only be recognised by name. Until a
        // notification shows, the result is null and the caller polls.
        if (widget->inherits("QBalloonTip") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The visible windows of this process titled like the main window, the tray
// icon's own window left out.
static int mainWindowsOnScreen()
{
    QList<WId> trayWindows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The icon's window class is private to Qt too, hence the check by name. Its window id is
        // needed because the loop below sees only X windows, not widgets.
        if (widget->inherits("QSystemTrayIconSys"))
            trayWindows << widget->winId();
    }
    int count = 0;
    // Asks the X server and not Qt, so the count shows what is really on screen: a minimised
    // window is still registered but not counted. The server learns of changes with a delay, which
    // is why a test waits for a window with QTRY_COMPARE.
    for (WId id : XDriver::windowsOfProcess(QCoreApplication::applicationPid())) {
        if (!trayWindows.contains(id) && XDriver::windowName(id) == QLatin1String("Kelvoran"))
            ++count;
    }
    return count;
}

// How often the Roboto data sits in the application's font database; ids
// are handed out in turn and never reused.
static int robotoRegistrations()
{
    int count = 0;
    for (int id = 0; id < 1000; ++id) {
        if (QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Roboto")))
            ++count;
    }
    return count;
}

// Out of the way of the tray in the screen's corner, as a user would place it.
static void moveAwayFromTheTray(QmlMainWindow *window)
{
    // Clicks on the tray icon go to screen coordinates, so a window lying over the icon would
    // receive them instead.
    window->view().setPosition(500, 300);
}

static ServerSiteDetailsLists listedSites()
{
    // Several tests rest on this choice. Dallas is the site picked when neither a site nor a
    // location is stored, Berlin is the one nearest to the location 52.52, 13.405, Rome must stay
    // out for the row with an unlisted site, and notices() expects exactly four entries.
    return ServerSiteDetailsLists({ siteDetails("FRA", "Paris"), siteDetails("DEU", "Frankfurt"),
        siteDetails("DEU", "Berlin"), siteDetails("USA", "Dallas") });
}

// What the backend reports at its start, both carrying the server lists: its
// disconnected state and its configuration. The client's dispatcher keeps
// both and replays them to each new frontend.
static void sendDisconnectedWithSites(VpnFrontend &target, const ServerSiteDetailsLists &lists)
{
    // Sent before run(), the messages wait in the client's dispatcher until a frontend registers;
    // sent during a run, as notices() does, they reach the registered ones at once.
    const DisconnectedState state(noParameters(), false, "user", true, lists, {});
    target.vpnDisconnectedState(state);
    const NewConfigDownloadedMessage configuration(noParameters(), lists, {}, QString());
    target.newConfigDownloaded(configuration);
}

// The GUI run mode on the in-process transport, on a real X server, ended
// through its exit paths.
class TestFrontendRunnable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before the first Qt Quick window is made, as the scene graph backend cannot
        // be changed afterwards.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        // The probe asks anew at each call, as a TrayHost comes and goes between the tests: the
        // same process must see a tray in one row and none in the next.
        GuiSettings::setSystemTrayProbe([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    }

    void init()
    {
        // A setting left by the previous test would change the next start, for instance by a
        // notice or by starting minimised. sync() writes the cleared file before a fixture reads
        // it.
        rawSettings().clear();
        rawSettings().sync();
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
        UserStatistics::instance().clear();
    }

    // The loop that would have carried out deferred deletions has ended with run(). Widgets left
    // waiting could still be found among the top-level widgets by the next test.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Without notices and not minimised: the four frontends in order, no box,
    // the product's looks, and the loop runs until an exit path ends it.
    void startRegistersTheFrontendsInOrder()
    {
        LogCapture log;
        RunModeFixture fixture;
        // Declared outside the body because they are looked at after run(): a QPointer turns null
        // when its object is deleted.
        QPointer<QObject> window;
        QPointer<QObject> tray;
        const int result = fixture.run([&] {
            QCOMPARE(
                fixture.registeredKinds(), (QStringList { "closer", "daemon", "tray", "window" }));
            window = fixture.window();
            tray = fixture.tray();
            QVERIFY(!shownBox());
            QTRY_COMPARE(mainWindowsOnScreen(), 1);

            QVERIFY(log.defaultLines(QtDebugMsg)
                        .contains(QStringLiteral("KelvoranDesktop ") + ProgramVersion::text()));
            QCOMPARE(QApplication::style()->objectName(), QStringLiteral("fusion"));
            QVERIFY(dynamic_cast<MessageBoxKelvoran *>(MessageBoxFactory::instance()));
            // With Qt's default, closing the last window to the tray could quit the whole GUI.
            QVERIFY(!QGuiApplication::quitOnLastWindowClosed());

            QCOMPARE(QApplication::font().family(), QStringLiteral("Roboto"));
            const int robotoId = RobotoFont::applicationFontId();
            QCOMPARE(QFontDatabase::applicationFontFamilies(robotoId), QStringList { "Roboto" });
            QVERIFY(QFontDatabase().families().contains(QStringLiteral("FontAwesome")));
            QCOMPARE(QCoreApplication::translate("TrayIcon", "APPLICATION_NAME"),
                QStringLiteral("Kelvoran"));
            // Each box makes Roboto the font again without adding it again.
            MessageBoxBuilder::createMessageBox(nullptr, "text", QMessageBox::Ok, 1, QString(),
                QString(), 0, 0, QSharedPointer<NullEventMessageCloser>::create());
            QCOMPARE(robotoRegistrations(), 1);

            // run() has made the tray icon already, so a second call must not register another
            // one.
            fixture.runnable.createTrayIcon();
            QCOMPARE(fixture.registered<TrayIcon>().size(), 1);

            fixture.runnable.onExitApplication();
        });
        // No pass over deferred deletions comes between run() and these checks, so the window and
        // the tray icon must be deleted by the time run() returns.
        QCOMPARE(result, 0);
        QVERIFY(fixture.frontends().frontends().isEmpty());
        QVERIFY(!window);
        QVERIFY(!tray);
        QCOMPARE(mainWindowsOnScreen(), 0);
    }

    // Every exit path removes all frontends, deletes windows and tray icon
    // and makes run() return 0.
    void exitPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("exit with the closer") << "closer";
        QTest::newRow("exit without a closer") << "no closer";
        QTest::newRow("the tray's Quit through X") << "tray quit";
    }

    void exitPaths()
    {
        QFETCH(QString, path);

        std::unique_ptr<TrayHost> host;
        // Only the tray's Quit needs an icon on screen. The host is up and seen by Qt before the
        // fixture is made, and being declared first it outlives the fixture.
        if (path == "tray quit") {
            host = std::make_unique<TrayHost>();
            QVERIFY2(host->isUp(), qPrintable(host->failure()));
            QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
            GuiSettings().setTrayIconEnabled(true);
        }
        LogCapture log;
        RunModeFixture fixture;
        QPointer<QObject> window;
        QPointer<QObject> tray;
        const int result = fixture.run([&] {
            window = fixture.window();
            tray = fixture.tray();
            if (path != "no closer")
                moveAwayFromTheTray(fixture.window());
            if (path == "closer") {
                fixture.runnable.onExitApplication();
            } else if (path == "no closer") {
                // With the closer taken out beforehand, onExitApplication() finds none and logs
                // the error checked below, but the loop must still end with 0.
                fixture.frontends().removeFrontend(
                    fixture.registered<DaemonFrontendCloser>().value(0));
                fixture.runnable.onExitApplication();
            } else {
                QSystemTrayIcon *icon = fixture.tray()->systemTrayIcon();
                // The geometry is valid only once the host has taken up the icon; before that
                // there is no centre to click.
                QTRY_VERIFY(icon->geometry().isValid());
                QVERIFY(XDriver::clickAt(icon->geometry().center(), 3));
                QMenu *menu = fixture.tray()->contextMenu();
                QTRY_VERIFY(menu->isVisible());
                // The loop ends while the click is still waited for.
                XDriver::clickAt(entryCentre(menu, "Quit"));
            }
        });
        QCOMPARE(result, 0);
        QCOMPARE(
            log.defaultLines(QtDebugMsg)
                .contains(QStringLiteral("Error, no frontend of type DaemonFrontendCloser found!")),
            path == "no closer");
        // Without a closer nobody removes the frontends: they go with the client.
        if (path == "no closer") {
            QCOMPARE(fixture.registeredKinds(), (QStringList { "daemon", "tray", "window" }));
            fixture.frontends().removeAllFrontends();
            // The event loop is over, so nothing else carries out the deletions before the
            // QPointers are checked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(fixture.frontends().frontends().isEmpty());
        QVERIFY(!window);
        QVERIFY(!tray);
    }

    // The notices of a start, each answered through X; the migration notices
    // once, the DNS notice at every start while an action is set.
    void notices_data()
    {
        QTest::addColumn<bool>("dnsAtStart");
        QTest::addColumn<bool>("dnsBeforeConnect");
        QTest::addColumn<bool>("askOnStartMigrated");
        QTest::addColumn<bool>("interfaceDisablingMigrated");
        // The notices of two starts in a row on the same settings file, in the order they are
        // shown; an empty list means the start shows no box.
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");

        QTest::newRow("DNS at start") << true << false << false << false
                                      << QStringList { dnsNotice } << QStringList { dnsNotice };
        QTest::newRow("DNS before connecting")
            << false << true << false << false << QStringList { dnsNotice }
            << QStringList { dnsNotice };
        QTest::newRow("both DNS actions, one notice")
            << true << true << false << false << QStringList { dnsNotice }
            << QStringList { dnsNotice };
        QTest::newRow("ask on start removed")
            << false << false << true << false << QStringList { askOnStartNotice } << QStringList();
        QTest::newRow("interface disabling removed")
            << false << false << false << true << QStringList { interfaceDisablingNotice }
            << QStringList();
        // At the first start all three appear. The second finds both migration keys removed but
        // the DNS action still set, so only the DNS notice is left.
        QTest::newRow("all, in order")
            << true << false << true << true
            << QStringList { dnsNotice, askOnStartNotice, interfaceDisablingNotice }
            << QStringList { dnsNotice };
    }

    void notices()
    {
        QFETCH(bool, dnsAtStart);
        QFETCH(bool, dnsBeforeConnect);
        QFETCH(bool, askOnStartMigrated);
        QFETCH(bool, interfaceDisablingMigrated);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);

        BackendSettings settings;
        if (dnsAtStart)
            settings.setDnsActionOnStart(DnsPreferenceAction::vpnDns());
        if (dnsBeforeConnect)
            settings.setDnsActionBeforeConnect(DnsPreferenceAction::pushedDns());
        if (askOnStartMigrated)
            rawSettings().setValue(askOnStartKey, true);
        if (interfaceDisablingMigrated)
            rawSettings().setValue(interfaceDisablingKey, true);
        rawSettings().sync();
        // Both stored DNS actions joined into one value; equal bytes after each start show that
        // answering the notice changes neither action.
        const QByteArray dnsActions = rawSettings().value("dns/dns-action-onstart").toByteArray()
            + rawSettings().value("dns/dns-action-beforeconnect").toByteArray();

        // The settings are carried from the first start to the second, while the fixture is new.
        // The global lists are emptied because the first start's events may have filled them, and
        // the count of 4 below has to come from this start.
        for (const QStringList &expected : { first, second }) {
            globalServerSiteDetailsLists() = ServerSiteDetailsLists();
            LogCapture log;
            RunModeFixture fixture;
            QStringList shown;
            bool eventsArrived = false;
            // Marks the box already clicked, so it does not get a second click while it closes. As
            // a QPointer it turns null with the box, and a later box at the same address is not
            // mistaken for it.
            QPointer<KelvoranMessageBox> answered;
            QTimer answerer;
            answerer.setInterval(kelvoran::test::scaled(20));
            QObject::connect(&answerer, &QTimer::timeout, [&] {
                KelvoranMessageBox *box = shownBox();
                if (!box || box == answered
                    || !QTest::qWaitForWindowExposed(box, kelvoran::test::scaled(5000)))
                    return;
                answered = box;
                // Backend events reach the daemon frontends while a notice runs.
                if (shown.isEmpty()) {
                    // The result is read straight after sending, with no event loop in between, so
                    // the delivery through the in-process transport has to be synchronous. Once
                    // per start is enough, hence only at the first box.
                    sendDisconnectedWithSites(fixture.server.frontendDispatcher(), listedSites());
                    eventsArrived = globalServerSiteDetailsLists().count() == 4
                        && log.defaultLines(QtDebugMsg)
                               .contains("DaemonFrontendCloser::vpndisconnectedState");
                }
                shown << box->text();
                XDriver::click(box->button(QMessageBox::Ok));
            });
            answerer.start();
            const int result = fixture.run([&] { fixture.runnable.onExitApplication(); });
            QCOMPARE(result, 0);
            QCOMPARE(shown, expected);
            QCOMPARE(eventsArrived, !expected.isEmpty());
            QVERIFY(!rawSettings().contains(askOnStartKey));
            QVERIFY(!rawSettings().contains(interfaceDisablingKey));
            QCOMPARE(rawSettings().value("dns/dns-action-onstart").toByteArray()
                    + rawSettings().value("dns/dns-action-beforeconnect").toByteArray(),
                dnsActions);
        }
    }

    // Started minimised with a tray host, no window shows; a click on the
    // tray icon creates one; a click on a notification raises it.
    void startMinimisedThenShownFromTheTray()
    {
        TrayHost host;
        QVERIFY2(host.isUp(), qPrintable(host.failure()));
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        GuiSettings().setTrayIconEnabled(true);
        GuiSettings().setStartMinimized(true);
        RunModeFixture fixture;
        const int result = fixture.run([&] {
            QCOMPARE(fixture.registeredKinds(), (QStringList { "closer", "daemon", "tray" }));
            // A window that never comes cannot be waited for, so the test allows a fixed time for
            // a wrong one to appear before it counts.
            QTest::qWait(kelvoran::test::scaled(300));
            QCOMPARE(mainWindowsOnScreen(), 0);

            QSystemTrayIcon *icon = fixture.tray()->systemTrayIcon();
            QTRY_VERIFY(icon->geometry().isValid());
            QVERIFY(XDriver::clickAt(icon->geometry().center()));
            QTRY_VERIFY(fixture.window());
            moveAwayFromTheTray(fixture.window());
            QTRY_COMPARE(mainWindowsOnScreen(), 1);

            QWindow &view = fixture.window()->view();
            // The window must first be out of sight, otherwise raising it by the notification
            // would change nothing that can be checked.
            QVERIFY(XDriver::minimiseFromFrame(view.winId()));
            QTRY_VERIFY(view.windowStates() & Qt::WindowMinimized);
            QTRY_COMPARE(mainWindowsOnScreen(), 0);
            fixture.tray()->displayNotifications(
                "Kelvoran", "A notice to click", QSystemTrayIcon::Information, 60000);
            QWidget *balloon = nullptr;
            QTRY_VERIFY((balloon = notificationBalloon()));
            QVERIFY(QTest::qWaitForWindowExposed(balloon, kelvoran::test::scaled(5000)));
            QVERIFY(XDriver::click(balloon));
            QTRY_VERIFY(!(view.windowStates() & Qt::WindowMinimized));
            QTRY_COMPARE(mainWindowsOnScreen(), 1);
            QCOMPARE(fixture.registered<QmlMainWindow>().size(), 1);

            fixture.runnable.onExitApplication();
        });
        QCOMPARE(result, 0);
    }

    // The automatic connection on the recording backend, with the server
    // lists the daemon frontend got replayed at its registration.
    void autoConnect_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("storedSite");
        QTest::addColumn<bool>("location");
        // The site expected in the user statistics, with a count of one, and next to it the site
        // in the parameters sent to the backend. They are separate because they can differ in a
        // row; empty means that nothing is counted or sent.
        QTest::addColumn<QString>("counted");
        QTest::addColumn<QString>("sentSite");

        QTest::newRow("off") << false << "DEU-Frankfurt" << true << ""
                             << "";
        QTest::newRow("stored preferences") << true << "DEU-Frankfurt" << true << "DEU-Frankfurt"
                                            << "DEU-Frankfurt";
        QTest::newRow("nearest to the stored location") << true << "" << true << "DEU-Berlin"
                                                        << "USA-Dallas";
        QTest::newRow("neither: the default site") << true << "" << false << "USA-Dallas"
                                                   << "USA-Dallas";
        // Rome is not among the listed sites, so the start must neither count nor connect, but
        // only log the warning with the stored id.
        QTest::newRow("stored site not listed") << true << "ITA-Rome" << false << ""
                                                << "";
    }

    void autoConnect()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, storedSite);
        QFETCH(bool, location);
        QFETCH(QString, counted);
        QFETCH(QString, sentSite);

        BackendSettings settings;
        settings.setAutoConnectOnStartup(enabled);
        if (!storedSite.isEmpty()) {
            // "DEU-Frankfurt" splits into "DEU" and "Frankfurt". The city takes everything after
            // the first hyphen, so a hyphen within its name is kept.
            const QString country = storedSite.section('-', 0, 0);
            const QString city = storedSite.section('-', 1);
            ConnectionPreferences::forServerSite(settings, siteDetails(country, city))
                ->save(settings);
        }
        if (location)
            settings.setMyLocation(GeoLocation("DE", 52.52, 13.405));
        // Read before the run, so that it shows the preferences as they stood at the start,
        // whatever the run stores afterwards.
        QSharedPointer<ConnectionPreferences> expected
            = ConnectionPreferences::fromSettings(settings);

        LogCapture log;
        RunModeFixture fixture;
        sendDisconnectedWithSites(fixture.server.frontendDispatcher(), listedSites());
        // No daemon frontend is registered yet, so nothing may have filled the global lists. The
        // connection below can thus only rest on the replay.
        QVERIFY(globalServerSiteDetailsLists().isEmpty());
        const int result = fixture.run([&] { fixture.runnable.onExitApplication(); });
        QCOMPARE(result, 0);

        QList<RecordedCall> starts;
        for (const RecordedCall &call : fixture.backend->calls) {
            if (call.text == "startVpn")
                starts << call;
        }
        QStringList counts;
        // Turns each entry into a text such as "DEU-Frankfurt=1", so one comparison covers the
        // site, its count and the lack of other entries.
        for (auto it = UserStatistics::instance().cbegin(); it != UserStatistics::instance().cend();
             ++it)
            counts << it.key() + '=' + QString::number(it.value());
        QCOMPARE(counts, counted.isEmpty() ? QStringList() : QStringList { counted + "=1" });
        QCOMPARE(starts.size(), sentSite.isEmpty() ? 0 : 1);
        const QString warning
            = QStringLiteral(
                  "Warning: server not found, maybe the server is out of date. Server ID: ")
            + storedSite;
        QCOMPARE(log.defaultLines(QtDebugMsg).contains(warning), storedSite == "ITA-Rome");
        if (starts.isEmpty())
            return;
        const QJsonObject sent = starts.first().json;
        QCOMPARE(sent.value("username").toString(), QString());
        QCOMPARE(sent.value("password").toString(), QString());
        // The default is true, so an absent field fails the check and only an explicit false
        // passes.
        QCOMPARE(sent.value("save-password").toBool(true), false);
        const QJsonObject parameters = sent.value("parameters").toObject();
        QCOMPARE(ConnectionPreferences::fromJson(parameters)->serverSiteDetails().serverSiteId(),
            sentSite);
        QCOMPARE(parameters, expected->toJson());
    }

    // The window slots, each set off as a person does it: a click on the
    // tray icon, the frame's close and minimise through X.
    void windowSlots_data()
    {
        QTest::addColumn<bool>("trayHost");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("multiWindow");
        // Read by its beginning and its end: "minimise, tray click" first minimises and then
        // clicks, "new window, close" opens a second window and then closes the first. A new row
        // has to keep to these words.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("windowAfter"); // "gone", "shown", "minimised"
        QTest::addColumn<bool>("ended");

        QTest::newRow("tray click, normal window") << true << "" << false << "tray click"
                                                   << "gone" << false;
        QTest::newRow("tray click, minimised window")
            << true << "" << false << "minimise, tray click"
            << "shown" << false;
        QTest::newRow("close to a visible tray") << true << "close-to-tray" << false << "close"
                                                 << "gone" << false;
        QTest::newRow("close without a tray host") << false << "close-to-tray" << false << "close"
                                                   << "gone" << true;
        QTest::newRow("close with close-to-tray off") << true << "" << false << "close"
                                                      << "gone" << true;
        QTest::newRow("close one of two windows") << true << "" << true << "new window, close"
                                                  << "shown" << false;
        QTest::newRow("minimise to a visible tray")
            << true << "minimize-to-tray" << false << "minimise"
            << "gone" << false;
        QTest::newRow("minimise, tray host but no minimise-to-tray")
            << true << "" << false << "minimise"
            << "minimised" << false;
    }

    void windowSlots()
    {
        QFETCH(bool, trayHost);
        QFETCH(QString, settings);
        QFETCH(bool, multiWindow);
        QFETCH(QString, action);
        QFETCH(QString, windowAfter);
        QFETCH(bool, ended);

        std::unique_ptr<TrayHost> host;
        if (trayHost) {
            host = std::make_unique<TrayHost>();
            QVERIFY2(host->isUp(), qPrintable(host->failure()));
            QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        } else {
            // The host of an earlier row may take a moment to vanish for Qt, and while it is still
            // seen a close would go to the tray.
            QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        }
        GuiSettings gui;
        gui.setTrayIconEnabled(true);
        gui.setCloseToTray(settings == "close-to-tray");
        gui.setMinimizeToTray(settings == "minimize-to-tray");
        RunModeFixture fixture;
        if (multiWindow)
            fixture.runnable.enableMultiWindow();
        QPointer<QmlMainWindow> first;
        const int result = fixture.run([&] {
            first = fixture.window();
            moveAwayFromTheTray(first);
            QTRY_COMPARE(mainWindowsOnScreen(), 1);
            const WId firstView = first->view().winId();
            // The registered window's view state; none when no window is left.
            const auto minimised = [&] {
                QmlMainWindow *window = fixture.window();
                return window && (window->view().windowStates() & Qt::WindowMinimized);
            };
            QSystemTrayIcon *icon = fixture.tray()->systemTrayIcon();
            if (trayHost)
                QTRY_VERIFY(icon->geometry().isValid());
            if (action.startsWith("minimise")) {
                QVERIFY(XDriver::minimiseFromFrame(firstView));
                // Either outcome is accepted here: with minimise-to-tray the window is deleted,
                // otherwise it stays minimised. The checks further down tell the rows apart.
                QTRY_VERIFY(!first || minimised());
            }
            if (action.endsWith("tray click"))
                QVERIFY(XDriver::clickAt(icon->geometry().center()));
            if (action.startsWith("new window")) {
                QVERIFY(XDriver::clickAt(icon->geometry().center(), 3));
                QMenu *menu = fixture.tray()->contextMenu();
                QTRY_VERIFY(menu->isVisible());
                QVERIFY(XDriver::clickAt(entryCentre(menu, "New MainWindow")));
                QTRY_COMPARE(fixture.registered<QmlMainWindow>().size(), 2);
                QTRY_COMPARE(mainWindowsOnScreen(), 2);
            }
            if (action.endsWith("close"))
                QVERIFY(XDriver::closeFromFrame(firstView));
            if (ended)
                return; // the quit path ends the loop
            if (windowAfter == "gone")
                QTRY_VERIFY(!first);
            else if (windowAfter == "shown")
                QTRY_VERIFY(fixture.window() && !minimised());
            // Gives a late change time to happen, such as a window that comes back or a GUI that
            // quits, before the final state is checked.
            QTest::qWait(kelvoran::test::scaled(300));
            if (windowAfter == "minimised") {
                QVERIFY(first);
                QVERIFY(minimised());
            }
            if (multiWindow)
                QVERIFY(!first);
            // With two windows one is closed and one stays, so "shown" means 1 in that row too. A
            // minimised window also counts as registered but not as on screen, hence the different
            // condition for the screen below.
            const int windowsLeft = windowAfter == "gone" ? 0 : 1;
            QCOMPARE(fixture.registered<QmlMainWindow>().size(), windowsLeft);
            QTRY_COMPARE(mainWindowsOnScreen(), windowAfter == "shown" ? 1 : 0);
            QCOMPARE(fixture.registered<TrayIcon>().size(), 1);
            QVERIFY(fixture.tray()->isVisible());
            fixture.runnable.onExitApplication();
        });
        QCOMPARE(result, 0);
        QVERIFY(fixture.frontends().frontends().isEmpty());
        QVERIFY(!first);
    }

    // The settings dialog closed with the tray icon switched off: the tray
    // icon hides and the GUI keeps running.
    void trayIconDetached()
    {
        TrayHost host;
        QVERIFY2(host.isUp(), qPrintable(host.failure()));
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        GuiSettings().setTrayIconEnabled(true);
        RunModeFixture fixture;
        const int result = fixture.run([&] {
            QVERIFY(fixture.tray()->isVisible());
            // The signal is emitted directly in place of the settings dialog. The tray icon must
            // react before emit returns, since the next line checks it without waiting.
            emit fixture.window()->controller()->connectModel()->detachTrayIcon();
            QVERIFY(!fixture.tray()->isVisible());
            // If hiding the icon ended the GUI, the four frontends would be gone after this wait.
            QTest::qWait(kelvoran::test::scaled(200));
            QCOMPARE(
                fixture.registeredKinds(), (QStringList { "closer", "daemon", "tray", "window" }));
            emit fixture.window()->controller()->connectModel()->attachTrayIcon();
            QVERIFY(fixture.tray()->isVisible());
            fixture.runnable.onExitApplication();
        });
        QCOMPARE(result, 0);
    }

    // A change of theme replaces the window by one that shows the new
    // theme's documents, after the request's emitter has returned.
    void themeChangeRebuildsTheWindow()
    {
        // The theme has to be stored before the window is built, so that the first picture surely
        // shows theme 1.
        GuiSettings().setShowTheme(1);
        RunModeFixture fixture;
        const int result = fixture.run([&] {
            QPointer<QmlMainWindow> old = fixture.window();
            const QString classic = old->controller()->mainModel()->connectScreenSrcUrl();
            QTRY_COMPARE(mainWindowsOnScreen(), 1);
            QImage before;
            KELVORAN_GRAB_WINDOW(before, old->view().winId(), "classic", "before");

            // Stored before the signal, because the new window takes its theme from the settings.
            GuiSettings().setShowTheme(2);
            emit old->controller()->connectModel()->closeWindowAndCreateNew();
            // Not from inside the emitter (a QML click handler of the old
            // window): only once it has returned.
            QCOMPARE(fixture.registered<QmlMainWindow>(), QList<QmlMainWindow *> { old.data() });
            // Null only once the old window is deleted; by then the new one must be registered, as
            // the next line checks without waiting.
            QTRY_VERIFY(!old);
            QCOMPARE(fixture.registered<QmlMainWindow>().size(), 1);
            QmlMainWindow *renewed = fixture.window();
            QVERIFY(renewed->controller()->mainModel()->connectScreenSrcUrl() != classic);
            QTRY_COMPARE(mainWindowsOnScreen(), 1);
            QImage after;
            KELVORAN_GRAB_WINDOW(after, renewed->view().winId(), "modern", "after");
            QVERIFY(after != before);
            fixture.runnable.onExitApplication();
        });
        QCOMPARE(result, 0);
    }

    // Modal dialogs of a window are closed before the window goes; one that
    // refuses to close is left with a warning and does not hang the GUI.
    void modalDialogsBeforeTheWindowGoes_data()
    {
        QTest::addColumn<bool>("refuses");
        QTest::newRow("ordinary dialog") << false;
        QTest::newRow("dialog refusing to close") << true;
    }

    void modalDialogsBeforeTheWindowGoes()
    {
        QFETCH(bool, refuses);

        TrayHost host;
        QVERIFY2(host.isUp(), qPrintable(host.failure()));
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        GuiSettings().setTrayIconEnabled(true);
        // With close-to-tray the window goes while the GUI keeps running; otherwise closing the
        // only window would end the run and leave no time for the checks.
        GuiSettings().setCloseToTray(true);
        LogCapture log;
        RunModeFixture fixture;
        const int result = fixture.run([&] {
            QPointer<QmlMainWindow> window = fixture.window();
            moveAwayFromTheTray(window);
            QTRY_COMPARE(mainWindowsOnScreen(), 1);
            QPointer<WindowDialog> dialog = new WindowDialog(window, refuses);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog, kelvoran::test::scaled(5000)));
            QCOMPARE(QApplication::activeModalWidget(), dialog.data());

            QVERIFY(XDriver::closeFromFrame(window->view().winId()));
            QTRY_VERIFY(!window);
            QVERIFY(!dialog); // a child of the window
            QCOMPARE(log.lines(QtWarningMsg).join('\n').contains("refused to close"), refuses);
            QVERIFY(fixture.tray()->isVisible());
            fixture.runnable.onExitApplication();
        });
        QCOMPARE(result, 0);
    }

    // A location from the location client is stored, and the open window
    // chooses its start-up site again by it.
    void locationIsStoredAndUsed()
    {
        RunModeFixture fixture;
        sendDisconnectedWithSites(fixture.server.frontendDispatcher(), listedSites());
        const int result = fixture.run([&] {
            QmlGuiConnectModel *connect = fixture.window()->controller()->connectModel();
            QCOMPARE(connect->cityName(), QStringLiteral("Dallas"));
            emit fixture.location.updateLocation(GeoLocation("DE", 52.52, 13.405));
            // Reads the file and not a settings object, so the location must have been written to
            // disk by the time the signal returns.
            const QByteArray stored = TemporaryHome::readFile(Settings().fileName());
            QVERIFY(stored.contains("my-location-latitude=52.52"));
            QVERIFY(stored.contains("my-location-longitude=13.405"));
            QVERIFY(stored.contains("my-location-countrycode=DE"));
            // The location 52.52, 13.405 lies in Berlin, so of the four listed sites that one is
            // nearest and replaces Dallas, without a restart.
            QCOMPARE(connect->cityName(), QStringLiteral("Berlin"));
            fixture.runnable.onExitApplication();
        });
        QCOMPARE(result, 0);
    }
};

KELVORAN_TEST_MAIN(TestFrontendRunnable)
#include "tst_frontendrunnable.moc"
