/*
 * Drives a WireGuard tunnel through its whole life, from the start over reconnects and
 * re-authentication to its end, and checks what it tells its handlers and asks of its link. The
 * rig keeps two lists: rig.recorder->events holds what the handlers see, rig.calls what the link
 * and the setup service are asked to do. A test plays the service by calling the callbacks in
 * rig.link->api. Since the lists are mostly compared whole, they pin the order of the steps and
 * the absence of others. Where only a later phase matters, rig.mark() sets the point from which
 * events and calls are compared.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "TestTime.h"
#include "WireGuardTunnelRig.h"

#include "settings/BackendSettings.h"
#include "tunnels/wireguard/WireguardCommand.h"
#include "web/VpnCredentials.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace kelvoran::test;

using Action = std::function<void(WireGuardTunnelRig &)>;
// Lets a table row carry code, which QTest::addColumn() and QFETCH can only do for a type known to
// the meta-object system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Action)

namespace {

const QString firstRemote = QStringLiteral("remote 203.0.113.5 1443 UNDEFINED");
// Every end raises these two in this order: the handlers first hear of the disconnect, and then
// the end that releases the route to the server.
const QStringList stopped { "disconnected", "terminated" };

// Lets every injected wait of the rig pass several times over: what a
// stopped or waiting tunnel must not do would have happened by then.
void runPastEveryWait()
{
    // A test that lengthens a wait has to keep it well below this: the 50 ms used in
    // stoppedTunnelDoesNothingMore() fit in four times.
    QTest::qWait(kelvoran::test::scaled(200));
}

} // namespace

class TestWireGuardTunnel : public QObject {
    Q_OBJECT

private slots:
    // Runs after every row, not just every test. Settings and stored credentials live outside the
    // rig: the 1280 of the "MTU refused" row would otherwise add an "mtu 1280" call to the rows
    // after it.
    void cleanup()
    {
        BackendSettings().setWireGuardMTUSize(0);
        clearVpnCredentials();
    }

    void connectsInOpenVpnOrder_data()
    {
        QTest::addColumn<int>("mtu");
        QTest::addColumn<QStringList>("mtuCalls");

        // With 0 the link must not be asked at all, rather than be asked for an MTU of 0.
        QTest::newRow("MTU left to the link") << 0 << QStringList();
        QTest::newRow("MTU from the settings") << 1380 << QStringList("mtu 1380");
    }

    void connectsInOpenVpnOrder()
    {
        QFETCH(int, mtu);
        QFETCH(QStringList, mtuCalls);

        BackendSettings().setWireGuardMTUSize(mtu);
        WireGuardTunnelTiming timing = WireGuardTunnelRig::fastTiming();
        // Short enough that the watchdog's first traffic count comes soon after the connection.
        timing.watchdogMs = 20;
        WireGuardTunnelRig rig(timing);
        bool commandStartsNothing = false;
        // The handlers are given a process as they would be for OpenVPN, but no program runs in
        // it. Its state is read inside the callback, at the moment they see it.
        rig.recorder->startedAction = [&](QProcess &process) {
            commandStartsNothing = process.state() == QProcess::NotRunning;
        };
        // The first polls find no handshake yet.
        rig.link->handshake
            = [&] { return rig.link->handshakeQuestions > 3 ? rig.now.addSecs(-2) : QDateTime(); };

        // Starting only queues the work: the tunnel counts as running at once, but the handlers
        // and the link hear nothing until the event loop runs, as the checks below show.
        rig.tunnel->startVPN();
        QVERIFY(rig.tunnel->isRunning());
        // A route change before any server was chosen has nothing to redo.
        rig.tunnel->onDefaultRouteChanged();
        QVERIFY(rig.recorder->events.isEmpty());
        QVERIFY(rig.calls.isEmpty());
        // The request goes out only once the handlers have answered "password 0", so the user name
        // must have been stored by then.
        QTRY_VERIFY(rig.calls.contains("setup user secret"));
        QCOMPARE(storedVpnUsername(), QString("user"));
        QCOMPARE(rig.recorder->events,
            QStringList({ "connected", firstRemote, "prepare", "started", "password 0" }));
        QVERIFY(commandStartsNothing);

        // Taken in the state callback, as the watchdog may go on asking for the handshake after
        // the connection.
        int questionsWhenConnected = 0;
        rig.recorder->stateAction = [&](const OpenVpnState &state) {
            if (state.type() == OpenVpnState::CONNECTED)
                questionsWhenConnected = rig.link->handshakeQuestions;
        };
        rig.link->api->onSetupSuccess(WireGuardTunnelRig::config());
        // Five events came before the answer and nine follow it; the traffic counts come after
        // those.
        QTRY_VERIFY(rig.recorder->events.size() >= 14);
        // Questions one to three find nothing and the fourth finds a handshake 2 s old. CONNECTED
        // must wait for that one instead of following the adding of the peer.
        QCOMPARE(questionsWhenConnected, 4);
        // The record reaches the handlers in the form OpenVPN uses, with name servers as
        // foreign_option_N, and the states take OpenVPN's order. Taking nine events leaves out any
        // traffic count already added.
        QCOMPARE(rig.recorder->events.mid(5, 9),
            QStringList({ "up foreign_option_1=dhcp-option DNS 198.51.100.53,"
                          "foreign_option_2=dhcp-option DNS 198.51.100.54,"
                          "route_vpn_gateway=198.51.100.1",
                "state CONNECTING", "state WAIT", "state AUTH", "state GET_CONFIG",
                "state ASSIGN_IP 198.51.100.7", "state ADD_ROUTES", "cipher  ",
                "state CONNECTED  198.51.100.7 198.51.100.20" }));
        // The API goes to the remote the handlers released, the peer to the
        // port the setup answered.
        QCOMPARE(rig.calls,
            QStringList({ "endpoint 198.51.100.20 1443", "setup user secret" }) + mtuCalls
                + QStringList(
                    { "address WireGuard 198.51.100.7 255.255.255.0 198.51.100.1", "remove peers",
                        "peer c2VydmVyLXB1YmxpYw== cHJlc2hhcmVk 0.0.0.0/0 198.51.100.20:51820 "
                        "keepalive 15" }));
        // Once connected, the watchdog's traffic counts are the only events still to come.
        QTRY_COMPARE(rig.recorder->events.last(), QString("bytecount 2048 1024"));
        QVERIFY(rig.tunnel->isRunning());
    }

    // What each answer of the setup service, and each failing step of
    // configuring the link, makes of the attempt.
    void setupOutcomes_data()
    {
        // "prepare" changes the rig before the start, "answer" plays the service once the setup
        // was requested.
        QTest::addColumn<Action>("prepare");
        QTest::addColumn<Action>("answer");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("handshakeQuestions");
        QTest::addColumn<bool>("running");

        // The events every attempt raises up to the request; a row appends what its answer leads
        // to.
        const QStringList asked { "connected", firstRemote, "prepare", "started", "password 0" };
        const QStringList sent { "endpoint 198.51.100.20 1443", "setup user secret" };
        // The link's calls up to the removal of old peers. An MTU call would stand before the
        // address, but only the "MTU refused" row sets one.
        const QStringList configured = sent
            + QStringList { "address WireGuard 198.51.100.7 255.255.255.0 198.51.100.1",
                  "remove peers" };
        // A reconnect asks the handlers for a remote again, but does not repeat "prepare",
        // "started" or the password question: the credentials are kept.
        const QStringList reconnected { "state RECONNECTING", firstRemote };
        const QStringList sentAgain { "endpoint 198.51.100.21 1443", "setup user secret" };
        const Action nothing = [](WireGuardTunnelRig &) {};
        const Action success
            = [](WireGuardTunnelRig &rig) { rig.link->api->onSetupSuccess(rig.config()); };
        const auto fatal = [&](const QString &text) {
            return asked + QStringList { "fatal " + text } + stopped;
        };

        // The tunnel ends before a request was sent, and without a "fatal" event. It still calls
        // the teardown, as a stop does, which the fatal rows below do not.
        QTest::newRow("a handler aborts the remote")
            << Action([](WireGuardTunnelRig &rig) {
                   rig.recorder->remoteAction = [](Remote &remote) { remote.lock()->abort(); };
               })
            << nothing << QStringList({ "connected", firstRemote }) + stopped
            << QStringList({ "teardown", "remove every peer", "remove link" }) << 0 << false;
        // Refused credentials do not end the tunnel: it asks again with a failure count of 1 and
        // sends nothing more until it gets new ones.
        QTest::newRow("unauthorized")
            << nothing
            << Action([](WireGuardTunnelRig &rig) { rig.link->api->onSetupUnauthorized(); })
            << asked + QStringList("password 1") << sent << 0 << true;
        // A failed setup is taken as passing: the tunnel reconnects and sends the same credentials
        // to the next address.
        QTest::newRow("failure") << nothing << Action([](WireGuardTunnelRig &rig) {
            rig.link->api->onSetupFailure();
        }) << asked + reconnected << sent + sentAgain
                                 << 0 << true;
        // Unlike a plain failure, this ends the tunnel, with no attempt at another address.
        QTest::newRow("refused certificate")
            << nothing
            << Action([](WireGuardTunnelRig &rig) { rig.link->api->onSslHandShakeFailure(); })
            << fatal("WireGuard: Could not connect to VPN Server: SSL Handshake Failure")
            << sent + QStringList({ "remove every peer", "remove link" }) << 0 << false;
        // The record's own error text becomes part of the message. The link is not configured at
        // all: no address or peer call follows the request.
        QTest::newRow("invalid record")
            << nothing << Action([](WireGuardTunnelRig &rig) {
                   rig.link->api->onSetupSuccess(rig.config("Missing member \"server-key\""));
               })
            << fatal("WireGuard: Server Response is not valid. Error: Missing member "
                     "\"server-key\"")
            << sent + QStringList({ "remove every peer", "remove link" }) << 0 << false;
        // The MTU is the first step on the link, so its failure leaves the address untouched.
        QTest::newRow("MTU refused")
            << Action([](WireGuardTunnelRig &rig) {
                   BackendSettings().setWireGuardMTUSize(1280);
                   rig.link->mtuWorks = false;
               })
            << success << fatal("WireGuard: Could not set MTU size")
            << sent + QStringList({ "mtu 1280", "remove every peer", "remove link" }) << 0 << false;
        QTest::newRow("address refused")
            << Action([](WireGuardTunnelRig &rig) { rig.link->addressWorks = false; }) << success
            << fatal("WireGuard: Could not set the interface address")
            << sent
                + QStringList({ "address WireGuard 198.51.100.7 255.255.255.0 198.51.100.1",
                    "remove every peer", "remove link" })
            << 0 << false;
        // Old peers have to be gone before the server is added; if they stay, no peer call is
        // made.
        QTest::newRow("peers not removed")
            << Action([](WireGuardTunnelRig &rig) { rig.link->peerRemovalWorks = false; })
            << success << fatal("WireGuard: Could not remove peers")
            << configured + QStringList({ "remove every peer", "remove link" }) << 0 << false;
        // The failing call is itself recorded, so the list equals that of a good setup up to here,
        // followed by the cleaning up.
        QTest::newRow("peer not added")
            << Action([](WireGuardTunnelRig &rig) { rig.link->peerAdditionWorks = false; })
            << success << fatal("WireGuard: Could not add Server as Peer")
            << configured
                + QStringList({ "peer c2VydmVyLXB1YmxpYw== cHJlc2hhcmVk 0.0.0.0/0 "
                                "198.51.100.20:51820 keepalive 15",
                    "remove every peer", "remove link" })
            << 0 << false;
        // After 51 questions without a handshake the tunnel reconnects. Nobody answers the second
        // setup, so no further polls start and the count stays at 51.
        QTest::newRow("no handshake") << nothing << success << asked + reconnected
                                      << configured
                + QStringList({ "peer c2VydmVyLXB1YmxpYw== cHJlc2hhcmVk 0.0.0.0/0 "
                                "198.51.100.20:51820 keepalive 15" })
                + sentAgain << 51 << true;
    }

    void setupOutcomes()
    {
        QFETCH(Action, prepare);
        QFETCH(Action, answer);
        QFETCH(QStringList, events);
        QFETCH(QStringList, calls);
        QFETCH(int, handshakeQuestions);
        QFETCH(bool, running);

        WireGuardTunnelRig rig;
        // Has to come before the start, as the rows change the settings and the link's answers
        // that the attempt will meet.
        prepare(rig);
        LogCapture log;
        rig.tunnel->startVPN();
        // The aborted remote never leads to a request, so the end of the tunnel finishes the wait
        // too. A started tunnel is running from the first moment, which keeps this from passing
        // too early.
        QTRY_VERIFY(rig.calls.contains("setup user secret") || !rig.tunnel->isRunning());
        answer(rig);

        // The first comparisons wait until the lists are complete; the same ones after the pause
        // show that nothing is added to them.
        QTRY_COMPARE(rig.recorder->events, events);
        QTRY_COMPARE(rig.calls, calls);
        runPastEveryWait();
        QCOMPARE(rig.recorder->events, events);
        QCOMPARE(rig.calls, calls);
        QCOMPARE(rig.link->handshakeQuestions, handshakeQuestions);
        QCOMPARE(rig.tunnel->isRunning(), running);
        // The line must appear in the log for the aborted remote and be absent for every other
        // row.
        QCOMPARE(log.lines().contains("Remote Lock Abort"),
            QString(QTest::currentDataTag()) == "a handler aborts the remote");
    }

    // What the watchdog and the default-route monitor make of a connected
    // tunnel.
    void watching_data()
    {
        QTest::addColumn<Action>("act");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("calls");
        // The watchdog keeps ticking: the lists name what repeats.
        QTest::addColumn<bool>("repeats");
        QTest::addColumn<QString>("logLine");

        const QStringList sentAgain { "endpoint 198.51.100.21 1443", "setup user secret" };
        // The age is counted back from rig.now at each question, so it stays the same however
        // often the watchdog looks.
        const auto handshakeAge = [](int seconds) {
            return Action([seconds](WireGuardTunnelRig &rig) {
                rig.link->handshake = [&rig, seconds] { return rig.now.addSecs(-seconds); };
            });
        };

        // 180 s is the highest age still taken as a live connection; one second more, in the next
        // row, makes the tunnel reconnect.
        QTest::newRow("handshake 180 s old")
            << handshakeAge(180) << QStringList("bytecount 2048 1024") << QStringList() << true
            << QString();
        // The watchdog reports the traffic first and then judges the age. The new setup stays
        // unanswered, so no second count follows.
        QTest::newRow("handshake 181 s old")
            << handshakeAge(181)
            << QStringList({ "bytecount 2048 1024", "state RECONNECTING", firstRemote })
            << sentAgain << false << "Last connection is old, reconnecting";
        // The link is recreated before the reconnect, and the count of the same tick comes last
        // here, as the missing link is noticed before the traffic is read.
        QTest::newRow("link gone")
            << Action([](WireGuardTunnelRig &rig) { rig.link->exists = false; })
            << QStringList({ "state RECONNECTING", firstRemote, "bytecount 2048 1024" })
            << QStringList("reset") + sentAgain << false
            << "Warning: WgInterface disappeared, recreating it...";
        // Each tick tries the reset again; without a link there is neither a traffic count nor a
        // reconnect, and the tunnel keeps running.
        QTest::newRow("link gone for good") << Action([](WireGuardTunnelRig &rig) {
            rig.link->exists = false;
            rig.link->resetWorks = false;
        }) << QStringList() << QStringList("reset")
                                            << true
                                            << "Warning: WgInterface could not be recreated...";
    }

    void watching()
    {
        QFETCH(Action, act);
        QFETCH(QStringList, events);
        QFETCH(QStringList, calls);
        QFETCH(bool, repeats);
        QFETCH(QString, logLine);

        WireGuardTunnelTiming timing = WireGuardTunnelRig::fastTiming();
        timing.watchdogMs = 30;
        WireGuardTunnelRig rig(timing);
        QVERIFY(rig.connect());
        // Leaves out the events and calls of connecting; the link is changed only after this.
        rig.mark();
        LogCapture log;
        act(rig);

        // The watchdog asks whether the link exists at every tick, so this count serves as its
        // clock, even in a row where no event is expected.
        const int ticks = rig.link->existenceQuestions;
        // One tick is enough for something that happens once; a repeating row has to be seen over
        // three.
        QTRY_VERIFY(rig.eventsSinceMark().size() >= events.size()
            && rig.callsSinceMark().size() >= calls.size()
            && rig.link->existenceQuestions >= ticks + (repeats ? 3 : 1));
        runPastEveryWait();
        // How many ticks fall into the wait varies, so repeating rows are compared as sets: each
        // expected entry at least once and no other. The rest must match in order and number.
        if (repeats) {
            const QStringList seenEvents = rig.eventsSinceMark();
            const QStringList seenCalls = rig.callsSinceMark();
            QCOMPARE(QSet<QString>(seenEvents.begin(), seenEvents.end()),
                QSet<QString>(events.begin(), events.end()));
            QCOMPARE(QSet<QString>(seenCalls.begin(), seenCalls.end()),
                QSet<QString>(calls.begin(), calls.end()));
        } else {
            QCOMPARE(rig.eventsSinceMark(), events);
            QCOMPARE(rig.callsSinceMark(), calls);
        }
        QVERIFY(logLine.isEmpty() || log.lines().contains(logLine));
        QVERIFY(rig.tunnel->isRunning());
    }

    void reconnectWhileServerIsChosenIsIgnored()
    {
        WireGuardTunnelRig rig;
        QVERIFY(rig.connect());
        // The handlers now keep the next remote to themselves, which holds the tunnel in the
        // middle of its choice until heldLock is released.
        rig.holdRemote = true;
        rig.mark();

        // The first change starts the reconnect within the call; the next two come while the
        // remote is still held and must not add a second one.
        rig.tunnel->onDefaultRouteChanged();
        rig.tunnel->onDefaultRouteRestored();
        rig.tunnel->onDefaultRouteChanged();
        QCOMPARE(rig.eventsSinceMark(), QStringList({ "state RECONNECTING", firstRemote }));
        // The service can only be asked once the handlers have released an address, so there is no
        // request yet.
        QCOMPARE(rig.callsSinceMark(), QStringList());

        // The choice in progress goes on.
        rig.heldLock->release();
        QCOMPARE(rig.callsSinceMark(),
            QStringList({ "endpoint 198.51.100.21 1443", "setup user secret" }));
    }

    void reAuthentication_data()
    {
        QTest::addColumn<bool>("unauthorized");

        QTest::newRow("failures") << false;
        QTest::newRow("unauthorized") << true;
    }

    // Six attempts in one period: five retries, then either the next period
    // or, refused six times, the end of the tunnel.
    void reAuthentication()
    {
        QFETCH(bool, unauthorized);

        WireGuardTunnelTiming timing = WireGuardTunnelRig::fastTiming();
        // A period far longer than the 5 ms between retries, so that the gaps between the attempts
        // show which of the two waits led to each.
        timing.reAuthMs = 1000;
        WireGuardTunnelRig rig(timing);
        // The link answers each request by itself, so the attempts go on without the test stepping
        // in.
        rig.link->reAuthAnswer = [unauthorized](WireGuardApiCallbacks &api) {
            unauthorized ? api.onReAuthUnauthorized() : api.onReAuthFailure();
        };
        QVERIFY(rig.connect());
        rig.mark();

        QTRY_VERIFY_WITH_TIMEOUT(rig.link->reAuthTimes.size() >= 6, 10000);
        const QList<qint64> &times = rig.link->reAuthTimes;
        // The retries come 5 ms apart, not a period apart.
        QVERIFY2(times[5] - times[0] < 500, qPrintable(QString::number(times[5] - times[0])));
        // The sixth refusal ends the tunnel: six requests, then the teardown and the clearing of
        // the link, and a single fatal event.
        if (unauthorized) {
            QTRY_COMPARE(rig.callsSinceMark().mid(6),
                QStringList({ "teardown", "remove every peer", "remove link" }));
            QCOMPARE(
                rig.callsSinceMark().mid(0, 6), QVector<QString>(6, "reauth user secret").toList());
            QCOMPARE(rig.eventsSinceMark(),
                QStringList({ "fatal Re-Authentication Error: Unauthorized. Please make sure your "
                              "username/password is still valid." })
                    + stopped);
            QVERIFY(!rig.tunnel->isRunning());
            return;
        }
        // The seventh waits for the next period, which starts a new count.
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 8, 10000);
        // Attempts one to six belong to the first period. The bound of 700 ms is below the
        // period's 1000 ms to allow for timer slack, yet far above a retry's 5 ms.
        QVERIFY2(times[6] - times[5] >= 700, qPrintable(QString::number(times[6] - times[5])));
        // The eighth follows closely as the first retry of the new count; had the old count gone
        // on, it would have waited for another period.
        QVERIFY2(times[7] - times[6] < 500, qPrintable(QString::number(times[7] - times[6])));
        // Failures other than a refusal stay hidden from the handlers, and the connection is kept.
        QCOMPARE(rig.eventsSinceMark(), QStringList());
        QVERIFY(rig.tunnel->isRunning());
    }

    // A stopped tunnel raises no event and sends no request, whatever wait
    // was pending and whatever the service still answers.
    void stoppedTunnelDoesNothingMore_data()
    {
        // Brings the tunnel to the point where one certain wait is pending; the test then stops it
        // there.
        QTest::addColumn<Action>("reach");

        // The event loop has not run yet, so what is pending is the queued choice of the server
        // itself.
        QTest::newRow("before the server is chosen")
            << Action([](WireGuardTunnelRig &rig) { rig.tunnel->startVPN(); });
        QTest::newRow("handshake polls") << Action([](WireGuardTunnelRig &rig) {
            rig.tunnel->startVPN();
            // A failing QVERIFY returns from this lambda only: the row is marked as failed, but
            // the test goes on after reach().
            QVERIFY(QTest::qWaitFor([&] { return rig.calls.contains("setup user secret"); },
                kelvoran::test::scaled(5000)));
            // The rig reports no handshake here, so the tunnel keeps polling for one.
            rig.link->api->onSetupSuccess(rig.config());
        });
        QTest::newRow("wait after a failed setup") << Action([](WireGuardTunnelRig &rig) {
            rig.tunnel->startVPN();
            QVERIFY(QTest::qWaitFor([&] { return rig.calls.contains("setup user secret"); },
                kelvoran::test::scaled(5000)));
            rig.link->api->onSetupFailure();
        });
        QTest::newRow("re-authentication retry") << Action([](WireGuardTunnelRig &rig) {
            QVERIFY(rig.connect());
            rig.link->api->onReAuthFailure();
        });
    }

    void stoppedTunnelDoesNothingMore()
    {
        QFETCH(Action, reach);

        WireGuardTunnelTiming timing = WireGuardTunnelRig::fastTiming();
        // Long enough that the stop surely comes while the wait is still pending, short enough for
        // runPastEveryWait() to outlast it.
        timing.setupRetryDelayMs = 50;
        timing.handshakePollMs = 50;
        timing.reAuthRetryMs = 50;
        WireGuardTunnelRig rig(timing);
        reach(rig);
        rig.mark();

        // The link answers the teardown at once and nothing is open, so the tunnel has ended by
        // the time the call returns; the comparisons need no wait.
        rig.tunnel->sendSigTerm();
        QCOMPARE(rig.eventsSinceMark(), stopped);
        QCOMPARE(
            rig.callsSinceMark(), QStringList({ "teardown", "remove every peer", "remove link" }));
        QVERIFY(!rig.tunnel->isRunning());

        // From now on a handshake is there to be found: a poll that survived the stop would
        // connect the tunnel and show up in the events.
        rig.link->handshake = [&] { return rig.now; };
        runPastEveryWait();
        WireGuardApiCallbacks &api = *rig.link->api;
        api.onSetupSuccess(rig.config());
        api.onSetupFailure();
        api.onSetupUnauthorized();
        api.onSslHandShakeFailure();
        api.onReAuthFailure();
        api.onReAuthUnauthorized();
        rig.tunnel->onDefaultRouteChanged();
        rig.tunnel->sendUsernamePassword("user", "secret");
        // A second stop must not raise "disconnected" and "terminated" again, nor send another
        // teardown.
        rig.tunnel->sendSigTerm();
        runPastEveryWait();
        QCOMPARE(rig.eventsSinceMark(), stopped);
        QCOMPARE(
            rig.callsSinceMark(), QStringList({ "teardown", "remove every peer", "remove link" }));
    }

    // The handlers take back the route to the server at the end, so the end
    // waits for the teardown's answer and for every connection to the
    // server's API to close, within a bound; what is left then is reset
    // while the route stands, and said in one line.
    void endWaitsForTheServerConnections_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("openPolls"); // looks that find a connection; -1: until reset
        QTest::addColumn<bool>("givenUp");

        QTest::newRow("answered, nothing open") << true << 0 << false;
        // Five looks, 5 ms apart, find the connection and the sixth does not, far within the bound
        // of 300 ms.
        QTest::newRow("answered, its connection closing") << true << 5 << false;
        QTest::newRow("answered, a connection that stays") << true << -1 << true;
        QTest::newRow("never answered") << false << -1 << true;
    }

    void endWaitsForTheServerConnections()
    {
        QFETCH(bool, answered);
        QFETCH(int, openPolls);
        QFETCH(bool, givenUp);

        WireGuardTunnelTiming timing = WireGuardTunnelRig::fastTiming();
        // The bound for the whole wait; the warning below quotes it.
        timing.teardownMs = 300;
        timing.teardownPollMs = 5;
        timing.teardownGraceMs = 50;
        WireGuardTunnelRig rig(timing);
        QVERIFY(rig.connect());
        rig.link->answerTeardown = answered;
        int looks = 0;
        bool reset = false;
        QStringList asked;
        rig.os.openConnections = [&](const QHostAddress &server, quint16 port) {
            asked << server.toString() + ':' + QString::number(port);
            // A reset connection is gone for every later look, which lets the given-up rows come
            // to their end.
            if (reset)
                return 0;
            // With -1 the first condition decides and looks is not counted. With 5, looks 0 to 4
            // give one connection and the sixth none.
            return openPolls < 0 || looks++ < openPolls ? 1 : 0;
        };
        rig.os.resetConnections = [&](const QHostAddress &, quint16) {
            reset = true;
            // This number is the one the warning reports as "1 connection(s) reset".
            return 1;
        };
        // The answer in, the kept-alive connection is closed by the client.
        QStringList closed;
        rig.os.closeConnections = [&](const QHostAddress &server, quint16 port) {
            closed << server.toString() + ':' + QString::number(port);
            return 1;
        };
        // -1 tells a callback that never ran from one that found nothing open.
        int openAtRouteRelease = -1;
        rig.recorder->terminatedAction
            = [&] { openAtRouteRelease = rig.os.openConnectionsTo(QHostAddress(), 0); };
        rig.mark();
        LogCapture log;
        QElapsedTimer clock;
        clock.start();

        rig.tunnel->sendSigTerm();
        // Only the row with an answer and nothing open may end within sendSigTerm(). In the others
        // the handlers must not have heard anything yet, as they would take the route back.
        if (!answered || openPolls != 0) {
            QVERIFY(rig.tunnel->isRunning());
            QCOMPARE(rig.eventsSinceMark(), QStringList());
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.eventsSinceMark(), stopped, kelvoran::test::scaled(5000));
        QVERIFY(!rig.tunnel->isRunning());
        QCOMPARE(openAtRouteRelease, 0);
        // Only the first look is compared: the polls repeat it, and the look from terminatedAction
        // names no server.
        QCOMPARE(asked.value(0), QString("198.51.100.20:1443"));
        // Without an answer the connection is not closed in the ordinary way, as the request on it
        // is still open; it is only reset.
        QCOMPARE(closed, answered ? QStringList("198.51.100.20:1443") : QStringList());
        if (givenUp) {
            // Giving up before the bound would cut off a slow answer. Qt's coarse timers may fire
            // slightly early, so the limit is a little under 300 ms.
            QVERIFY2(clock.elapsed() >= kelvoran::test::earliestCoarseTimeout(300),
                qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(log.lines(QtWarningMsg),
                QStringList { "WireGuard: the teardown with 198.51.100.20:1443 did not end within "
                              "300 ms, given up; 1 connection(s) reset" });
            // The reset comes before the link is cleared and the handlers let go, while the server
            // can still be reached by its route.
            QCOMPARE(rig.callsSinceMark(),
                QStringList({ "teardown", "reset 198.51.100.20 1443", "remove every peer",
                    "remove link" }));
        } else {
            QCOMPARE(log.lines(QtWarningMsg), QStringList());
            QCOMPARE(rig.callsSinceMark(),
                QStringList({ "teardown", "remove every peer", "remove link" }));
        }
        // A late answer changes nothing.
        rig.link->api->onTeardownResponse();
        runPastEveryWait();
        QCOMPARE(rig.eventsSinceMark(), stopped);
    }

    // The handlers take back the split routes, the route to the server and
    // the black holes while the link still exists; a packet it sent after
    // that would leave by the default route. However the tunnel ends, its
    // peers go first; a removal that fails is said and the end goes on.
    void peersGoBeforeTheHandlersLetGo_data()
    {
        QTest::addColumn<Action>("end");
        QTest::addColumn<bool>("removable");

        // Used by two rows, which differ only in whether the link's peers can be removed.
        const Action stop = [](WireGuardTunnelRig &rig) {
            QVERIFY(rig.connect());
            rig.tunnel->sendSigTerm();
        };
        QTest::newRow("teardown answered") << stop << true;
        QTest::newRow("teardown given up") << Action([](WireGuardTunnelRig &rig) {
            QVERIFY(rig.connect());
            // Set after the connection is up; the tunnel then waits out teardownMs, 50 ms in this
            // test, before it ends.
            rig.link->answerTeardown = false;
            rig.tunnel->sendSigTerm();
        }) << true;
        QTest::newRow("setup failed") << Action([](WireGuardTunnelRig &rig) {
            rig.tunnel->startVPN();
            QVERIFY(QTest::qWaitFor(
                [&] { return rig.calls.contains("setup user secret"); }, scaled(5000)));
            rig.link->api->onSslHandShakeFailure();
        }) << true;
        // Refused before any server was asked, so the link has no peer yet; the removal is called
        // all the same, since every end takes one path.
        QTest::newRow("start refused") << Action([](WireGuardTunnelRig &rig) {
            rig.recorder->prepareAction
                = [](AbstractVpnCommand &command) { command.refuseStart(); };
            rig.tunnel->startVPN();
        }) << true;
        QTest::newRow("peers that stay") << stop << false;
    }

    void peersGoBeforeTheHandlersLetGo()
    {
        QFETCH(Action, end);
        QFETCH(bool, removable);

        WireGuardTunnelTiming timing = WireGuardTunnelRig::fastTiming();
        timing.teardownMs = 50;
        timing.teardownGraceMs = 5;
        WireGuardTunnelRig rig(timing);
        rig.link->everyPeerRemovalWorks = removable;
        // Events and calls are separate lists, which say nothing about their order relative to
        // each other. Writing the handlers' turn into the calls puts all three steps in one
        // sequence.
        rig.recorder->disconnectedAction = [&] { rig.calls << "handlers"; };
        LogCapture log;

        end(rig);
        QTRY_VERIFY(rig.calls.contains("remove link"));
        // Compared from the removal on, as the calls before it differ from row to row.
        QCOMPARE(rig.calls.mid(rig.calls.indexOf("remove every peer")),
            QStringList({ "remove every peer", "handlers", "remove link" }));
        // The warning must be there if the removal fails and absent if it works; the order above
        // holds in both cases.
        QCOMPARE(log.lines(QtWarningMsg)
                     .contains("WireGuard: the link's peers could not be removed before its "
                               "routes are taken back"),
            !removable);
    }

    // A tunnel that fails sends no teardown: the setup's connection, kept
    // alive by the network manager, is reset before the route goes.
    void failureResetsTheSetupConnection()
    {
        WireGuardTunnelRig rig;
        bool reset = false;
        // One connection is open until it is reset, like one the network manager keeps for the
        // next request.
        rig.os.openConnections = [&](const QHostAddress &, quint16) { return reset ? 0 : 1; };
        rig.os.resetConnections = [&](const QHostAddress &, quint16) {
            reset = true;
            return 1;
        };
        bool resetBeforeRouteRelease = false;
        // Copies the flag at the moment the route is released; reading it after the test would not
        // show which came first.
        rig.recorder->terminatedAction = [&] { resetBeforeRouteRelease = reset; };
        rig.tunnel->startVPN();
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.calls.contains("setup user secret"); }, kelvoran::test::scaled(5000)));
        // An invalid record ends the tunnel within this call, so the checks follow without a wait.
        rig.link->api->onSetupSuccess(rig.config("Server Public Key missing in Response"));
        QVERIFY(resetBeforeRouteRelease);
        // There is no "teardown" between the request and the reset.
        QCOMPARE(rig.calls.mid(rig.calls.indexOf("setup user secret") + 1),
            QStringList({ "reset 198.51.100.20 1443", "remove every peer", "remove link" }));
    }

    // Connections through the link keep its address when it goes; the
    // network manager would carry the next setup request on one of them.
    // Every end resets them; a tunnel that never had an address has none.
    void endResetsTheLinksConnections_data()
    {
        QTest::addColumn<Action>("reach");
        QTest::addColumn<Action>("end");
        // The local addresses whose connections must be reset, in order and without repeats.
        QTest::addColumn<QStringList>("reset");

        const Action connect = [](WireGuardTunnelRig &rig) { QVERIFY(rig.connect()); };
        const Action stop = [](WireGuardTunnelRig &rig) { rig.tunnel->sendSigTerm(); };
        QTest::newRow("stopped when connected")
            << connect << stop << QStringList { "198.51.100.7" };
        // A failure reported on a connected tunnel takes another way to the end than a stop, but
        // the address was assigned just the same.
        QTest::newRow("failed when connected") << connect << Action([](WireGuardTunnelRig &rig) {
            rig.link->api->onSslHandShakeFailure();
        }) << QStringList { "198.51.100.7" };
        // No setup was answered, so the link got no address from which a connection could have
        // started.
        QTest::newRow("stopped before the setup")
            << Action([](WireGuardTunnelRig &rig) { rig.tunnel->startVPN(); }) << stop
            << QStringList();
    }

    void endResetsTheLinksConnections()
    {
        QFETCH(Action, reach);
        QFETCH(Action, end);
        QFETCH(QStringList, reset);

        WireGuardTunnelRig rig;
        reach(rig);
        // Reaching the state must not reset anything itself, or the comparison at the end would
        // prove nothing about the end.
        QVERIFY(rig.os.connectionsResetFrom.isEmpty());
        end(rig);
        QVERIFY(!rig.tunnel->isRunning());
        QCOMPARE(rig.os.connectionsResetFrom, reset);
    }

    // The link and its setup client outlive the tunnel: an answer still on
    // its way must not reach the deleted tunnel.
    void answerAfterTheTunnelIsGone()
    {
        WireGuardTunnelRig rig;
        QVERIFY(rig.connect());
        rig.tunnel->sendSigTerm();
        // Deletes the tunnel alone; the link and its callbacks object stay with the rig, so the
        // calls below still have something to go to.
        rig.tunnel.reset();
        // Set after the deletion, so that the events and calls of the stop itself are left out.
        rig.mark();

        rig.link->api->onTeardownFailure();
        rig.link->api->onSetupSuccess(rig.config());
        rig.link->api->onReAuthUnauthorized();
        QCOMPARE(rig.eventsSinceMark(), QStringList());
        QCOMPARE(rig.callsSinceMark(), QStringList());
    }

    void commandAsksOnlyForIpv6Protection_data()
    {
        QTest::addColumn<bool>("preventLeak");
        QTest::addColumn<bool>("ipv6Enabled");
        QTest::addColumn<bool>("required");

        // Both conditions have to hold: with IPv6 off nothing can leak over it, and with the
        // setting off nobody asked for protection.
        QTest::newRow("leak prevention on IPv6") << true << true << true;
        QTest::newRow("IPv6 off") << true << false << false;
        QTest::newRow("leak prevention off") << false << true << false;
    }

    void commandAsksOnlyForIpv6Protection()
    {
        QFETCH(bool, preventLeak);
        QFETCH(bool, ipv6Enabled);
        QFETCH(bool, required);

        // Only the answer about IPv6 is changed; everything else the command might do to the
        // system is still recorded in os.calls.
        struct Os : RecordingOsAbstraction {
            bool isIPv6Enabled() override { return ipv6; }
            bool ipv6 = true;
        } os;
        os.ipv6 = ipv6Enabled;
        BackendSettings().setPreventIpv6Leak(preventLeak);
        WireguardCommand command(&os);
        // These options mean something to an OpenVPN command line. Here they must neither name a
        // program nor lead to a call on the system.
        command.enableUpDownNotification();
        command.enablePersistTun();
        command.setHttpProxy("192.0.2.8", "3128");
        QProcess process;
        // The command is started like any other, but leaves the process untouched: it has no
        // program to run.
        command.start(process);

        QCOMPARE(command.isIpv6ProtectionRequired(), required);
        QCOMPARE(command.program(), QString());
        QCOMPARE(process.state(), QProcess::NotRunning);
        QVERIFY(os.calls.isEmpty());
    }
};

KELVORAN_TEST_MAIN(TestWireGuardTunnel)
#include "tst_wireguardtunnel.moc"
