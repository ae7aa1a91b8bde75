/*
 * Checks the two dispatchers that pass calls on to several registered peers, using peers that
 * record what they receive. The backend dispatcher hands each command to its backends. The
 * frontend dispatcher does the same with events, but also stores the current state and replays it
 * to a frontend at the moment it registers. Because of that replay a fresh frontend starts with at
 * least one recorded call, so tests either clear the record or count it. Other tests cover
 * ownership, changes to the list during an event and the rule for several windows.
 */
#include "LogCapture.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "messaging/MainWindowFrontend.h"
#include "messaging/VpnBackendDispatcher.h"
#include "messaging/VpnFrontendDispatcher.h"

#include <QtTest>

using namespace kelvoran::test;

namespace {

// Adds the main window interface to the recorder, so the multi-window test can register a window
// and a plain frontend and compare how they are treated.
class RecordingMainWindow : public RecordingFrontend, public MainWindowFrontend { };

} // namespace

class TestDispatchers : public QObject {
    Q_OBJECT

private slots:
    void backendDispatcherPassesEveryCommandToEveryBackend();
    void backendDispatcherIgnoresNullAndOwnsItsBackends();
    void frontendDispatcherReplaysTheCurrentState_data();
    void frontendDispatcherReplaysTheCurrentState();
    void replayedCopiesKeepTheirIdsAndLiveEventsAreTheCallersObjects();
    void frontendsChangedDuringAnEventKeepTheSnapshot();
    void multiWindowRule_data();
    void multiWindowRule();
    void removingFrontends();
    void destroyingTheDispatcherReleasesItsFrontends();
    void interfaceDefaultsKeepFrontendsInvisible();
};

// Sends the whole set of commands through the dispatcher once and compares the record of each
// backend with the same list, which proves the order as well as the delivery.
void TestDispatchers::backendDispatcherPassesEveryCommandToEveryBackend()
{
    VpnBackendDispatcher dispatcher;
    const auto first = QSharedPointer<RecordingBackend>::create();
    const auto second = QSharedPointer<RecordingBackend>::create();
    dispatcher.addBackend(first);
    dispatcher.addBackend(second);

    // These arguments are named variables because their addresses are compared at the end. They
    // have to outlive the calls.
    const VpnBackendErrorMessage error("message", "info");
    const StartVpnMessage start(nullptr, "user", "secret", true);
    const PasswordReplyMessage reply("user", "secret", false);
    const DnsListEntry dns("Own", QHostAddress("192.0.2.1"), QHostAddress(), true);
    dispatcher.sendError(error);
    dispatcher.startVpn(start);
    dispatcher.skipCurrentOperation();
    dispatcher.abortConnection();
    dispatcher.passwordReply(reply);
    dispatcher.stopVpn();
    dispatcher.setSystemNameServers(dns);
    // The largest unsigned 64-bit value shows that the id is neither narrowed nor treated as
    // signed on its way.
    dispatcher.dismissFrontendMessage(Q_UINT64_C(18446744073709551615));
    dispatcher.refreshPublicIp();
    dispatcher.resetDefaultConfig();
    dispatcher.updateServerList();
    dispatcher.dismissFrontpageLogin();
    dispatcher.logoutRequested();
    dispatcher.loginRequested();
    dispatcher.tapTunChanged();

    // Has to follow the order of the calls above. The recorder adds the name of the DNS entry,
    // hence "setSystemNameServers:Own".
    const QStringList expected = { "sendError", "startVpn", "skipCurrentOperation",
        "abortConnection", "passwordReply", "stopVpn", "setSystemNameServers:Own",
        "dismissFrontendMessage", "refreshPublicIp", "resetDefaultConfig", "updateServerList",
        "dismissFrontpageLogin", "logoutRequested", "loginRequested", "tapTunChanged" };
    for (const auto &backend : { first, second }) {
        QCOMPARE(texts(backend->calls), expected);
        // The caller's own objects, passed on without copies.
        QCOMPARE(backend->calls.at(0).address, static_cast<const void *>(&error));
        // The indexes are positions in the expected list: 1 is startVpn, 4 passwordReply, 6
        // setSystemNameServers and 7 dismissFrontendMessage. A command inserted earlier shifts
        // them.
        QCOMPARE(backend->calls.at(1).address, static_cast<const void *>(&start));
        QCOMPARE(backend->calls.at(4).address, static_cast<const void *>(&reply));
        QCOMPARE(backend->calls.at(6).address, static_cast<const void *>(&dns));
        QCOMPARE(backend->calls.at(7).id, Q_UINT64_C(18446744073709551615));
    }
}

void TestDispatchers::backendDispatcherIgnoresNullAndOwnsItsBackends()
{
    bool destroyed = false;
    {
        VpnBackendDispatcher dispatcher;
        dispatcher.addBackend(nullptr);
        dispatcher.stopVpn(); // reaches nobody, and does not crash
        // The pointer is a temporary, so after this line the dispatcher holds the sole reference
        // and the flag tells when it lets go.
        dispatcher.addBackend(QSharedPointer<RecordingBackend>::create(&destroyed));
        QVERIFY(!destroyed);
    }
    QVERIFY(destroyed);
}

// The first column holds the events sent before a frontend registers, the second what that
// frontend then gets. The replay is built from stored state and is not a history: start-up
// progress comes first and the configuration last, whatever order they arrived in.
void TestDispatchers::frontendDispatcherReplaysTheCurrentState_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("replay");

    // Without any configuration message so far, an empty one is replayed, so a new frontend gets a
    // configuration in every case.
    QTest::newRow("nothing yet") << QStringList() << QStringList { "newconfig:" };
    QTest::newRow("during a start-up")
        << QStringList { "newconfig:c", "init:a", "step:b", "password", "step:c" }
        << QStringList { "progress:a", "progress:b", "progress:c", "password", "newconfig:c" };
    // The INIT step drops the earlier connection state and the earlier step, leaving its own
    // progress entry as the start of a new list.
    QTest::newRow("INIT starts afresh") << QStringList { "connected", "step:x", "init:a" }
                                        << QStringList { "progress:a", "newconfig:" };
    QTest::newRow("running result")
        << QStringList { "init:a", "step:b", "running" }
        << QStringList { "progress:a", "progress:b", "result:RESULT_TYPE_RUNNING", "newconfig:" };
    // An aborted start-up drops its progress and is not replayed itself, but the open password
    // request is.
    QTest::newRow("aborted result keeps a credentials request") << QStringList { "init:a",
        "password", "aborted" } << QStringList { "password", "newconfig:" };
    // Traced through: "init:a" clears the stored running result, "connected" becomes the
    // connection state, and "tryagain" removes the progress while the connection state stays.
    QTest::newRow("try-again result keeps the running state") << QStringList { "running", "init:a",
        "connected", "tryagain" } << QStringList { "connected", "newconfig:" };
    // The progress entry stays while the result makes way for the connection state, so a late
    // frontend does not get both.
    QTest::newRow("connection state replaces the result") << QStringList { "init:a", "running",
        "connected" } << QStringList { "progress:a", "connected", "newconfig:" };
    QTest::newRow("disconnected ends the start-up") << QStringList { "init:a", "connected",
        "disconnected" } << QStringList { "disconnected", "newconfig:" };
    QTest::newRow("terminated leaves only the configuration") << QStringList { "newconfig:c",
        "init:a", "running", "connected", "terminated" } << QStringList { "newconfig:c" };
    QTest::newRow("last configuration wins")
        << QStringList { "newconfig:c1", "newconfig:c2" } << QStringList { "newconfig:c2" };
    // These reach the frontends registered at the time and leave no trace in the stored state.
    QTest::newRow("transient events are never replayed") << QStringList { "error", "fatal",
        "dismiss", "bytes", "ad" } << QStringList { "newconfig:" };
}

void TestDispatchers::frontendDispatcherReplaysTheCurrentState()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, replay);

    VpnFrontendDispatcher dispatcher;
    const auto early = QSharedPointer<RecordingFrontend>::create();
    dispatcher.addFrontend(early);
    // Removes the replay that "early" got on registering, so that later only live events are in
    // its record.
    early->calls.clear();
    for (const QString &event : events)
        send(dispatcher, event);

    // Registers after all events were sent, so its whole record at this point is the replay.
    const auto late = QSharedPointer<RecordingFrontend>::create();
    dispatcher.addFrontend(late);
    QCOMPARE(texts(late->calls), replay);

    // Registered now, the late frontend hears what follows like the others.
    early->calls.clear();
    late->calls.clear();
    send(dispatcher, "bytes");
    QCOMPARE(texts(late->calls), QStringList { "bytes" });
    QCOMPARE(texts(early->calls), QStringList { "bytes" });
}

// Live events are passed by reference, while a replay comes from copies the dispatcher keeps. The
// copies need the original ids, because a frontend message is dismissed by id and a new id would
// not match.
void TestDispatchers::replayedCopiesKeepTheirIdsAndLiveEventsAreTheCallersObjects()
{
    VpnFrontendDispatcher dispatcher;
    const auto early = QSharedPointer<RecordingFrontend>::create();
    dispatcher.addFrontend(early);
    early->calls.clear();

    const VpnStartupProgress progress(noParameters(), "a", ProgressState::INIT);
    const ConnectedState connected(noParameters(), true);
    // The text argument selects the error form of the message, the one the recorder shows as
    // "newconfig:c".
    const NewConfigDownloadedMessage config(noParameters(), ServerSiteDetailsLists(), {}, "c");
    dispatcher.vpnStartupProgress(progress);
    dispatcher.vpnConnectionState(connected);
    dispatcher.newConfigDownloaded(config);
    QCOMPARE(early->calls.size(), 3);
    QCOMPARE(early->calls.at(0).address, static_cast<const void *>(&progress));
    QCOMPARE(early->calls.at(1).address, static_cast<const void *>(&connected));
    QCOMPARE(early->calls.at(2).address, static_cast<const void *>(&config));

    const auto late = QSharedPointer<RecordingFrontend>::create();
    dispatcher.addFrontend(late);
    QCOMPARE(late->calls.size(), 3);
    // The events were sent in the same order in which they are replayed, so equal indexes belong
    // to the same message.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(late->calls.at(i).id, early->calls.at(i).id);
        QVERIFY(late->calls.at(i).address != early->calls.at(i).address);
    }
}

// An event goes to the frontends that were registered when it began. Changing the list from inside
// a handler takes effect with the next event and must not disturb the delivery under way.
void TestDispatchers::frontendsChangedDuringAnEventKeepTheSnapshot()
{
    VpnFrontendDispatcher dispatcher;
    bool leaverDestroyed = false;
    auto leaver = QSharedPointer<RecordingFrontend>::create(&leaverDestroyed);
    const auto newcomer = QSharedPointer<RecordingFrontend>::create();
    const auto first = QSharedPointer<RecordingFrontend>::create();
    // The first frontend, while it handles the event, registers a newcomer
    // and removes the frontend after it.
    RecordingFrontend *const leaverAddress = leaver.data();
    first->onEvent = [&](const QString &text) {
        // The handler also runs for the replay when "first" registers. Without this check the
        // newcomer would be added and the removal tried before the test has begun.
        if (text != "error")
            return;
        dispatcher.addFrontend(newcomer);
        dispatcher.removeFrontend(leaverAddress);
    };
    dispatcher.addFrontend(first);
    dispatcher.addFrontend(leaver);
    bool leaverHeard = false;
    // Set after registering, so the replay cannot touch the flag.
    leaver->onEvent = [&](const QString &text) { leaverHeard = text == "error"; };

    // Gives up the test's own reference. From here the dispatcher keeps the frontend alive, and
    // its destruction can be observed after the removal.
    leaver.reset();
    send(dispatcher, "error");
    // The removed frontend was still called, then released; the newcomer got
    // only its replay.
    QVERIFY(leaverHeard);
    QVERIFY(leaverDestroyed);
    QCOMPARE(texts(newcomer->calls), QStringList { "newconfig:" });

    send(dispatcher, "fatal");
    QCOMPARE(texts(newcomer->calls), (QStringList { "newconfig:", "fatal" }));
    QCOMPARE(texts(first->calls), (QStringList { "newconfig:", "error", "fatal" }));
}

// The rows describe a second frontend that arrives when one main window is registered. In
// single-window mode it is refused whether it is a window or not, and with several windows enabled
// a second main window is accepted.
void TestDispatchers::multiWindowRule_data()
{
    QTest::addColumn<bool>("multiWindow");
    QTest::addColumn<bool>("secondIsMainWindow");
    QTest::addColumn<bool>("registered");

    QTest::newRow("single window, plain frontend") << false << false << false;
    QTest::newRow("single window, main window") << false << true << false;
    QTest::newRow("multi-window, main window") << true << true << true;
}

void TestDispatchers::multiWindowRule()
{
    QFETCH(bool, multiWindow);
    QFETCH(bool, secondIsMainWindow);
    QFETCH(bool, registered);

    VpnFrontendDispatcher dispatcher;
    dispatcher.setMultiWindowEnabled(multiWindow);
    // Frontends that are not main windows never block a registration.
    const auto plain = QSharedPointer<RecordingFrontend>::create();
    dispatcher.addFrontend(plain);
    const auto window = QSharedPointer<RecordingMainWindow>::create();
    dispatcher.addFrontend(window);
    // The window gets its replay in every row although a plain frontend came before it, so it was
    // registered.
    QCOMPARE(texts(window->calls), QStringList { "newconfig:" });

    QSharedPointer<RecordingFrontend> second;
    if (secondIsMainWindow)
        second = QSharedPointer<RecordingMainWindow>::create();
    else
        second = QSharedPointer<RecordingFrontend>::create();
    // Starts capturing just before the second registration, since a refusal is expected to happen
    // without a log line.
    LogCapture log;
    dispatcher.addFrontend(second);
    QCOMPARE(second->calls.isEmpty(), !registered);
    QVERIFY(log.lines().isEmpty());

    send(dispatcher, "bytes");
    // Two calls are the replay and "bytes". A refused frontend gets neither, so its count stays at
    // 0.
    QCOMPARE(second->calls.size(), registered ? 2 : 0);
    QCOMPARE(window->calls.size(), 2);
}

void TestDispatchers::removingFrontends()
{
    VpnFrontendDispatcher dispatcher;
    // A null pointer is ignored, and the later registrations and events work as if it had not been
    // passed.
    dispatcher.addFrontend(nullptr);
    const auto kept = QSharedPointer<RecordingFrontend>::create();
    bool removedDestroyed = false;
    auto removed = QSharedPointer<RecordingFrontend>::create(&removedDestroyed);
    dispatcher.addFrontend(kept);
    dispatcher.addFrontend(removed);
    // Removal is by address, so the raw pointer is kept before the test gives up its own
    // reference.
    RecordingFrontend *const removedAddress = removed.data();
    removed.reset();

    // Was not registered, so removing it changes nothing and leaves a warning. The inner block
    // limits the capture to that one call.
    RecordingFrontend stranger;
    {
        LogCapture log;
        dispatcher.removeFrontend(&stranger);
        QCOMPARE(log.lines(),
            QStringList { "VpnFrontendDispatcher Warning: frontend could not be removed." });
    }
    dispatcher.removeFrontend(removedAddress);
    QVERIFY(removedDestroyed);
    send(dispatcher, "bytes");
    QCOMPARE(texts(kept->calls), (QStringList { "newconfig:", "bytes" }));

    // Removing all frontends keeps the caches for the next one.
    send(dispatcher, "init:a");
    dispatcher.removeAllFrontends();
    send(dispatcher, "bytes");
    // The three calls are the replay, the first "bytes" and "init:a". The second "bytes" came
    // after the removal and is not among them.
    QCOMPARE(kept->calls.size(), 3);
    const auto next = QSharedPointer<RecordingFrontend>::create();
    dispatcher.addFrontend(next);
    QCOMPARE(texts(next->calls), (QStringList { "progress:a", "newconfig:" }));
}

// The counterpart to the backend ownership test: leaving the block destroys the dispatcher, and
// with it the last reference to the frontend.
void TestDispatchers::destroyingTheDispatcherReleasesItsFrontends()
{
    bool destroyed = false;
    {
        VpnFrontendDispatcher dispatcher;
        dispatcher.addFrontend(QSharedPointer<RecordingFrontend>::create(&destroyed));
        QVERIFY(!destroyed);
    }
    QVERIFY(destroyed);
}

void TestDispatchers::interfaceDefaultsKeepFrontendsInvisible()
{
    VpnFrontendDispatcher dispatcher;
    // The dispatcher does not store visibility, so asking afterwards still gives false.
    dispatcher.setVisible(true);
    QVERIFY(!dispatcher.isVisible());
}

KELVORAN_TEST_MAIN(TestDispatchers)
#include "tst_dispatchers.moc"
