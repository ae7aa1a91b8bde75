/*
 * Builds the VPN engine against peers that record what they are asked to do, drives it with
 * commands and tunnel events, and compares the recorded calls with expected text. EngineParts
 * supplies the OS layer, DNS stack, frontend and update check; the installed creator fills m_made
 * with the tunnel and handlers of a start. The store, the statistics and m_made are shared by all
 * tests, so init() resets them before each row. Stored state has to be written before the engine
 * is built, because the constructor already acts on it. The peers must outlive the engine, so they
 * are declared first.
 */
#include "EngineFixture.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "backend/allServerSiteDetailsLists.h"
#include "protection/SavedDnsLayers.h"

#include "ParametersFixture.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/SerializingClientImpl.h"
#include "messaging/SerializingServerImpl.h"
#include "model/ConnectVia.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/StartupProductCreator.h"
#include "settings/DnsRecoveryPreference.h"

#include <QMetaObject>
#include <QRegularExpression>

using namespace kelvoran::test;

namespace {

// Both texts are distinctive enough to be searched for in raw message bytes, which the password
// test relies on.
const QString storedUser = QStringLiteral("bob");
const QString storedPassword = QStringLiteral("Stored-pw-4f1c9");

// The engine's own log lines that tell a step of its start.
const QRegularExpression engineSteps(QStringLiteral(
    "^(Settings updated to version|Recovering the DnsStack|DnsStackList not empty|DnsStack state "
    "is clean|LocalConfigSource/execute$|User has latest config|User is not logged in)"));

// Reduces the captured log to one ordered list. Lines that begin with "mark:" are kept without
// those five characters, so "mark:init hook" becomes "init hook"; engine lines are kept whole when
// the pattern matches their start; the rest is dropped. Because both kinds come from one log,
// their order relative to each other is checked too.
QStringList stepsIn(const QStringList &lines)
{
    QStringList steps;
    for (const QString &line : lines) {
        if (line.startsWith("mark:"))
            steps << line.mid(5);
        else if (engineSteps.match(line).hasMatch())
            steps << line;
    }
    return steps;
}

// The stored credentials as "user/password", or "none".
QString storedCredentials()
{
    // A fresh BackendSettings on each call, so that the answer is what is stored now and not what
    // a test set up earlier.
    BackendSettings settings;
    if (!settings.hasLoginCredentials())
        return QStringLiteral("none");
    return settings.loginUsername() + '/' + settings.loginPassword();
}

// The inverse of storedCredentials(): takes the same text form, so a test can compare what it put
// in with what it reads back.
void storeCredentials(const QString &credentials)
{
    BackendSettings settings;
    // The user name is the part before the first slash and the password is all that follows, so
    // "alice/pw/a" would give "alice" and "pw/a". A user name with a slash cannot be expressed
    // this way.
    if (credentials == "none")
        settings.removeLoginCredentials();
    else
        settings.setLoginCredentials(credentials.section('/', 0, 0), credentials.section('/', 1));
}

// OpenVPN over UDP to the catalogue's one site.
QSharedPointer<ConnectionPreferences> dallasPreferences()
{
    // value(0) gives a default-constructed site when the catalogue is empty, so a missing
    // catalogue shows up as a failing test and not as an index out of range.
    return QSharedPointer<OpenVpnConnectionPreferences>::create(
        toServerSiteDetails(loadServerSites().value(0)), ConnectVia::udp(), "AES-256-GCM", "SHA512",
        1194, QList<int> { 1194 }, SecureTunnelNone, 0, 0);
}

// The connection is the same for all tests; just the credentials and the save flag vary. Empty
// texts with save off are the neutral request for tests that are not about credentials, since such
// a request leaves the store as it is.
StartVpnMessage startRequest(const QString &user, const QString &password, bool save)
{
    return StartVpnMessage(dallasPreferences(), user, password, save);
}

} // namespace

// The engine against recording peers: what it does at start, how it answers
// each command, and what it reports.
class TestBackendEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Made once for the whole run and kept in a member, because init() points the settings at
        // its path before each row.
        m_catalogue = parametersCatalogue();
        // Before any engine: the first one keeps a creator already in place.
        StartupProductCreator::install(std::make_unique<RecordingSupportCreator>(m_made));
    }

    // Takes the creator away while m_made, which it fills, still exists.
    void cleanupTestCase() { StartupProductCreator::install(nullptr); }

    // Clears what earlier rows left, then writes the defaults. The order matters: clearing the
    // store after the settings were written would lose them again.
    void init()
    {
        // Assigned in place and not replaced by another object, because the creator installed in
        // initTestCase() goes on filling this same member. It also puts the tunnel counter back to
        // zero and switches off tunnelFailsAtOnce.
        m_made = MadeForAttempt();
        userStore().clear();
        SavedDnsLayers::write({});
        ConfigDirectory::pointSettingsAt(m_catalogue->path());
        BackendSettings settings;
        // Look-ups would leave the test's machine; the stored credentials
        // reach a tunnel only through the engine.
        settings.setLookupHostnameBeforeConnecting(false);
        settings.setAutoLoginOnConnect(false);
        // The statistics live in one instance for the process, so counts inserted by one test
        // would otherwise show up in the next.
        UserStatistics::instance().clear();
    }

    // Carries out deletions still pending from the test, such as a tunnel that the engine has let
    // go of, before the next row starts.
    void cleanup() { releaseDeferred(); }

    void constructionOrder_data();
    void constructionOrder();
    void destructionPopsToStartAndSavesStatistics();
    void storedPasswordNeverReachesAFrontend();
    void startThroughTheSerializingPair_data();
    void startThroughTheSerializingPair();
    void credentials_data();
    void credentials();
    void commandsWhileStopped_data();
    void commandsWhileStopped();
    void startRequestsWhileAStartUpRunsOrATunnelRuns();
    void abortDuringTheStartUp_data();
    void abortDuringTheStartUp();
    void systemNameServers_data();
    void systemNameServers();
    void stateReports();
    void tunnelTermination_data();
    void tunnelTermination();

private:
    // The engine with a started tunnel, the frontend's record emptied.
    std::unique_ptr<VpnBackendImpl> startedEngine(EngineParts &parts)
    {
        // The engine refers to the caller's parts, so the caller must keep them alive for as long
        // as the returned engine.
        auto engine = parts.engine();
        engine->startVpn(startRequest(QString(), QString(), false));
        // No tunnel means the start was refused or failed. Callers check for null with QVERIFY
        // before they go on.
        if (!m_made.tunnel)
            return nullptr;
        // The recording tunnel has no process, so the test says whether it runs. The engine's
        // answers depend on it: a start request is dropped while this is true and accepted once it
        // is false.
        m_made.tunnel->running = true;
        parts.frontend.calls.clear();
        return engine;
    }

    std::unique_ptr<ConfigDirectory> m_catalogue;
    // What the creator made, as seen by the tests: the latest tunnel, its handlers, and a count of
    // tunnels that goes on over several starts within one row. It also takes orders, such as
    // tunnelFailsAtOnce.
    MadeForAttempt m_made;
};

// Each expected list is put together from the same head and tail, with the DNS recovery, the route
// step and the closing report differing between rows. A step added to the constructor therefore
// has to be placed in the shared part or in the rows it applies to.
void TestBackendEngine::constructionOrder_data()
{
    QTest::addColumn<QStringList>("storedStack");
    QTest::addColumn<int>("recovery");
    QTest::addColumn<bool>("blockInternet");
    QTest::addColumn<bool>("autoConnect");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<QStringList>("expected");

    // The termination handler comes first: a signal while the init hook's box
    // about the settings file is up must end through the clean-up.
    const QStringList head { "signal handler", "init hook", "Settings updated to version 14",
        "update check" };
    // These steps come after the recovery and the routes in all rows. "set start" belongs behind
    // the restores: the start layer must be taken from the system's own settings, not from those a
    // previous run left in place.
    const QStringList tail { "LocalConfigSource/execute", "unbind ipv6", "set start", "ready hook",
        "frontend disconnected" };
    // Without blocking the engine still removes the routes of both families at its start, since an
    // earlier run may have left them.
    const QStringList removeRoutes { "blackhole remove", "blackhole6 remove" };

    // The stored layers are undone from the top: afterConnect first, then start. Stored
    // credentials without auto-connect lead to a configuration report with login=true.
    QTest::newRow("stack recovered, routes installed, logged in")
        << QStringList { "start", "afterConnect" } << DnsRecoveryPreference::autoRecover << true
        << false << true
        << head
            + QStringList { "Recovering the DnsStack: start, afterConnect", "restore afterConnect",
                  "restore start", "leftover chains", "leftover host routes", "blackhole add",
                  "blackhole6 add" }
            + tail
            + QStringList { "User has latest config", "frontend newconfig login=true error=" };
    // Forgetting drops the stored layers without a single "restore" step. Auto-connect without
    // credentials logs that the user is not logged in and reports login=false, where the row below
    // ends in a password request.
    QTest::newRow("stack forgotten, auto-connect without credentials")
        << QStringList { "start", "beforeConnect" } << DnsRecoveryPreference::forget << false
        << true << false
        << head
            + QStringList { "DnsStackList not empty: Auto Forget the Dns State", "leftover chains",
                  "leftover host routes" }
            + removeRoutes + tail
            + QStringList { "User is not logged in", "frontend newconfig login=false error=" };
    // Nothing to recover, no credentials and no auto-connect: the engine ends its start by asking
    // for a login. retry=0 marks a first request, and the user name is empty because none is
    // stored.
    QTest::newRow("clean stack, nothing stored")
        << QStringList() << DnsRecoveryPreference::autoRecover << false << false << false
        << head
            + QStringList { "DnsStack state is clean!", "leftover chains", "leftover host routes" }
            + removeRoutes + tail + QStringList { "frontend password retry=0 user=" };
}

// Stores the state a previous run would have left, builds the engine with the log captured, and
// compares the whole sequence of steps at once.
void TestBackendEngine::constructionOrder()
{
    QFETCH(QStringList, storedStack);
    QFETCH(int, recovery);
    QFETCH(bool, blockInternet);
    QFETCH(bool, autoConnect);
    QFETCH(bool, credentials);
    QFETCH(QStringList, expected);

    {
        BackendSettings settings;
        SavedDnsLayers::write(storedStack);
        settings.setRecoverDnsStackOnConnect(recovery);
        settings.setManageRoutesInHouse(true);
        settings.setBlockInternetWhenNotConnected(blockInternet);
        settings.setPreventIpv6Leak(true);
        settings.setAutoConnectOnStartup(autoConnect);
        if (credentials)
            settings.setLoginCredentials(storedUser, storedPassword);
        // One below the version named in the expected log line, so that the settings upgrade has
        // something to do and writes that line.
        userStore().setValue("settingVersion", 13);
        // A count that is not empty, so that the peers can tell whether the statistics were
        // already loaded when they were called.
        UserStatistics::save({ { dallas, 3 } });
    }
    // The flag is set before engine() is called and is expected back in the user's store further
    // down.
    EngineParts parts;
    parts.useTestEnvironment = true;

    // Must exist before the engine, because the steps compared here are logged by the constructor.
    LogCapture log;
    const auto engine = parts.engine();
    QCOMPARE(stepsIn(log.lines()), expected);
    // The statistics are loaded between the signal handler and the update check.
    QVERIFY(!parts.os.statisticsAtSignalHandler);
    QVERIFY(parts.configSource.statisticsAtCheck);
    // Holds for all rows: whether the old layers were restored, forgotten or absent, the engine
    // ends with one fresh start layer. A stored "start, beforeConnect" is thus down to "start".
    QCOMPARE(SavedDnsLayers::read(), QStringList { "start" });
    QCOMPARE(userStore().value("config/useTestEnvironment").toBool(), true);
    // The first state says whether the routes protect the machine.
    QCOMPARE(parts.frontend.calls.first().json.value("network-globally-protected").toBool(),
        blockInternet);
}

// The engine's start leaves one layer; the push adds a second. Destruction must undo both, the
// upper one first, or the machine would keep the tunnel's name servers after the program ended.
void TestBackendEngine::destructionPopsToStartAndSavesStatistics()
{
    EngineParts parts;
    auto engine = parts.engine();
    parts.dnsStack.pushBeforeConnect({ "192.0.2.53" });
    UserStatistics::instance().insert(dallas, 7);
    // Drops the calls made by the constructor and the push, so that the comparison sees what the
    // destructor does.
    parts.os.calls.clear();

    // Destroyed by hand while the parts are still alive, because the results are read from them
    // afterwards.
    engine.reset();
    QCOMPARE(parts.os.calls, QStringList({ "restore beforeConnect", "restore start" }));
    QCOMPARE(SavedDnsLayers::read(), QStringList());
    // Read from the store into a separate map. The instance in memory holds the 7 anyway and would
    // prove nothing about saving.
    UserStatistics::Map stored;
    UserStatistics::load(stored);
    QCOMPARE(stored.value(dallas), 7u);
}

// Runs the engine behind the real serialization and collects the bytes sent towards the client.
// Searching the bytes covers fields that a frontend would ignore, which a look at the decoded
// messages would miss.
void TestBackendEngine::storedPasswordNeverReachesAFrontend()
{
    storeCredentials(storedUser + '/' + storedPassword);
    // Outlives the server, which owns the engine.
    EngineParts parts;
    // The sites the frontend got, against which the backend reads a choice.
    globalServerSiteDetailsLists() = allServerSiteDetailsLists();
    BackendMessageFactory backendFactory;
    FrontendMessageFactory frontendFactory;
    SerializingServerImpl server(frontendFactory, backendFactory);
    SerializingClientImpl client(frontendFactory, server, backendFactory);
    QByteArray wire;
    // Connected before the client connects and the engine is built, so that the first messages are
    // collected as well.
    connect(&server, &SerializingServerImpl::sendMessageToClient,
        [&wire](const QByteArray &bytes) { wire += bytes; });
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    client.frontendDispatcher()->addFrontend(gui);
    client.connectToServer();

    // The engine reports to the server's frontend from its construction on, so its start-up
    // messages pass through the serialization too. The raw pointer stays usable because the server
    // keeps the engine until the end of the test.
    auto *engine = parts.build(server.frontend());
    server.addBackend(engine);
    VpnBackend &backend = *client.backend();
    // Every report that names the stored user, also a refused login and a
    // start that asks for the stored password.
    backend.loginRequested();
    // These commands go through the client and are serialized as well. onAuthFailed is no command
    // a client can send, so it is called on the engine by name.
    backend.dismissFrontpageLogin();
    QMetaObject::invokeMethod(engine, "onAuthFailed", Q_ARG(QString, "refused"));
    // The user name with an empty password and save on makes the engine fill in the stored
    // password, so it is in use while the messages are collected.
    backend.startVpn(startRequest(storedUser, QString(), true));
    QVERIFY(m_made.tunnel);
    // The first request, retry 0, is answered with the stored credentials. The second, retry 1,
    // means they were refused and goes to the frontend; the tunnel's list below therefore has one
    // entry and not two.
    m_made.handlers.toStrongRef()->onPasswordRequest(0);
    m_made.handlers.toStrongRef()->onPasswordRequest(1);
    engine->vpnProcessTerminated();

    // The password was in play: the tunnel got it, the frontend the user name.
    QCOMPARE(m_made.tunnel->credentials, QStringList { storedUser + '/' + storedPassword });
    // The control for the next check: a user name found as plain text shows that texts can be
    // found in these bytes at all.
    QVERIFY(wire.contains(storedUser.toUtf8()));
    QVERIFY(!wire.contains(storedPassword.toUtf8()));
    const QStringList heard = described(gui->calls);
    // One from the refused login and one from the tunnel's second password request.
    QCOMPARE(heard.filter("password retry=1 user=" + storedUser).size(), 2);
    QVERIFY(heard.contains("result:RESULT_TYPE_RUNNING"));
    QCOMPARE(storedCredentials(), storedUser + '/' + storedPassword);
    // The list is global to the process, so it is emptied for the tests that follow.
    globalServerSiteDetailsLists() = ServerSiteDetailsLists();
}

void TestBackendEngine::startThroughTheSerializingPair_data()
{
    QTest::addColumn<bool>("guiList");
    QTest::newRow("backend without a GUI: no list received") << false;
    QTest::newRow("the list the GUI received") << true;
}

// A start request carries only the site's id; the engine finds the site in
// its own catalogue whether or not a GUI in this process received a list.
void TestBackendEngine::startThroughTheSerializingPair()
{
    QFETCH(bool, guiList);
    // Emptied so that the site id read at the end can only come from this start request.
    BackendSettings().setServerSiteId(QString());
    // Declared before the server for the same reason as above: the server owns the engine, and the
    // engine uses these parts until it is destroyed.
    EngineParts parts;
    BackendMessageFactory backendFactory;
    FrontendMessageFactory frontendFactory;
    SerializingServerImpl server(frontendFactory, backendFactory);
    SerializingClientImpl client(frontendFactory, server, backendFactory);
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    client.frontendDispatcher()->addFrontend(gui);
    client.connectToServer();
    server.addBackend(parts.build(server.frontend()));

    // Set after the engine is built and just before the request, so the two rows differ in nothing
    // but the list present while the request is written and read.
    globalServerSiteDetailsLists()
        = guiList ? allServerSiteDetailsLists() : ServerSiteDetailsLists();
    client.backend()->startVpn(startRequest("alice", "pw-a", false));
    // Emptied before the checks, because a failing check returns from the method at once.
    globalServerSiteDetailsLists() = ServerSiteDetailsLists();

    // On failure the frontend's messages are printed, since the reason for a refused start is
    // found there.
    QVERIFY2(m_made.tunnel, qPrintable(described(gui->calls).join(" / ")));
    QVERIFY(described(gui->calls).contains("result:RESULT_TYPE_RUNNING"));
    QCOMPARE(parts.publicIp.sites, QStringList { dallas });
    // The choice is stored with its site, as the GUI would store it.
    QCOMPARE(BackendSettings().serverSiteId(), dallas);
}

// The same four cases run for both ways to hand over credentials: with the start request, or as a
// reply to a password request. storedAfter and tunnelGets are separate columns because the two can
// differ.
void TestBackendEngine::credentials_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("storedBefore");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QString>("tunnelGets");

    const QString bob = storedUser + '/' + storedPassword;
    for (const QString command : { "start", "reply" }) {
        const QString row = command + ": ";
        QTest::newRow(qPrintable(row + "both given, saved")) << command << "alice"
                                                             << "pw-a" << true << "none"
                                                             << "alice/pw-a"
                                                             << "alice/pw-a";
        // Not saving also removes what was stored before: bob's entry is gone, while the tunnel
        // still gets alice's credentials for this connection.
        QTest::newRow(qPrintable(row + "both given, not saved")) << command << "alice"
                                                                 << "pw-a" << false << bob << "none"
                                                                 << "alice/pw-a";
        // With save on, an empty password stands for the stored one. It does not overwrite the
        // store with an empty text.
        QTest::newRow(qPrintable(row + "empty password, saved: the stored one"))
            << command << storedUser << "" << true << bob << bob << bob;
        QTest::newRow(qPrintable(row + "nothing given, saved: the stored ones"))
            << command << ""
            << "" << true << bob << bob << bob;
    }
    // A start request changes the store only with both texts.
    QTest::newRow("start: no user name, saved") << "start"
                                                << ""
                                                << "pw-a" << true << bob << bob << "";
    // An incomplete pair with save off must not remove bob's entry, unlike the complete pair
    // above. The empty last column means that the tunnel was given no credentials.
    QTest::newRow("start: no password, not saved") << "start"
                                                   << "alice"
                                                   << "" << false << bob << bob << "";
}

void TestBackendEngine::credentials()
{
    QFETCH(QString, command);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, save);
    QFETCH(QString, storedBefore);
    QFETCH(QString, storedAfter);
    QFETCH(QString, tunnelGets);

    // Before the engine is built, so that its constructor finds the same store a real start would.
    storeCredentials(storedBefore);
    EngineParts parts;
    auto engine = parts.engine();
    if (command == "start") {
        engine->startVpn(startRequest(user, password, save));
        QVERIFY(m_made.tunnel);
        // The start request does not hand the credentials to the tunnel by itself; the tunnel gets
        // them when it asks, so the test asks in its place.
        m_made.handlers.toStrongRef()->onPasswordRequest(0);
    } else {
        engine->startVpn(startRequest(QString(), QString(), false));
        QVERIFY(m_made.tunnel);
        // Here the start carries no credentials, and the reply alone both changes the store and
        // feeds the tunnel.
        engine->passwordReply(PasswordReplyMessage(user, password, save));
    }
    QCOMPARE(storedCredentials(), storedAfter);
    // Entries have the form "user/password". Joining the list also reveals a second handover,
    // which would appear after a comma.
    QCOMPARE(m_made.tunnel->credentials.join(','), tunnelGets);
}

// Each expected list is the complete answer to the frontend. An empty one is a claim too: the
// command must stay silent when no tunnel exists.
void TestBackendEngine::commandsWhileStopped_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<QStringList>("expected");

    // The pair that brings a frontend back to the stopped state: the state first, then the
    // configuration with whether the user is logged in.
    const QStringList refreshed { "disconnected", "newconfig login=true error=" };
    QTest::newRow("login with stored credentials") << "loginRequested" << true << refreshed;
    QTest::newRow("login without")
        << "loginRequested" << false << QStringList { "password retry=0 user=" };
    QTest::newRow("password reply")
        << "passwordReply" << false
        << QStringList { "disconnected", "newconfig login=false error=" };
    QTest::newRow("front page login dismissed") << "dismissFrontpageLogin" << true << refreshed;
    QTest::newRow("logout") << "logoutRequested" << true
                            << QStringList { "newconfig login=false error=" };
    QTest::newRow("abort") << "abortConnection" << true << QStringList();
    QTest::newRow("stop") << "stopVpn" << true << QStringList();
    QTest::newRow("public IP reset") << "resetPublicIp" << true << QStringList();
    QTest::newRow("state report") << "updateState" << true << QStringList();
    QTest::newRow("frontend's error") << "sendError" << true << QStringList { "error text | info" };
    // The reason goes along: without it the message names nothing to act on.
    QTest::newRow("OS layer's error with its reason")
        << "osError" << true << QStringList { "error ip failed | RTNETLINK answers: File exists" };
    QTest::newRow("update check's error with its reason")
        << "configError" << true << QStringList { "error no bundle | HTTP 404" };
    QTest::newRow("refused login")
        << "authFailed" << true << QStringList { "password retry=1 user=" + storedUser };
    // login=false although credentials are stored: after a failed download the user does not count
    // as logged in, and the reason goes out in the error field.
    QTest::newRow("configuration not downloaded")
        << "notDownloaded" << true
        << QStringList { "disconnected", "newconfig login=false error=boom" };
    QTest::newRow("new user configuration")
        << "userConfiguration" << true << QStringList { "newconfig login=true error=" };
    QTest::newRow("server list update")
        << "updateServerList" << true << QStringList { "newconfig login=true error=" };
    // Silent towards the frontend; its effect is seen in the second update check counted at the
    // end of the test.
    QTest::newRow("configuration reset") << "resetDefaultConfig" << true << QStringList();
    QTest::newRow("message dismissed")
        << "dismissFrontendMessage" << true << QStringList { "dismiss" };
}

// Sends one command to an engine without a tunnel. Events that come from a peer are emitted as
// that peer's signals, so the connections the engine made to them are tested as well; the
// remaining names are looked up by commandFor().
void TestBackendEngine::commandsWhileStopped()
{
    QFETCH(QString, command);
    QFETCH(bool, credentials);
    QFETCH(QStringList, expected);

    storeCredentials(credentials ? storedUser + '/' + storedPassword : "none");
    EngineParts parts;
    auto engine = parts.engine();
    // Removes the reports of the engine's own start, which would otherwise stand in front of the
    // answer.
    parts.frontend.calls.clear();
    LogCapture log;
    if (command == "updateState")
        engine->updateState("CONNECTED", "", "198.51.100.2", "203.0.113.1");
    else if (command == "resetPublicIp")
        engine->resetPublicIp();
    else if (command == "osError")
        emit parts.os.errorMessage("ip failed", "RTNETLINK answers: File exists");
    else if (command == "configError")
        emit parts.configSource.errorMessage("no bundle", "HTTP 404");
    else if (command == "authFailed")
        QMetaObject::invokeMethod(engine.get(), "onAuthFailed", Q_ARG(QString, "refused"));
    else if (command == "notDownloaded")
        QMetaObject::invokeMethod(
            engine.get(), "onConfigurationNotDownloaded", Q_ARG(QString, "boom"));
    else if (command == "userConfiguration")
        emit parts.apiClient.newUserConfigurationDownloaded();
    else
        commandFor(command)(*engine);
    // Compared as a whole, so an additional or reordered message fails the row as well.
    QCOMPARE(described(parts.frontend.calls), expected);

    if (command == "logoutRequested")
        QCOMPARE(storedCredentials(), QString("none"));
    if (command == "dismissFrontpageLogin")
        QVERIFY(log.lines().contains("User did not login"));
    // Once at start, once for the reset.
    QCOMPARE(parts.configSource.checks, command == "resetDefaultConfig" ? 2 : 1);
}

// Covers the three moments at which a start request can arrive: during another start-up, while a
// tunnel runs, and after it stopped. The first two must be dropped without a message, or a
// frontend would get two results for one attempt.
void TestBackendEngine::startRequestsWhileAStartUpRunsOrATunnelRuns()
{
    EngineParts parts;
    auto engine = parts.engine();
    parts.frontend.calls.clear();
    // A second request at the first progress message of the start-up.
    int callsBefore = -1;
    // Both counters begin at -1, which means that no progress message was seen yet. It also limits
    // the nested request to one.
    int callsAfter = -1;
    parts.frontend.onEvent = [&](const QString &text) {
        if (callsBefore < 0 && text.startsWith("progress:")) {
            // Set before the nested call, so that a progress message caused by that call would not
            // lead to yet another request.
            callsBefore = parts.frontend.calls.size();
            engine->startVpn(startRequest(QString(), QString(), false));
            callsAfter = parts.frontend.calls.size();
        }
    };
    engine->startVpn(startRequest(QString(), QString(), false));
    // Makes sure the nested request was really sent; without it the next comparison would also
    // pass with -1 on both sides.
    QVERIFY(callsBefore > 0);
    QCOMPARE(callsAfter, callsBefore);
    QCOMPARE(m_made.tunnelsMade, 1);
    QCOMPARE(described(parts.frontend.calls).filter("result:").size(), 1);
    QCOMPARE(m_made.tunnel->starts, 1);

    // While the tunnel runs a request is dropped; once it stopped, it starts anew.
    m_made.tunnel->running = true;
    parts.frontend.calls.clear();
    engine->startVpn(startRequest(QString(), QString(), false));
    QCOMPARE(parts.frontend.calls.size(), 0);
    QCOMPARE(m_made.tunnelsMade, 1);

    // A stop and an abort reach the running tunnel.
    engine->stopVpn();
    // Each of the two counts as one stop of the tunnel, which makes the two stops expected below.
    engine->abortConnection();
    QCOMPARE(m_made.tunnel->stops, 2);

    // Just the flag changes and no end is reported, so the next start shows that the engine asks
    // the tunnel whether it runs.
    m_made.tunnel->running = false;
    engine->startVpn(startRequest(QString(), QString(), false));
    QCOMPARE(m_made.tunnelsMade, 2);
    QCOMPARE(described(parts.frontend.calls).filter("result:"),
        QStringList { "result:RESULT_TYPE_RUNNING" });
}

void TestBackendEngine::abortDuringTheStartUp_data()
{
    QTest::addColumn<QString>("command");

    QTest::newRow("abort") << "abortConnection";
    // What the tray and the quit paths send: it must not wait for the start.
    QTest::newRow("stop") << "stopVpn";
}

// The command is sent from inside the start-up, at its progress messages. The start must then end
// with one result, ABORTED, before a tunnel is made.
void TestBackendEngine::abortDuringTheStartUp()
{
    QFETCH(QString, command);

    EngineParts parts;
    auto engine = parts.engine();
    parts.frontend.onEvent = [&](const QString &text) {
        if (text.startsWith("progress:"))
            commandFor(command)(*engine);
    };
    engine->startVpn(startRequest(QString(), QString(), false));
    QCOMPARE(described(parts.frontend.calls).filter("result:"),
        QStringList { "result:RESULT_TYPE_ABORTED" });
    QCOMPARE(m_made.tunnelsMade, 0);
    // An aborted attempt does not keep the next one from starting.
    parts.frontend.onEvent = nullptr;
    engine->startVpn(startRequest(QString(), QString(), false));
    // The count covers both attempts: none from the aborted one and one from this one.
    QCOMPARE(m_made.tunnelsMade, 1);
}

void TestBackendEngine::systemNameServers_data()
{
    QTest::addColumn<bool>("tunnelUp");
    // The "start" layer's state could not be kept, at the engine's start and after.
    QTest::addColumn<bool>("startUnsavable");
    QTest::addColumn<QStringList>("osCalls");
    QTest::addColumn<QStringList>("frontendCalls");

    // The start layer is taken off before the change and built again after it. The new choice thus
    // becomes the state that a later disconnect returns to; with the old layer left on, it would
    // be undone at the next restore.
    QTest::newRow("stopped") << false << false
                             << QStringList { "restore start", "system 192.0.2.53 2001:db8::53",
                                    "save start", "set start" }
                             << QStringList();
    // Refused before the OS layer is touched, because the tunnel's name servers lie on top of the
    // system's own.
    QTest::newRow("tunnel up")
        << true << false << QStringList()
        << QStringList { "error The system name servers cannot be changed while a VPN connection "
                         "is up. | Disconnect first, then choose them again." };
    // The choice is carried out; the window reads why no "start" follows it.
    QTest::newRow("stopped, no start layer kept")
        << false << true << QStringList { "system 192.0.2.53 2001:db8::53" }
        << QStringList { "error Could not set NameServers | could not keep a copy of the system's "
                         "name-server settings: no room" };
}

// Runs the same command in the three situations and compares both sides, the OS calls and the
// messages.
void TestBackendEngine::systemNameServers()
{
    QFETCH(bool, tunnelUp);
    QFETCH(bool, startUnsavable);
    QFETCH(QStringList, osCalls);
    QFETCH(QStringList, frontendCalls);

    EngineParts parts;
    if (startUnsavable)
        parts.os.unsavable.insert("start", "no room");
    // The failure above is planted before this line, because the engine tries to keep the start
    // layer during its construction.
    auto engine = tunnelUp ? startedEngine(parts) : parts.engine();
    QVERIFY(engine);
    if (tunnelUp)
        parts.dnsStack.pushBeforeConnect({ "198.51.100.53" });
    // Taken after the push, so with a tunnel it holds two layers. The comparison at the end shows
    // that the refusal left both in place.
    const QStringList stackBefore = SavedDnsLayers::read();
    parts.frontend.calls.clear();
    parts.os.calls.clear();

    commandFor("setSystemNameServers:Custom")(*engine);
    // The filter leaves the name-server calls and drops the others, such as those for black-hole
    // routes.
    QCOMPARE(parts.os.calls.filter(QRegularExpression("^(restore|system|save|set|dhcp)")), osCalls);
    QCOMPARE(described(parts.frontend.calls), frontendCalls);
    if (tunnelUp)
        QCOMPARE(SavedDnsLayers::read(), stackBefore);
}

// First checks that a report during the start-up is held back, then that later updates add up: a
// report carries what earlier updates brought, not just its own change.
void TestBackendEngine::stateReports()
{
    EngineParts parts;
    auto engine = parts.engine();
    // A report while the start-up runs changes the state but is not sent.
    bool reported = false;
    parts.frontend.onEvent = [&](const QString &text) {
        // The flag keeps this to one report, and shows afterwards that the callback was reached.
        if (!reported && text.startsWith("progress:")) {
            reported = true;
            engine->updateState("WAIT", "", "", "");
        }
    };
    engine->startVpn(startRequest(QString(), QString(), false));
    QVERIFY(reported);
    QCOMPARE(described(parts.frontend.calls).filter(QRegularExpression("^connected")).size(), 0);
    m_made.tunnel->running = true;
    parts.frontend.calls.clear();

    engine->updateState("CONNECTED", "SUCCESS", "198.51.100.2", "203.0.113.1");
    engine->updatePublicIp(ConnectedState::DETECTED, QHostAddress("203.0.113.9"), 2);
    engine->resetPublicIp();
    engine->updateTlsInfo(true, "TLSv1.3", "TLS_AES_256_GCM_SHA384");
    engine->updateDtlsInfo("DTLSv1.2", "AES-256-GCM");
    // Five updates give four reports, so one of them sends nothing by itself; what it changed is
    // in the last report. Index 1 is the detected address and index 3 the DTLS update, which came
    // last.
    QCOMPARE(described(parts.frontend.calls), times(4, "connected CONNECTED"));
    const QJsonObject detected = parts.frontend.calls[1].json;
    QCOMPARE(detected.value("detected-public-ip-address").toString(), QString("203.0.113.9"));
    const QJsonObject last = parts.frontend.calls[3].json;
    // Neither the address update nor the TLS updates named these addresses; they are kept from the
    // first call.
    QCOMPARE(last.value("local-ip").toString(), QString("198.51.100.2"));
    QCOMPARE(last.value("remote-ip").toString(), QString("203.0.113.1"));
    QCOMPARE(last.value("tls-version").toString(), QString("TLSv1.3"));
    QCOMPARE(last.value("dtls-version").toString(), QString("DTLSv1.2"));
    QCOMPARE(last.value("detected-public-ip-address").toString(),
        parts.frontend.calls[0].json.value("detected-public-ip-address").toString());
    QVERIFY(!last.value("dns-name").toString().isEmpty());
}

// The three endings differ in how the tunnel goes away. With stored credentials they must leave
// the frontend with the same two closing messages.
void TestBackendEngine::tunnelTermination_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<QStringList>("expected");

    const QStringList loggedIn { "disconnected", "newconfig login=true error=" };
    QTest::newRow("terminated, logged in") << "terminated" << true << loggedIn;
    // Without stored credentials the stopped state is asked to log in: a
    // password request.
    QTest::newRow("terminated, not logged in")
        << "terminated" << false << QStringList { "disconnected", "password retry=0 user=" };
    // No process is left that a stop could end: the failure ends the attempt.
    QTest::newRow("failed to start") << "failedToStart" << true << loggedIn;
    // The request's own steps and outcome go out first, the end right after.
    QTest::newRow("failed inside the start request")
        << "failedAtOnce" << true
        << QStringList { "progress:OPENVPN_STARTING", "result:RESULT_TYPE_RUNNING" } + loggedIn;
}

// Ends a tunnel in one of three ways, waits for the engine's reports, then checks that the tunnel
// and its routes are gone and that a new start works.
void TestBackendEngine::tunnelTermination()
{
    QFETCH(QString, ending);
    QFETCH(bool, credentials);
    QFETCH(QStringList, expected);

    storeCredentials(credentials ? storedUser + '/' + storedPassword : "none");
    EngineParts parts;
    std::unique_ptr<VpnBackendImpl> engine;
    if (ending == "failedAtOnce") {
        // Set before the request, because the failure has to happen inside startVpn(), while the
        // engine is still busy with the start.
        m_made.tunnelFailsAtOnce = true;
        engine = parts.engine();
        parts.frontend.calls.clear();
        engine->startVpn(startRequest(QString(), QString(), false));
    } else {
        engine = startedEngine(parts);
        QVERIFY(engine);
        // The list's handlers see the end; its last one reports it to the engine.
        if (ending == "failedToStart") {
            // There is no process when the start fails, so the flag is cleared before the handler
            // is called.
            m_made.tunnel->running = false;
            m_made.handlers.toStrongRef()->onOpenVpnFailedToStart();
        } else {
            m_made.handlers.toStrongRef()->onOpenVpnTerminated();
        }
    }
    // Follows this one tunnel and becomes null when it is deleted. m_made.tunnel would not do,
    // since the second start below replaces it.
    const QPointer<RecordingTunnel> tunnel = m_made.tunnel;
    QVERIFY(tunnel);
    // Keeps what follows the "terminated" entry. Without such an entry indexOf gives -1, so mid(0)
    // returns the complete list.
    const auto heard = [&parts] {
        const QStringList all = described(parts.frontend.calls);
        return all.mid(all.indexOf("terminated") + 1);
    };
    // The end may reach the frontend through the event loop, after the handler has returned, so
    // the comparison is repeated until it holds or times out. The lists are joined so that a
    // failure prints both in full.
    QTRY_COMPARE(heard().join(" / "), expected.join(" / "));
    // The started state let go of its tunnel and its black-hole routes.
    releaseDeferred();
    QVERIFY(tunnel.isNull());
    // The engine's construction records route calls too, so the last four are compared: the pair
    // added for the connection and the pair removed at its end.
    const QStringList routes = parts.os.calls.filter("blackhole");
    QCOMPARE(routes.mid(routes.size() - 4),
        QStringList(
            { "blackhole add", "blackhole6 add", "blackhole remove", "blackhole6 remove" }));
    // A stopped engine starts again.
    m_made.tunnelFailsAtOnce = false;
    engine->startVpn(startRequest(QString(), QString(), false));
    // The count includes the tunnel that ended.
    QCOMPARE(m_made.tunnelsMade, 2);
}

KELVORAN_TEST_MAIN(TestBackendEngine)
#include "tst_backendengine.moc"
