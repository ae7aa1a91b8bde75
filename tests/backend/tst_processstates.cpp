/*
 * Puts each VPN process state through the same six operations and records which collaborator each
 * one reaches. A data row names a state, make() builds it around fakes, and the fakes append a
 * line of text to one shared list, while two recording frontends hold what the state reports. The
 * row then compares the collected text, operation by operation, with the expected list. A second
 * test follows object lifetimes when a started state is destroyed.
 */
#include "RecordingPeers.h"
#include "TestMain.h"
#include "backend/AbortedVpnProcess.h"
#include "backend/NullVpnProcess.h"
#include "backend/StartedVpnProcess.h"
#include "backend/StartingVpnProcess.h"
#include "backend/StoppedVpnProcess.h"
#include "events/AbstractManagementSocket.h"
#include "os/NullBlackHoleRoute.h"
#include "web/LoginAndGetConfig.h"

#include <QPointer>
#include <memory>

using namespace kelvoran::test;

namespace {

// Stands in for the tunnel driver and turns calls into log text. The log is the caller's list,
// held by reference, and deferred deletion can destroy this object after that list is gone, so a
// destructor here must not write to it.
class FakeTunnel : public AbstractManagementSocket {
public:
    explicit FakeTunnel(QStringList &log) : m_log(log) { }

    void startVPN() override { m_log << "tunnel:start"; }
    bool isRunning() const override { return running; }
    // Leaves running as it was, so a stop is seen in the log alone and does not alter what
    // canStart() finds.
    void sendSigTerm() override { m_log << "tunnel:sigterm"; }
    void sendUsernamePassword(const QString &username, const QString &password) override
    {
        m_log << "tunnel:credentials " + username + "/" + password;
    }

    // Starts true and is changed by the test after construction, so a started state is always
    // built around a running tunnel.
    bool running = true;

private:
    QStringList &m_log;
};

class RecordingLogin : public LoginAndGetConfig {
public:
    explicit RecordingLogin(QStringList &log) : LoginAndGetConfig(nullptr), m_log(log) { }

    void login(const QString &user, const QString &password) override
    {
        m_log << "login:" + user + "/" + password;
    }

private:
    QStringList &m_log;
};

// The returned pointer takes ownership. When the last copy goes, the tunnel is queued for deletion
// and stays alive until events are processed.
QSharedPointer<AbstractManagementSocket> shared(FakeTunnel *tunnel)
{
    // As the backend holds every tunnel driver.
    return QSharedPointer<AbstractManagementSocket>(tunnel, &QObject::deleteLater);
}

} // namespace

class TestProcessStates : public QObject {
    Q_OBJECT

private slots:
    void whatEachStateForwards_data();
    void whatEachStateForwards();
    void releasingAStartedStateReleasesItsTunnelLater();

private:
    std::unique_ptr<VpnProcess> make(
        const QString &state, RecordingFrontend &frontend, QStringList &peers, FakeTunnel **tunnel);

    // Must point at the row's own login before make() builds the stopped state, which receives
    // this pointer.
    RecordingLogin *m_login = nullptr;
    // Kept as members so that the ids of replayed results can be compared with the ids of the
    // results handed in.
    VpnStartupResult m_result { noParameters(), ResultType::RUNNING, "", 0 };
    VpnStartupResult m_aborted { noParameters(), ResultType::ABORTED, "no route", 0 };
};

// Writes *tunnel only for a started state; the caller presets it to null and can tell by that
// whether there is a tunnel to adjust. Any name not matched above the last return also yields a
// started state.
std::unique_ptr<VpnProcess> TestProcessStates::make(
    const QString &state, RecordingFrontend &frontend, QStringList &peers, FakeTunnel **tunnel)
{
    const DisconnectedState disconnected(
        noParameters(), false, "user", true, ServerSiteDetailsLists(), {});
    if (state == "null")
        return std::make_unique<NullVpnProcess>();
    if (state == "stopped")
        return std::make_unique<StoppedVpnProcess>(&frontend, disconnected, m_login);
    if (state == "starting")
        return std::make_unique<StartingVpnProcess>([&peers] { peers << "startup:abort"; });
    if (state == "aborted")
        return std::make_unique<AbortedVpnProcess>(m_aborted, frontend, disconnected);
    *tunnel = new FakeTunnel(peers);
    return std::make_unique<StartedVpnProcess>(
        m_result, shared(*tunnel), QSharedPointer<NullBlackHoleRoute>::create());
}

void TestProcessStates::whatEachStateForwards_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("tunnelRunning");
    QTest::addColumn<QStringList>("atConstruction");
    QTest::addColumn<bool>("canStart");
    // What each operation reached, in the order startup result, startup
    // result again, connected state, credentials, stop, startup progress.
    QTest::addColumn<QStringList>("forwarded");

    // One entry per operation, where an empty string means that the operation reached nobody.
    const QStringList nothing { "", "", "", "", "", "" };
    QTest::newRow("null") << "null" << false << QStringList() << true << nothing;
    QTest::newRow("stopped") << "stopped" << false << QStringList { "disconnected" } << true
                             << QStringList { "", "", "", "login:user/secret", "", "" };
    QTest::newRow("starting") << "starting" << false << QStringList() << false
                              << QStringList { "", "", "", "", "startup:abort", "progress:step" };
    // Shared by both started rows: whether the tunnel still runs changes canStart() but not the
    // forwarding, so even an ended tunnel is sent the sigterm.
    const QStringList started { "result:RESULT_TYPE_RUNNING", "result:RESULT_TYPE_RUNNING",
        "connected", "tunnel:credentials user/secret", "tunnel:sigterm", "" };
    QTest::newRow("started, tunnel runs") << "started" << true << QStringList() << false << started;
    QTest::newRow("started, tunnel ended")
        << "started" << false << QStringList() << true << started;
    QTest::newRow("aborted") << "aborted" << false << QStringList { "disconnected" } << true
                             << QStringList { "result:RESULT_TYPE_ABORTED",
                                    "result:RESULT_TYPE_ABORTED", "", "", "", "" };
}

void TestProcessStates::whatEachStateForwards()
{
    QFETCH(QString, state);
    QFETCH(bool, tunnelRunning);
    QFETCH(QStringList, atConstruction);
    QFETCH(bool, canStart);
    QFETCH(QStringList, forwarded);

    QStringList peers;
    RecordingLogin login(peers);
    m_login = &login;
    RecordingFrontend frontend;
    FakeTunnel *tunnel = nullptr;
    // Declared after the list, the login and the frontend, so it is destroyed before the objects
    // it refers to.
    const std::unique_ptr<VpnProcess> process = make(state, frontend, peers, &tunnel);
    if (tunnel)
        tunnel->running = tunnelRunning;
    QCOMPARE(texts(frontend.calls), atConstruction);
    QCOMPARE(process->canStart(), canStart);

    // An unrelated frontend must be the one that hears the operations.
    RecordingFrontend target;
    const ConnectedState connected(noParameters(), true);
    const VpnStartupProgress progress(noParameters(), "step", ProgressState::ONGOING);
    // The order must match the forwarded column. The startup result is sent twice to show that
    // sending it does not use it up.
    const QList<std::function<void()>> operations { [&] { process->sendStartupResult(target); },
        [&] { process->sendStartupResult(target); },
        [&] { process->sendConnectedState(target, connected); },
        [&] { process->sendCredentials("user", "secret"); }, [&] { process->stop(); },
        [&] { process->sendStartupProgress(target, progress); } };
    QStringList reached;
    for (const auto &operation : operations) {
        // Emptying both logs ties each entry to one operation. A stop that signalled the tunnel
        // twice would read "tunnel:sigterm+tunnel:sigterm" and fail the comparison.
        target.calls.clear();
        peers.clear();
        operation();
        reached << (texts(target.calls) + peers).join('+');
        for (const RecordedCall &call : target.calls) {
            // Results are the kept ones, replayed; the rest pass on the very object.
            if (call.text.startsWith("result:"))
                QCOMPARE(call.id, state == "aborted" ? m_aborted.id() : m_result.id());
            else
                QVERIFY(call.address == &connected || call.address == &progress);
        }
    }
    QCOMPARE(reached, forwarded);
    // The frontend given at construction has heard nothing further, so the operations went to
    // their argument alone.
    QCOMPARE(texts(frontend.calls), atConstruction);
}

void TestProcessStates::releasingAStartedStateReleasesItsTunnelLater()
{
    QStringList peers;
    QPointer<FakeTunnel> tunnel = new FakeTunnel(peers);
    auto route = QSharedPointer<NullBlackHoleRoute>::create();
    const QWeakPointer<NullBlackHoleRoute> routeLeft = route;
    auto process = std::make_unique<StartedVpnProcess>(m_result, shared(tunnel), route);
    // Drops the test's own reference, so the check after it proves that the state keeps the route
    // alive.
    route.reset();
    QVERIFY(!routeLeft.isNull());

    // The route goes with the state; the tunnel only when the event loop
    // turns, since the state may be replaced from inside one of its events.
    process.reset();
    QVERIFY(routeLeft.isNull());
    QVERIFY(!tunnel.isNull());
    QTRY_VERIFY(tunnel.isNull());
    // Releasing the state neither starts nor signals the tunnel; ending it takes an explicit
    // stop().
    QVERIFY(peers.isEmpty());
}

KELVORAN_TEST_MAIN(TestProcessStates)
#include "tst_processstates.moc"
