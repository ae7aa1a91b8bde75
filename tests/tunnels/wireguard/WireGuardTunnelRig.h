#pragma once

#include "RecordingHandler.h"
#include "RecordingOsAbstraction.h"
#include "TestTime.h"

#include "events/HandlerList.h"
#include "serverlist/RemoteLock.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/WireGuardConnectionParameters.h"
#include "tunnels/wireguard/WireGuardApiCallbacks.h"
#include "tunnels/wireguard/WireGuardSetupConfig.h"
#include "tunnels/wireguard/WireGuardTunnelImpl.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <functional>
#include <memory>

namespace kelvoran::test {

// The WireGuard link as the tunnel drives it, with the setup service behind
// it: every request and configuration step lands in the OS layer's call list
// ("endpoint 198.51.100.20 1443", "setup user secret", "peer ...", "teardown"),
// and the test answers the requests through api.
class RecordingWireGuardLink : public RecordingVpnInterface {
public:
    explicit RecordingWireGuardLink(QStringList *calls)
        : RecordingVpnInterface(QStringLiteral("kelvoran-wg"), calls), m_calls(calls)
    {
    }

    void createWireGuardApi(QNetworkAccessManager *, WireGuardApiCallbacks *callbacks) override
    {
        api = callbacks;
    }
    void setApiEndpoint(const QString &host, int port) override
    {
        record(QStringLiteral("endpoint %1 %2").arg(host).arg(port));
    }
    void setUp(const QString &user, const QString &password) override
    {
        record("setup " + user + ' ' + password);
    }
    // Answered at once unless the test answers itself.
    void tearDown() override
    {
        record("teardown");
        if (answerTeardown)
            api->onTeardownResponse();
    }
    void reAuthenticate(const QString &user, const QString &password) override
    {
        record("reauth " + user + ' ' + password);
        reAuthTimes << QDateTime::currentMSecsSinceEpoch();
        if (reAuthAnswer)
            QMetaObject::invokeMethod(
                &m_answers, [this] { reAuthAnswer(*api); }, Qt::QueuedConnection);
    }
    bool setMtu(int mtu) override
    {
        record(QStringLiteral("mtu %1").arg(mtu));
        return mtuWorks;
    }
    bool setVPNInterfaceIPV4AddressAndGateway(const QString &name, const QHostAddress &address,
        const QHostAddress &netmask, const QHostAddress &gateway) override
    {
        record(QStringList {
            "address", name, address.toString(), netmask.toString(), gateway.toString() }
                   .join(' '));
        return addressWorks;
    }
    bool removeOtherPeers() override
    {
        record("remove peers");
        return peerRemovalWorks;
    }
    bool removePeers() override
    {
        record("remove every peer");
        return everyPeerRemovalWorks;
    }
    bool addPeer(const QString &publicKey, const QString &presharedKey,
        const QList<QHostAddress> &allowedIps, const QList<int> &prefixes,
        const QHostAddress &endpoint, int port, int keepalive) override
    {
        QStringList allowed;
        for (int i = 0; i < allowedIps.size(); ++i)
            allowed << allowedIps[i].toString() + '/' + QString::number(prefixes.value(i));
        record(QStringLiteral("peer %1 %2 %3 %4:%5 keepalive %6")
                   .arg(publicKey, presharedKey, allowed.join(','), endpoint.toString())
                   .arg(port)
                   .arg(keepalive));
        return peerAdditionWorks;
    }
    bool interfaceExists() override
    {
        ++existenceQuestions;
        return exists;
    }
    bool resetInterface() override
    {
        record("reset");
        exists = resetWorks;
        return resetWorks;
    }
    bool removeInterface() override
    {
        record("remove link");
        return true;
    }
    QDateTime latestHandshake() override
    {
        ++handshakeQuestions;
        return handshake ? handshake() : QDateTime();
    }
    ByteCount byteCount() override { return ByteCount(2048, 1024); }

    WireGuardApiCallbacks *api = nullptr;
    bool mtuWorks = true;
    bool addressWorks = true;
    bool peerRemovalWorks = true;
    bool everyPeerRemovalWorks = true;
    bool peerAdditionWorks = true;
    bool exists = true;
    bool resetWorks = true;
    bool answerTeardown = true;
    std::function<QDateTime()> handshake;
    int handshakeQuestions = 0;
    // One per watchdog tick.
    int existenceQuestions = 0;
    // When each re-authentication was asked for, in ms since the epoch.
    QList<qint64> reAuthTimes;
    // How the service answers each re-authentication, from the event loop.
    std::function<void(WireGuardApiCallbacks &)> reAuthAnswer;

private:
    void record(const QString &call) { m_calls->append(call); }

    QStringList *m_calls;
    // The answers still queued when the link goes, a row's end on a busy
    // machine, go with it.
    QObject m_answers;
};

// The handler list of the tunnel: a recorder that answers the first password
// request with the account's credentials, as the credentials handler does,
// and rewrites each remote to the next pool address, as the pool handler does.
class TunnelRecorder : public RecordingHandler {
public:
    void onState(OpenVpnState &state) override
    {
        events << QStringList { "state", state.name(), state.cause(), state.localIp(),
            state.remoteIp() }
                      .join(' ')
                      .trimmed();
        if (stateAction)
            stateAction(state);
    }
    void onUp(UpDownEnvironment &environment) override
    {
        QStringList variables;
        const QMap<QString, QString> all = environment.variables();
        for (auto it = all.begin(); it != all.end(); ++it)
            variables << it.key() + '=' + it.value();
        events << "up " + variables.join(',');
    }
    // The handlers take back the route to the server here.
    void onOpenVpnTerminated() override
    {
        if (terminatedAction)
            terminatedAction();
        RecordingHandler::onOpenVpnTerminated();
    }
    // The first the handlers hear of the end.
    void onManagementDisconnected() override
    {
        if (disconnectedAction)
            disconnectedAction();
        RecordingHandler::onManagementDisconnected();
    }

    std::function<void()> terminatedAction;
    std::function<void()> disconnectedAction;
};

// A tunnel to a dedicated site whose setup API listens on 203.0.113.5:1443,
// with a recording link and handler list, short waits and a clock the test
// sets.
struct WireGuardTunnelRig {
    static WireGuardTunnelTiming fastTiming()
    {
        WireGuardTunnelTiming timing;
        timing.setupRetryDelayMs = 20;
        timing.handshakePollMs = 1;
        timing.watchdogMs = 3600000;
        timing.reAuthMs = 3600000;
        timing.reAuthRetryMs = 5;
        timing.defaultRoutePollMs = 3600000;
        return timing;
    }

    static WireGuardSetupConfig config(const QString &error = QString())
    {
        return WireGuardSetupConfig("c2VydmVyLXB1YmxpYw==", "cHJlc2hhcmVk",
            QHostAddress("198.51.100.7"), QHostAddress("255.255.255.0"),
            QHostAddress("198.51.100.1"), "203.0.113.5", 51820,
            { QHostAddress("198.51.100.53"), QHostAddress("198.51.100.54") },
            { QHostAddress("0.0.0.0") }, { 0 }, error);
    }

    // makeLink: a link of the test's own, recording into the list given;
    // manager: the network manager its setup client sends with.
    explicit WireGuardTunnelRig(WireGuardTunnelTiming timing = fastTiming(),
        const std::function<QSharedPointer<RecordingWireGuardLink>(QStringList *)> &makeLink = {},
        QNetworkAccessManager *manager = nullptr)
    {
        if (makeLink)
            link = makeLink(&os.calls);
        timing.now = [this] { return now; };
        recorder->passwordAction = [this](int failures) {
            if (failures == 0)
                tunnel->sendUsernamePassword("user", "secret");
        };
        recorder->remoteAction = [this](Remote &remote) {
            remote.setHost(poolAddresses.value(remotes++, remote.host()));
            if (holdRemote)
                heldLock = remote.lock();
        };
        handlers->append(recorder);
        const KelvoranServerSite site = makeUserDedicatedIpSite("USA", "office", "203.0.113.5",
            QDir(), QString(), 0, true, 1443, false, 0, false, QByteArray());
        tunnel = std::make_unique<WireGuardTunnelImpl>(&os, link,
            QSharedPointer<WireGuardConnectionParameters>::create(site, 1443, false), handlers,
            manager, timing);
    }

    // Started and answered until the tunnel reports CONNECTED.
    bool connect()
    {
        link->handshake = [this] { return now.addSecs(-1); };
        tunnel->startVPN();
        if (!QTest::qWaitFor([this] { return calls.contains("setup user secret"); },
                kelvoran::test::scaled(5000)))
            return false;
        link->api->onSetupSuccess(config());
        return recorder->events.last().startsWith("state CONNECTED");
    }

    void mark()
    {
        eventMark = recorder->events.size();
        callMark = calls.size();
    }
    QStringList eventsSinceMark() const { return recorder->events.mid(eventMark); }
    QStringList callsSinceMark() const { return calls.mid(callMark); }

    QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    QStringList poolAddresses { "198.51.100.20", "198.51.100.21", "198.51.100.22" };
    int remotes = 0;
    // A handler keeps its lock on the remotes from then on.
    bool holdRemote = false;
    RemoteLock *heldLock = nullptr;
    RecordingOsAbstraction os;
    QStringList &calls = os.calls;
    QSharedPointer<RecordingWireGuardLink> link
        = QSharedPointer<RecordingWireGuardLink>::create(&os.calls);
    QSharedPointer<HandlerList> handlers = QSharedPointer<HandlerList>::create();
    QSharedPointer<TunnelRecorder> recorder = QSharedPointer<TunnelRecorder>::create();
    std::unique_ptr<WireGuardTunnelImpl> tunnel;
    int eventMark = 0;
    int callMark = 0;
};

} // namespace kelvoran::test
