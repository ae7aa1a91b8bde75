#include "tunnels/wireguard/WireGuardTunnelImpl.h"

#include "events/HandlerList.h"
#include "events/OpenVpnState.h"
#include "events/UpDownEnvironment.h"
#include "os/OsAbstraction.h"
#include "protection/VpnInterface.h"
#include "serverlist/ConnectionParameters.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/Remote.h"
#include "serverlist/RemoteLock.h"
#include "settings/BackendSettings.h"
#include "tunnels/wireguard/WireguardCommand.h"
#include "web/VpnCredentials.h"

#include <QDebug>
#include <QJsonObject>
#include <QProcess>

namespace {

// What the setup service's client reports to once its tunnel is gone: a
// reply still on its way must not reach a deleted tunnel.
class SilentCallbacks : public WireGuardApiCallbacks {
public:
    void onSetupSuccess(const WireGuardSetupConfig &) override { }
    void onSetupFailure() override { }
    void onSetupUnauthorized() override { }
    void onSslHandShakeFailure() override { }
    void onTeardownResponse() override { }
    void onTeardownFailure() override { }
    void onReAuthFailure() override { }
    void onReAuthUnauthorized() override { }
    void onReAuthResponse(const QJsonObject &) override { }
};

SilentCallbacks silentCallbacks;

} // namespace

WireGuardTunnelImpl::WireGuardTunnelImpl(OsAbstraction *os,
    QSharedPointer<VpnInterface> vpnInterface,
    QSharedPointer<ConnectionParameters> connectionParameters, QSharedPointer<HandlerList> handlers,
    QNetworkAccessManager *networkAccessManager, const WireGuardTunnelTiming &timing)
    : m_os(os),
      m_vpnInterface(std::move(vpnInterface)),
      m_connectionParameters(std::move(connectionParameters)),
      m_handlers(std::move(handlers)),
      m_timing(timing),
      m_routeMonitor(*os, *this, timing.defaultRoutePollMs)
{
    m_vpnInterface->createWireGuardApi(networkAccessManager, this);
    connect(&m_startTimer, &QTimer::timeout, this, [this] { chooseServer(); });
    connect(&m_setupRetryTimer, &QTimer::timeout, this, [this] { reconnect(); });
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] { waitForHandshake(); });
    connect(&m_reAuthRetryTimer, &QTimer::timeout, this, [this] { reAuthenticate(); });
    connect(&m_teardownTimer, &QTimer::timeout, this, [this] { giveUpTeardown(); });
    connect(&m_connectionPollTimer, &QTimer::timeout, this, [this] { awaitClosedConnections(); });
    connect(&m_teardownGraceTimer, &QTimer::timeout, this, [this] {
        qWarning().noquote() << QStringLiteral("WireGuard: the teardown with %1:%2 did not end "
                                               "within %3 ms, given up; %4 connection(s) reset")
                                    .arg(m_serverAddress.toString())
                                    .arg(m_serverPort)
                                    .arg(m_timing.teardownMs)
                                    .arg(resetServerConnections());
        shutDown();
    });
    for (QTimer *timer : { &m_startTimer, &m_setupRetryTimer, &m_handshakeTimer,
             &m_reAuthRetryTimer, &m_teardownTimer, &m_connectionPollTimer, &m_teardownGraceTimer })
        timer->setSingleShot(true);
    connect(&m_watchdogTimer, &QTimer::timeout, this, [this] { checkWatchdog(); });
    connect(&m_reAuthTimer, &QTimer::timeout, this, [this] { onReAuthTimer(); });
    m_routeMonitor.start();
}

WireGuardTunnelImpl::~WireGuardTunnelImpl()
{
    dropApi();
}

void WireGuardTunnelImpl::dropApi()
{
    m_vpnInterface->createWireGuardApi(nullptr, &silentCallbacks);
}

void WireGuardTunnelImpl::startVPN()
{
    if (m_stopped)
        return;
    m_running = true;
    // The server is chosen once the start request has been answered, so that
    // its result goes out before the first state; no longer wait is needed.
    m_startTimer.start(0);
}

void WireGuardTunnelImpl::sendSigTerm()
{
    tearDownAndShutDown();
}

void WireGuardTunnelImpl::sendUsernamePassword(const QString &username, const QString &password)
{
    if (!m_running)
        return;
    storeVpnCredentials(username, password);
    m_user = username;
    m_password = password;
    m_vpnInterface->setUp(username, password);
}

void WireGuardTunnelImpl::chooseServer()
{
    if (!m_running)
        return;
    m_handlers->onManagementConnected();
    if (m_running)
        offerRemote(&WireGuardTunnelImpl::onRemoteReleased);
}

void WireGuardTunnelImpl::offerRemote(void (WireGuardTunnelImpl::*onRelease)())
{
    const KelvoranServerSite site = m_connectionParameters->serverSite();
    m_pendingRemote = QSharedPointer<Remote>(
        site.pickWireGuardRemote(m_connectionParameters->wireGuardPort()).release(),
        &QObject::deleteLater);
    Remote *remote = m_pendingRemote.data();
    // A remote let go of earlier may still signal; only the pending one counts.
    connect(remote, &Remote::release, this, [this, remote, onRelease] {
        if (remote == m_pendingRemote.data())
            (this->*onRelease)();
    });
    connect(remote, &Remote::abort, this, [this, remote] {
        if (remote == m_pendingRemote.data())
            onRemoteAborted();
    });
    RemoteLock *lock = remote->lock();
    m_handlers->onRemote(*remote);
    lock->release();
}

void WireGuardTunnelImpl::takeServer()
{
    const QSharedPointer<Remote> remote = m_pendingRemote;
    m_pendingRemote.reset();
    m_vpnInterface->setApiEndpoint(remote->host(), remote->port());
    m_serverAddress = QHostAddress(remote->host());
    m_serverPort = remote->port();
}

void WireGuardTunnelImpl::onRemoteReleased()
{
    if (!m_running)
        return;
    takeServer();
    WireguardCommand command(m_os);
    m_handlers->onOpenVpnPrepareArguments(command);
    if (!m_running)
        return;
    if (command.isStartRefused()) {
        // The refusing handler told the user why.
        shutDown();
        return;
    }
    QProcess process;
    command.start(process);
    m_handlers->onOpenVpnStarted(process);
    if (m_running)
        m_handlers->onPasswordRequest(0);
}

void WireGuardTunnelImpl::onReconnectRemoteReleased()
{
    if (!m_running)
        return;
    takeServer();
    sendUsernamePassword(m_user, m_password);
}

void WireGuardTunnelImpl::onRemoteAborted()
{
    qDebug() << "Remote Lock Abort";
    m_pendingRemote.reset();
    sendSigTerm();
}

void WireGuardTunnelImpl::onSetupSuccess(const WireGuardSetupConfig &config)
{
    if (!m_running)
        return;
    m_setupConfig = config;
    if (config.hasError()) {
        fail("WireGuard: Server Response is not valid. Error: " + config.error());
        return;
    }
    const int mtu = BackendSettings().wireGuardMTUSize();
    if (mtu != 0 && !m_vpnInterface->setMtu(mtu)) {
        fail(QStringLiteral("WireGuard: Could not set MTU size"));
        return;
    }
    // Without its address the link carries nothing, and the user would
    // watch a connection that never comes up.
    if (!m_vpnInterface->setVPNInterfaceIPV4AddressAndGateway(QStringLiteral("WireGuard"),
            config.clientAddress(), config.clientNetmask(), config.gateway())) {
        fail(QStringLiteral("WireGuard: Could not set the interface address"));
        return;
    }
    if (!m_vpnInterface->removeOtherPeers()) {
        fail(QStringLiteral("WireGuard: Could not remove peers"));
        return;
    }
    if (!m_vpnInterface->addPeer(QString::fromLatin1(config.serverPublicKey()),
            QString::fromLatin1(config.presharedKey()), config.allowedIps(),
            config.allowedPrefixLengths(), m_serverAddress, config.serverPort(), 15)) {
        fail(QStringLiteral("WireGuard: Could not add Server as Peer"));
        return;
    }
    beginHandshakeWait();
}

void WireGuardTunnelImpl::onSetupFailure()
{
    if (m_running)
        m_setupRetryTimer.start(m_timing.setupRetryDelayMs);
}

void WireGuardTunnelImpl::onSetupUnauthorized()
{
    if (m_running)
        m_handlers->onPasswordRequest(1);
}

void WireGuardTunnelImpl::onSslHandShakeFailure()
{
    if (m_running)
        fail(QStringLiteral("WireGuard: Could not connect to VPN Server: SSL Handshake Failure"));
}

void WireGuardTunnelImpl::onTeardownResponse()
{
    onTeardownEnded();
}

// The server drops a peer it was not told of when its handshakes stop.
void WireGuardTunnelImpl::onTeardownFailure()
{
    onTeardownEnded();
}

// Without a teardown only idle connections are left, the setup's kept alive
// by the network manager; a reset ends them at once.
void WireGuardTunnelImpl::fail(const QString &message)
{
    m_handlers->onFatal(message);
    if (m_stopped || m_ending)
        return;
    beginEnd();
    const int reset = resetServerConnections();
    if (reset > 0)
        qDebug().noquote() << QStringLiteral("WireGuard: %1 connection(s) to %2:%3 reset")
                                  .arg(reset)
                                  .arg(m_serverAddress.toString())
                                  .arg(m_serverPort);
    shutDown();
}

void WireGuardTunnelImpl::beginHandshakeWait()
{
    m_handshakeChecks = 0;
    waitForHandshake();
}

void WireGuardTunnelImpl::waitForHandshake()
{
    if (!m_running)
        return;
    const QDateTime handshake = m_vpnInterface->latestHandshake();
    if (!handshake.isValid()
        || m_timing.now().toSecsSinceEpoch() - handshake.toSecsSinceEpoch() < 0) {
        if (++m_handshakeChecks <= m_timing.handshakePolls)
            m_handshakeTimer.start(m_timing.handshakePollMs);
        else
            reconnect();
        return;
    }
    reportConnected();
}

void WireGuardTunnelImpl::reportConnected()
{
    UpDownEnvironment environment;
    environment.addVariable("route_vpn_gateway=" + m_setupConfig.gateway().toString());
    int number = 0;
    for (const QHostAddress &server : m_setupConfig.dnsServers())
        environment.addVariable(QStringLiteral("foreign_option_%1=dhcp-option DNS %2")
                                    .arg(++number)
                                    .arg(server.toString()));
    m_handlers->onUp(environment);

    const QString clientAddress = m_setupConfig.clientAddress().toString();
    const OpenVpnState states[] = { OpenVpnState::connecting(), OpenVpnState::wait(),
        OpenVpnState::auth(), OpenVpnState::getConfig(), OpenVpnState::assignIp(clientAddress),
        OpenVpnState::addRoutes() };
    for (OpenVpnState state : states) {
        if (!m_running)
            return;
        m_handlers->onState(state);
    }
    if (!m_running)
        return;
    m_handlers->onControlChannelCipher(QString(), QString());
    if (!m_running)
        return;
    m_watchdogTimer.start(m_timing.watchdogMs);
    m_reAuthTimer.start(m_timing.reAuthMs);
    OpenVpnState connected
        = OpenVpnState::connected(QString(), clientAddress, m_serverAddress.toString());
    m_handlers->onState(connected);
}

void WireGuardTunnelImpl::checkWatchdog()
{
    if (!m_running)
        return;
    if (!m_vpnInterface->interfaceExists()) {
        qDebug() << "Warning: WgInterface disappeared, recreating it...";
        if (!m_vpnInterface->resetInterface()) {
            qDebug() << "Warning: WgInterface could not be recreated...";
            return;
        }
        reconnect();
        if (!m_running)
            return;
    }
    m_handlers->onByteCount(m_vpnInterface->byteCount());
    if (!m_running)
        return;
    const QDateTime handshake = m_vpnInterface->latestHandshake();
    if (handshake.isValid()
        && m_timing.now().toSecsSinceEpoch() - handshake.toSecsSinceEpoch()
            > m_timing.maxHandshakeAgeSeconds) {
        qDebug() << "Last connection is old, reconnecting";
        reconnect();
    }
}

void WireGuardTunnelImpl::onReAuthTimer()
{
    if (!m_running)
        return;
    qDebug() << "Re-Authenticating User";
    m_reAuthFailures = 0;
    m_reAuthUnauthorizedCount = 0;
    reAuthenticate();
}

void WireGuardTunnelImpl::reAuthenticate()
{
    if (m_running)
        m_vpnInterface->reAuthenticate(m_user, m_password);
}

void WireGuardTunnelImpl::onReAuthResponse(const QJsonObject &response)
{
    if (m_running)
        qDebug() << "Re-Authentication" << response;
}

void WireGuardTunnelImpl::onReAuthFailure()
{
    if (!m_running || m_reAuthFailures++ > 4)
        return;
    qDebug() << "Re-Authentication failed, retrying...";
    m_reAuthRetryTimer.start(m_timing.reAuthRetryMs);
}

void WireGuardTunnelImpl::onReAuthUnauthorized()
{
    if (!m_running)
        return;
    if (m_reAuthUnauthorizedCount++ > 4) {
        qDebug() << "Re-Authentication Error: Unauthorized";
        m_handlers->onFatal(QStringLiteral("Re-Authentication Error: Unauthorized. Please make "
                                           "sure your username/password is still valid."));
        tearDownAndShutDown();
        return;
    }
    qDebug() << "Re-Authentication failed with unauthorized error...retrying...";
    m_reAuthRetryTimer.start(m_timing.reAuthRetryMs);
}

void WireGuardTunnelImpl::onDefaultRouteRestored()
{
    reconnect();
}

void WireGuardTunnelImpl::onDefaultRouteLost() { }

void WireGuardTunnelImpl::onDefaultRouteChanged()
{
    reconnect();
}

void WireGuardTunnelImpl::reconnect()
{
    // Before the first server is chosen there is nothing to reconnect, and
    // while one is being chosen the choice goes on.
    if (!m_running || m_startTimer.isActive() || m_pendingRemote)
        return;
    OpenVpnState reconnecting = OpenVpnState::reconnecting(QString());
    m_handlers->onState(reconnecting);
    if (!m_running)
        return;
    stopTimers();
    offerRemote(&WireGuardTunnelImpl::onReconnectRemoteReleased);
}

// A reconnect starts every wait afresh.
void WireGuardTunnelImpl::stopTimers()
{
    for (QTimer *timer : { &m_setupRetryTimer, &m_handshakeTimer, &m_watchdogTimer, &m_reAuthTimer,
             &m_reAuthRetryTimer })
        timer->stop();
}

void WireGuardTunnelImpl::tearDownAndShutDown()
{
    if (m_stopped || m_ending)
        return;
    beginEnd();
    m_teardownTimer.start(m_timing.teardownMs);
    // A link without a setup service answers at once.
    m_vpnInterface->tearDown();
}

void WireGuardTunnelImpl::beginEnd()
{
    m_ending = true;
    m_running = false;
    m_startTimer.stop();
    stopTimers();
    m_routeMonitor.stop();
    m_pendingRemote.reset();
}

void WireGuardTunnelImpl::onTeardownEnded()
{
    if (!m_ending || m_teardownEnded || !m_teardownTimer.isActive())
        return;
    m_teardownEnded = true;
    // Asked with "Connection: close" instead, the server would close first,
    // often before the network manager has read the answer's TLS session:
    // an answer it could no longer tell was encrypted. The client closes
    // the kept-alive connection itself once the answer is in.
    if (!m_serverAddress.isNull())
        m_os->closeConnectionsTo(m_serverAddress, quint16(m_serverPort));
    awaitClosedConnections();
}

// The kernel still sends for a socket its program has closed, until the
// server has acknowledged the end.
void WireGuardTunnelImpl::awaitClosedConnections()
{
    if (openServerConnections() > 0) {
        m_connectionPollTimer.start(m_timing.teardownPollMs);
        return;
    }
    shutDown();
}

void WireGuardTunnelImpl::giveUpTeardown()
{
    m_connectionPollTimer.stop();
    dropApi();
    m_teardownGraceTimer.start(m_timing.teardownGraceMs);
}

int WireGuardTunnelImpl::openServerConnections() const
{
    if (m_serverAddress.isNull())
        return 0;
    const int open = m_os->openConnectionsTo(m_serverAddress, quint16(m_serverPort));
    if (open < 0)
        qWarning().noquote() << "WireGuard: the connections to " + m_serverAddress.toString()
                + " cannot be told, none is waited for";
    return open;
}

int WireGuardTunnelImpl::resetServerConnections()
{
    if (openServerConnections() <= 0)
        return 0;
    return m_os->resetConnectionsTo(m_serverAddress, quint16(m_serverPort));
}

void WireGuardTunnelImpl::shutDown()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_running = false;
    m_ending = false;
    m_startTimer.stop();
    stopTimers();
    for (QTimer *timer : { &m_teardownTimer, &m_connectionPollTimer, &m_teardownGraceTimer })
        timer->stop();
    m_routeMonitor.stop();
    m_pendingRemote.reset();
    // The handlers take back the route to the server and the black holes
    // while the link still exists, since its routes and name servers go
    // with them; a packet the link sent after that would leave by the
    // default route. Without peers it sends nothing more.
    if (!m_vpnInterface->removePeers())
        qWarning().noquote() << QStringLiteral(
            "WireGuard: the link's peers could not be removed before its routes are taken back");
    m_handlers->onManagementDisconnected();
    m_handlers->onOpenVpnTerminated();
    m_vpnInterface->removeInterface();
    resetLinkConnections();
}

// Connections made through the link (a public-IP query to the other server
// of the site, say) keep its address once it is gone, and the network
// manager keeps them alive: the next attempt's setup request to that server
// would wait on one for its time-out, its packets sent from an address no
// answer reaches. Reset, the manager drops them.
void WireGuardTunnelImpl::resetLinkConnections()
{
    const QHostAddress address = m_setupConfig.clientAddress();
    if (address.isNull())
        return;
    const int reset = m_os->resetConnectionsFrom(address);
    if (reset > 0)
        qDebug().noquote() << QStringLiteral("WireGuard: %1 connection(s) from %2 reset")
                                  .arg(reset)
                                  .arg(address.toString());
}
