/*
 * Drives a main window with its controller and checks both directions of traffic: signals emitted
 * by the screen models must arrive as calls in the fixture's recording backend, and messages
 * handed to the window must change the current screen, the kept connection state and the models.
 * Each test builds its own MainWindowFixture, after init() has reset the global server lists and
 * the GUI settings those windows read. The order of writing matters: what a window should start
 * with is stored before the fixture is built, and what is stored afterwards shows up only if the
 * tested event reloads it. Screens are compared by number: 1 connect, 2 server list, 3 loading, 4
 * login, 5 status, 6 first-page login.
 */
#include "ConnectScreenFixture.h"
#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "TestMain.h"
#include "TestTime.h"

#include <QQuickWindow>

#include "gui/QmlAdvertisementPopUpModel.h"
#include "model/GuiServerFilter.h"
#include "model/NullConnectionPreferences.h"
#include "model/ServerSiteDetailsLists.h"
#include "qml/QmlGuiConnectModelHelper.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainModel.h"

#include <QDate>
#include <QJsonDocument>

using namespace kelvoran::test;

namespace {

using Action = std::function<void(QmlMainWindowController &)>;

// Opens the three drawers before a screen change, so that a drawer found closed afterwards was
// really closed by that change and had not merely kept its initial state.
void setAllDrawers(QmlMainWindowController &c)
{
    c.loadingModel()->setShowLoadingDrawer(true);
    c.statusModel()->setShowStatusDrawer(true);
    c.connectModel()->setShowConnectDrawer(true);
}

} // namespace

// Lets QTest columns and QFETCH carry an Action, so a data row can hold the code it runs. The
// macro specialises a Qt template and therefore has to stand at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Action)

class TestMainWindowController : public QObject {
    Q_OBJECT

private slots:
    // Some windows are shown; offscreen there is no OpenGL.
    void initTestCase() { QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software); }

    // Qt Test runs this before each test function and again before each data row. The server lists
    // are global to the process, so without the reset one row's catalogue would still be there
    // when the next row builds its window.
    void init()
    {
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
        GuiSettings settings;
        // The reset comes first, so that it cannot undo the two values written after it. A test
        // that needs other settings, such as the advertisement one, overrides them before it
        // builds its fixture.
        settings.reset();
        settings.setShowTheme(2);
        settings.setHideAdvertisements(true);
    }

    void startsDisconnectedWithEmptyCredentials()
    {
        MainWindowFixture fixture;
        // The cast yields null for any other kind of state, so the check that follows both proves
        // the type and guards the dereferences after it.
        const auto state = fixture.controller().connectionState().dynamicCast<DisconnectedState>();
        QVERIFY(state);
        QVERIFY(state->username().isEmpty());
        QVERIFY(!state->rememberCredentials());
        QVERIFY(state->allServersDetails().isEmpty());
        // Comparing shared pointers compares addresses: the connect screen's helper must hold the
        // very state object the controller holds, not an equal one.
        QCOMPARE(fixture.controller().connectModel()->helper()->connectionState(),
            fixture.controller().connectionState());
        QCOMPARE(fixture.controller().currentScreen(), 1);
        QCOMPARE(fixture.window->windowTitle(), QStringLiteral("Kelvoran"));
        QVERIFY(!fixture.window->windowIcon().isNull());
    }

    // Each row pairs a signal of one screen model with the name of the backend call it must cause.
    // Different signals may end in the same call: stopping from the status screen and aborting the
    // login both give stopVpn, and both login forms give passwordReply.
    void modelRequestsReachTheBackend_data()
    {
        QTest::addColumn<Action>("request");
        QTest::addColumn<QString>("call");
        QTest::newRow("status stop")
            << Action([](QmlMainWindowController &c) { emit c.statusModel()->stopOpenVpn(); })
            << "stopVpn";
        QTest::newRow("status refresh public ip")
            << Action([](QmlMainWindowController &c) { emit c.statusModel()->refreshPublicIp(); })
            << "refreshPublicIp";
        QTest::newRow("loading abort")
            << Action([](QmlMainWindowController &c) { emit c.loadingModel()->abortConnection(); })
            << "abortConnection";
        QTest::newRow("loading skip") << Action([](QmlMainWindowController &c) {
            emit c.loadingModel()->skipCurrentOperation();
        }) << "skipCurrentOperation";
        QTest::newRow("login") << Action([](QmlMainWindowController &c) {
            emit c.loginModel()->login("alice", "secret", true);
        }) << "passwordReply";
        QTest::newRow("login abort")
            << Action([](QmlMainWindowController &c) { emit c.loginModel()->abort(); })
            << "stopVpn";
        QTest::newRow("first-page login") << Action([](QmlMainWindowController &c) {
            emit c.firstPageLoginModel()->login("alice", "secret", true);
        }) << "passwordReply";
        QTest::newRow("first-page cancel")
            << Action([](QmlMainWindowController &c) { emit c.firstPageLoginModel()->cancel(); })
            << "dismissFrontpageLogin";
    }
    void modelRequestsReachTheBackend()
    {
        QFETCH(Action, request);
        QFETCH(QString, call);
        MainWindowFixture fixture;
        // The request is made twice to show that a repeat is forwarded again rather than
        // swallowed, and to get two password replies whose ids can be compared. The whole call
        // list is compared, so an extra call fails the test too.
        request(fixture.controller());
        request(fixture.controller());
        QCOMPARE(texts(fixture.backend.calls), QStringList({ call, call }));
        if (call == "passwordReply") {
            const QJsonObject first = fixture.backend.calls.at(0).json;
            QCOMPARE(first.value("username").toString(), QStringLiteral("alice"));
            QCOMPARE(first.value("password").toString(), QStringLiteral("secret"));
            QCOMPARE(first.value("save-password").toBool(), true);
            // Identical credentials still make two separate messages, so the second reply must not
            // reuse the id of the first.
            QVERIFY(fixture.backend.calls.at(0).id != fixture.backend.calls.at(1).id);
        }
        // Asking for something does not move the window by itself; it is still on the screen it
        // started with.
        QCOMPARE(fixture.controller().currentScreen(), 1);
    }

    void startGoesWithEmptyCredentials()
    {
        MainWindowFixture fixture;
        emit fixture.controller().connectModel()->startVpn(makeNullConnectionPreferences());
        QCOMPARE(texts(fixture.backend.calls), QStringList { "startVpn" });
        const QJsonObject start = fixture.backend.calls.first().json;
        QCOMPARE(start.value("username").toString(), QString());
        QCOMPARE(start.value("password").toString(), QString());
        // The default of true is returned when the key is missing or is not a boolean, so this
        // passes only if the message really carries save-password as false.
        QCOMPARE(start.value("save-password").toBool(true), false);
    }

    // Connect on the screen reaches the backend once, with the choice the rows show.
    void connectPressReachesTheBackendOnce()
    {
        // The global lists are filled before the window is built, and the controller is then given
        // the same catalogue, so Paris is a known site when it is selected below.
        globalServerSiteDetailsLists() = fullCatalogue();
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        c.updateServerSiteLists(fullCatalogue());
        emit c.serverListModel()->serverSiteSelected(paris(), GuiServerFilter(4, Region::All));
        // Both presses happen before control returns to the event loop, like a fast double click.
        // Only one start may come out of them.
        c.connectModel()->on_connect_clicked();
        c.connectModel()->on_connect_clicked();
        // Polls until the first start has arrived. The short wait after it runs the event loop
        // once more, so that a second start arriving late would be caught by the repeated
        // comparison.
        QTRY_COMPARE(texts(fixture.backend.calls), QStringList { "startVpn" });
        QTest::qWait(kelvoran::test::scaled(20));
        QCOMPARE(texts(fixture.backend.calls), QStringList { "startVpn" });
        const QJsonObject parameters
            = fixture.backend.calls.first().json.value("parameters").toObject();
        QCOMPARE(parameters.value("tunneltype").toString(), QStringLiteral("OpenVPN"));
        QVERIFY2(QJsonDocument(parameters).toJson().contains("FRA-Paris"),
            QJsonDocument(parameters).toJson().constData());
        QVERIFY(!c.connectModel()->connectEnable());
    }

    // Opens the server list twice from the connect screen, leaving it once by a choice and once by
    // dismissal. Both ways lead back to screen 1, and none of it may reach the backend.
    void serverListComesAndGoes()
    {
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        LogCapture log;
        const ServerSiteDetails site(QStringLiteral("USA-Dallas"));
        globalServerSiteDetailsLists() = ServerSiteDetailsLists({ site });
        emit c.connectModel()->selectServerSite(site);
        // The list was emptied after the signal, yet the model must still show one server: it
        // filled itself while the signal was being handled and does not look at the global lists
        // again when asked for its content.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
        QCOMPARE(c.currentScreen(), 2);
        QCOMPARE(c.serverListModel()->serverList().count(), 1);
        QCOMPARE(c.serverListModel()->selectedServer()->serverId(), site.serverSiteId());

        emit c.serverListModel()->serverSiteSelected(paris(), GuiServerFilter());
        QCOMPARE(c.currentScreen(), 1);
        QCOMPARE(
            c.connectModel()->helper()->currentSite().serverSiteId(), QStringLiteral("FRA-Paris"));

        emit c.connectModel()->selectServerSite(paris());
        QCOMPARE(c.currentScreen(), 2);
        // Marked on the server list: the connect screen reads it back when that list goes.
        GuiSettings().addFavorite("FRA-Paris");
        // Still false although the favourite is already stored, which proves that the true value
        // found after the dismissal comes from a reload.
        QVERIFY(!c.connectModel()->favorite());
        emit c.serverListModel()->dismissed();
        QCOMPARE(c.currentScreen(), 1);
        QVERIFY(c.connectModel()->favorite());
        QVERIFY(fixture.backend.calls.isEmpty());
    }

    // One flag gives both expectations. A result that ends the attempt returns from loading to the
    // connect screen and reloads the stored auto-connect choice; one that does not leaves screen 3
    // up and the old value of false in place.
    void startupResults_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("endsAttempt");
        QTest::newRow("aborted") << "aborted" << true;
        QTest::newRow("running") << "running" << false;
    }
    void startupResults()
    {
        QFETCH(QString, result);
        QFETCH(bool, endsAttempt);
        MainWindowFixture fixture;
        send(*fixture.window, "init:CHECKING_DEFAULT_ROUTE");
        QCOMPARE(fixture.controller().currentScreen(), 3);
        // Stored meanwhile: only a reload of the stored choice shows it.
        BackendSettings().setAutoConnectOnStartup(true);
        send(*fixture.window, result);
        QCOMPARE(fixture.controller().connectModel()->enableAutoConnect(), endsAttempt);
        QCOMPARE(fixture.controller().currentScreen(), endsAttempt ? 1 : 3);
    }

    // Three ways back to the connect screen, which differ in what they reload. With Dallas current
    // and stored as the favourite, a disconnected state whose lists lack Dallas moves the screen
    // to Paris and reloads auto-connect, choosing Berlin changes the site but leaves auto-connect
    // as it was, and a dismissal keeps Dallas and reloads both values. Paris and Berlin are not
    // favourites, hence false in their rows.
    void connectScreenFollowsTheWindow_data()
    {
        QTest::addColumn<Action>("event");
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<bool>("favorite");
        QTest::newRow("disconnected state with lists") << Action([](QmlMainWindowController &c) {
            // The daemon frontend, registered first, keeps the lists for every screen.
            const ServerSiteDetailsLists lists = catalogue({ paris(), berlin() });
            globalServerSiteDetailsLists() = lists;
            const DisconnectedState state(noParameters(), false, "user", true, lists, {});
            // An Action receives only the controller, so the window is reached through the connect
            // model, whose QObject parent it is.
            qobject_cast<QmlMainWindow *>(c.connectModel()->parent())->vpnDisconnectedState(state);
        }) << "FRA-Paris" << true << false;
        QTest::newRow("server list choice") << Action([](QmlMainWindowController &c) {
            emit c.serverListModel()->serverSiteSelected(berlin(), GuiServerFilter());
        }) << "DEU-Berlin" << false << false;
        QTest::newRow("server list dismissed")
            << Action([](QmlMainWindowController &c) { emit c.serverListModel()->dismissed(); })
            << "USA-Dallas" << true << true;
    }
    void connectScreenFollowsTheWindow()
    {
        QFETCH(Action, event);
        QFETCH(QString, site);
        QFETCH(bool, autoConnect);
        QFETCH(bool, favorite);
        globalServerSiteDetailsLists() = fullCatalogue();
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        c.updateServerSiteLists(fullCatalogue());
        QCOMPARE(
            c.connectModel()->helper()->currentSite().serverSiteId(), QStringLiteral("USA-Dallas"));
        QCOMPARE(c.connectModel()->cityName(), QStringLiteral("Dallas"));
        // Stored behind the screen's back: only a reload shows them.
        BackendSettings().setAutoConnectOnStartup(true);
        GuiSettings().addFavorite("USA-Dallas");
        // Leaves the connect screen first, so that finding screen 1 at the end shows that the
        // event itself brought it back.
        fixture.window->changeScreen(2);

        event(c);
        QCOMPARE(c.connectModel()->helper()->currentSite().serverSiteId(), site);
        // Takes everything after the first dash of the id: "FRA-Paris" gives "Paris", "DEU-Berlin"
        // gives "Berlin".
        QCOMPARE(c.connectModel()->cityName(), site.section('-', 1));
        QVERIFY(c.connectModel()->serverSiteEnable());
        QCOMPARE(c.connectModel()->enableAutoConnect(), autoConnect);
        QCOMPARE(c.connectModel()->favorite(), favorite);
        QCOMPARE(c.currentScreen(), 1);
        QVERIFY(fixture.backend.calls.isEmpty());
    }

    // The window gets its states by reference to objects owned by the caller, here locals of this
    // test, while the controller keeps its state for longer. It must therefore hold an object of
    // its own with the same content, and share that one with the connect screen's helper.
    void connectionStatesAreKeptAsCopies()
    {
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        QSignalSpy statusChanged(c.mainModel().data(), &QmlMainModel::statusModelChanged);

        const ConnectedState connected(noParameters(), true);
        fixture.window->vpnConnectionState(connected);
        const auto kept = c.connectionState().dynamicCast<ConnectedState>();
        QVERIFY(kept);
        QVERIFY(kept.data() != &connected);
        QCOMPARE(kept->id(), connected.id());
        QCOMPARE(kept->toJson(), connected.toJson());
        QCOMPARE(c.connectModel()->helper()->connectionState(), c.connectionState());
        QCOMPARE(statusChanged.count(), 1);
        QCOMPARE(c.currentScreen(), 5);

        const DisconnectedState disconnected(
            noParameters(), true, "bob", true, ServerSiteDetailsLists(), {});
        fixture.window->vpnDisconnectedState(disconnected);
        const auto keptDisconnected = c.connectionState().dynamicCast<DisconnectedState>();
        QVERIFY(keptDisconnected);
        QVERIFY(keptDisconnected.data() != &disconnected);
        QCOMPARE(keptDisconnected->toJson(), disconnected.toJson());
        QVERIFY(keptDisconnected->rememberCredentials());
        QCOMPARE(c.connectModel()->helper()->connectionState(), c.connectionState());
        // Still one: the connected state announced a new status model, the disconnected state does
        // not announce another.
        QCOMPARE(statusChanged.count(), 1);
        QCOMPARE(c.currentScreen(), 1);
    }

    // The request type picks the form: 1 and 3 lead to the login screen, 0 to the first-page
    // login. The retry value only decides whether that form reports a failed login, and any value
    // other than 0 counts, as the rows with 1 and 2 show.
    void passwordRequestPicksItsModel_data()
    {
        QTest::addColumn<int>("requestType");
        QTest::addColumn<int>("authRetry");
        QTest::addColumn<int>("screen");
        QTest::newRow("login, refused before") << 1 << 2 << 4;
        QTest::newRow("login, first time") << 3 << 0 << 4;
        QTest::newRow("first page, refused before") << 0 << 1 << 6;
        QTest::newRow("first page, first time") << 0 << 0 << 6;
    }
    void passwordRequestPicksItsModel()
    {
        QFETCH(int, requestType);
        QFETCH(int, authRetry);
        QFETCH(int, screen);
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        c.firstPageLoginModel()->setShowIndicator(true);
        QSignalSpy loginChanges(c.loginModel(), &QmlGuiLoginModel::authFailedChanged);
        QSignalSpy firstPageChanges(
            c.firstPageLoginModel(), &QmlGuiFirstPageLoginModel::authFailedChanged);

        fixture.window->vpnPasswordRequest(
            PasswordRequestMessage(noParameters(), authRetry, "alice", true, requestType));
        QCOMPARE(c.currentScreen(), screen);
        const bool login = screen == 4;
        QCOMPARE(c.loginModel()->focusUserName(), login);
        QCOMPARE(c.firstPageLoginModel()->focusUserName(), !login);
        // The chosen form signals exactly once even when authRetry is 0 and no failure is
        // reported; the other form stays silent.
        QCOMPARE(loginChanges.count(), login ? 1 : 0);
        QCOMPARE(firstPageChanges.count(), login ? 0 : 1);
        QCOMPARE(c.loginModel()->authFail(), login && authRetry != 0);
        QCOMPARE(c.firstPageLoginModel()->authFail(), !login && authRetry != 0);
        // The first-page screen comes up without its busy indicator.
        QCOMPARE(c.firstPageLoginModel()->showIndicator(), login);
        QVERIFY(fixture.backend.calls.isEmpty());
    }

    void drawersFollowTheScreen_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("status");
        for (int screen = 1; screen <= 6; ++screen)
            QTest::addRow("screen %d", screen) << screen << (screen == 3) << (screen == 5);
    }
    void drawersFollowTheScreen()
    {
        QFETCH(int, screen);
        QFETCH(bool, loading);
        QFETCH(bool, status);
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        setAllDrawers(c);
        QSignalSpy shown(c.mainModel().data(), &QmlMainModel::showScreenChanged);
        c.setShowScreen(screen);
        QCOMPARE(c.loadingModel()->showLoadingDrawer(), loading);
        QCOMPARE(c.statusModel()->showStatusDrawer(), status);
        // False for each of the six screens, the connect screen included: that drawer does not
        // stay open across a call to setShowScreen().
        QCOMPARE(c.connectModel()->showConnectDrawer(), false);
        QCOMPARE(c.currentScreen(), screen);
        c.setShowScreen(screen);
        // Setting the screen that is already shown is announced again, so two calls give two
        // signals.
        QCOMPARE(shown.count(), 2);
    }

    // The bar shows for a due date one day ahead and for one already three days past, but not for
    // one 30 days ahead, and not without a login even when the date is near.
    void dueDateBar_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("daysAhead");
        QTest::addColumn<bool>("visible");
        QTest::newRow("due tomorrow") << true << 1 << true;
        QTest::newRow("overdue") << true << -3 << true;
        QTest::newRow("due next month") << true << 30 << false;
        QTest::newRow("not logged in") << false << 1 << false;
    }
    void dueDateBar()
    {
        QFETCH(bool, loggedIn);
        QFETCH(int, daysAhead);
        QFETCH(bool, visible);
        MainWindowFixture fixture;
        QmlMainModel &model = *fixture.controller().mainModel();
        // Starts from the opposite of the expected value, so the message has to write the flag in
        // both directions for the rows to pass.
        model.setNextDueDateWarningVisible(!visible);
        BackendSettings().setAutoConnectOnStartup(true);
        QSignalSpy rebuilt(
            fixture.controller().serverListModel(), &QmlGuiServerListModel::serverListChanged);
        LogCapture log;
        fixture.window->newConfigDownloaded(NewConfigDownloadedMessage(noParameters(),
            ServerSiteDetailsLists(), {}, loggedIn, QDate::currentDate().addDays(daysAhead), ""));
        QCOMPARE(model.nextDueDateWarningVisible(), visible);
        QCOMPARE(fixture.controller().connectModel()->loginStatusError(),
            QStringLiteral("Login successful!"));
        QVERIFY(fixture.controller().connectModel()->enableAutoConnect());
        // Two rebuilds (the new lists, then the refresh), each a clear and a fill.
        QCOMPARE(rebuilt.count(), 4);
    }

    void advertisementFillsTheNewsBar_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("hidden by default") << true;
        QTest::newRow("shown") << false;
    }
    void advertisementFillsTheNewsBar()
    {
        QFETCH(bool, hide);
        // Stored before the fixture exists and in place of the value from init(), so the window is
        // built with this row's choice.
        GuiSettings().setHideAdvertisements(hide);
        MainWindowFixture fixture;
        const QmlMainModel &model = *fixture.controller().mainModel();
        fixture.window->advertisement(AdvertisementMessage(noParameters(),
            Banner(1, "Spring <b>sale</b><img src=\"http://192.0.2.7/p.png\">", 60),
            Announcement(2, "Title", "", "Text", 60)));
        // The image is removed from the banner while the bold markup stays. The text is filled in
        // even when the setting keeps the bar hidden.
        QCOMPARE(model.advertisementText(), QStringLiteral("Spring <b>sale</b>"));
        QCOMPARE(model.advertisementVisible(), !hide);
        QCOMPARE(
            fixture.controller().advertisementPopUpModel()->adsTitle(), QStringLiteral("Title"));
        fixture.controller().advertisementPopUpModel()->view().hide();
    }

    // An empty href means the notice must be refused. Accepted are only the rows with https and a
    // host. In the first row the quote becomes %22, the angle brackets %3C and %3E, and the
    // ampersand &amp;, so the address cannot end the link it is put into.
    void updateNotice_data()
    {
        QTest::addColumn<QUrl>("downloadUrl");
        QTest::addColumn<QString>("href");
        QTest::newRow("https with quote and ampersand")
            << QUrl("https://www.example.com/get?a=1&b=\"x\"><script>")
            << "https://www.example.com/get?a=1&amp;b=%22x%22%3E%3Cscript%3E";
        QTest::newRow("https") << QUrl("https://www.example.com/kelvoran.tar.gz")
                               << "https://www.example.com/kelvoran.tar.gz";
        QTest::newRow("http") << QUrl("http://www.example.com/kelvoran.tar.gz") << "";
        QTest::newRow("file") << QUrl("file:///etc/passwd") << "";
        QTest::newRow("javascript") << QUrl("javascript:alert(1)") << "";
        QTest::newRow("made-up scheme") << QUrl("kelvoran-update://x") << "";
        QTest::newRow("https without host") << QUrl("https:/x") << "";
    }
    void updateNotice()
    {
        QFETCH(QUrl, downloadUrl);
        QFETCH(QString, href);
        MainWindowFixture fixture;
        QmlMainModel &model = *fixture.controller().mainModel();
        // Read before the notice arrives, because accepting one replaces the DOWNLOAD_URL
        // placeholder in this text. Building the expectation from it keeps the test independent of
        // the wording around the link.
        const QString template_ = model.updateText();
        QSignalSpy available(&model, &QmlMainModel::updateAvailableUpdated);
        LogCapture log;
        fixture.controller().onUpdateAvailable(
            "v9.0.0", downloadUrl, QUrl("https://www.example.com/changes"));
        // A refused address leaves the model untouched: no flag, no signal and the placeholder
        // still in the text. One warning in the log is its only trace.
        if (href.isEmpty()) {
            QVERIFY(!model.updateAvailable());
            QCOMPARE(available.count(), 0);
            QCOMPARE(model.updateText(), template_);
            QCOMPARE(log.lines(QtWarningMsg).size(), 1);
            return;
        }
        QVERIFY(model.updateAvailable());
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
        QString filled = template_;
        filled.replace("DOWNLOAD_URL", href);
        QCOMPARE(model.updateText(), filled);

        // A second notice finds no placeholder left, but is announced again.
        fixture.controller().onUpdateAvailable(
            "v9.0.1", QUrl("https://www.example.com/other"), QUrl());
        QCOMPARE(model.updateText(), filled);
        QVERIFY(model.updateAvailable());
        QCOMPARE(available.count(), 2);
    }

    // Each row is a sequence of events and the screen it must end on. Events that carry no change
    // of state, such as a byte count or an error, come last in their rows, so a wrong screen
    // switch caused by them would show.
    void screensFollowTheEvents_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("screen");
        QTest::newRow("disconnected") << QStringList { "connected", "disconnected" } << 1;
        QTest::newRow("first step") << QStringList { "init:A" } << 3;
        QTest::newRow("later step keeps loading") << QStringList { "init:A", "step:B" } << 3;
        QTest::newRow("connected") << QStringList { "init:A", "connected" } << 5;
        QTest::newRow("terminated") << QStringList { "connected", "terminated" } << 1;
        QTest::newRow("first-page login") << QStringList { "password" } << 6;
        QTest::newRow("byte count changes nothing") << QStringList { "connected", "bytes" } << 5;
        QTest::newRow("error changes nothing") << QStringList { "init:A", "error", "fatal" } << 3;
    }
    void screensFollowTheEvents()
    {
        QFETCH(QStringList, events);
        QFETCH(int, screen);
        MainWindowFixture fixture;
        for (const QString &event : events)
            send(*fixture.window, event);
        QCOMPARE(fixture.controller().currentScreen(), screen);
    }

    void firstStepClearsTheLoadingScreen_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("clears");
        // The window's clears, then the loading helper's own at INIT.
        QTest::newRow("from the connect screen") << 1 << 3;
        QTest::newRow("again on the loading screen") << 3 << 2;
    }
    void firstStepClearsTheLoadingScreen()
    {
        QFETCH(int, before);
        QFETCH(int, clears);
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        // Done before the spy is created, so that clears caused by reaching the starting screen
        // are not counted. Coming from screen 1 gives one clear more than starting on screen 3,
        // since showing the loading screen again clears nothing.
        fixture.window->changeScreen(before);
        c.setTimeoutWarning(true);
        QSignalSpy cleared(c.loadingModel(), &QmlGuiLoadingModel::messageListChanged);
        send(*fixture.window, "init:A");
        QCOMPARE(c.currentScreen(), 3);
        QVERIFY(!c.loadingModel()->timeoutWarning());
        QCOMPARE(cleared.count(), clears);
    }

    // Numbers outside 1 to 6 fall back to the connect screen: 0, 7 and -1 all end on 1.
    void changeScreen_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("shown");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("7") << 7 << 1;
        QTest::newRow("-1") << -1 << 1;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("4") << 4 << 4;
        QTest::newRow("5") << 5 << 5;
    }
    void changeScreen()
    {
        QFETCH(int, requested);
        QFETCH(int, shown);
        MainWindowFixture fixture;
        // Moves away from screen 1, where a new window starts. Otherwise an out-of-range request
        // that was simply ignored would also end on 1 and pass.
        fixture.window->changeScreen(4);
        fixture.window->changeScreen(requested);
        QCOMPARE(fixture.controller().currentScreen(), shown);
    }

    // Asking for the loading screen while it is already up must not restart it: the timeout
    // warning and the message list stay. A first connection step does clear both, even on the same
    // screen.
    void loadingScreenShownAgainKeepsItsState()
    {
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        fixture.window->changeScreen(3);
        c.setTimeoutWarning(true);
        QSignalSpy cleared(c.loadingModel(), &QmlGuiLoadingModel::messageListChanged);
        fixture.window->changeScreen(3);
        QVERIFY(c.loadingModel()->timeoutWarning());
        QCOMPARE(cleared.count(), 0);
    }

    void modelsAreDeletedInOrder()
    {
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        QStringList deleted;
        const QList<QPair<QObject *, QString>> models { { c.loadingModel(), "loading" },
            { c.statusModel(), "status" }, { c.loginModel(), "login" },
            { c.connectModel(), "connect" }, { c.serverListModel(), "server list" },
            { c.firstPageLoginModel(), "first page" }, { c.advertisementPopUpModel(), "pop-up" } };
        for (const auto &model : models) {
            const QString name = model.second;
            // The name is captured by value because destroyed is emitted from the QObject
            // destructor, when the model's own class part is already gone and can no longer be
            // asked.
            connect(model.first, &QObject::destroyed, this, [&deleted, name] { deleted << name; });
        }
        // A QPointer does not keep its object alive and turns null when the object is deleted. A
        // shared pointer held here would keep the main model from going with the window.
        QPointer<QmlMainModel> mainModel = c.mainModel().data();
        // Destroyed by hand while the deleted list still exists. At the end of the scope the
        // fixture would go after that list, and the connected lambdas would write to a dead
        // object. From here on the pointers in models dangle and must not be used.
        fixture.window.reset();
        // The exact reverse of the order in models above, from the pop-up back to the loading
        // model.
        QCOMPARE(deleted,
            QStringList({ "pop-up", "first page", "server list", "connect", "login", "status",
                "loading" }));
        QVERIFY(!mainModel);
    }
};

KELVORAN_TEST_MAIN(TestMainWindowController)
#include "tst_mainwindowcontroller.moc"
