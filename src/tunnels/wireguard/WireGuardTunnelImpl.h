#pragma once

#include "events/AbstractManagementSocket.h"
#include "os/DefaultRouteMonitor.h"
#include "os/DefaultRouteMonitorListener.h"
#include "tunnels/wireguard/WireGuardApiCallbacks.h"
#include "tunnels/wireguard/WireGuardSetupConfig.h"
#include "tunnels/wireguard/WireGuardTunnelTiming.h"

#include <QHostAddress>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

class ConnectionParameters;
class HandlerList;
class OsAbstraction;
class QNetworkAccessManager;
class Remote;
class VpnInterface;

// The driver of a WireGuard connection. No program runs: the link exists
// already, and this object picks a server, gets the peer configuration from
// the server's setup service, configures the link, waits for the first
// handshake and then watches it, re-authenticating the user every half hour
// and reconnecting when the link goes stale. It reports all of it as the
// OpenVPN driver would, so every handler serves this tunnel too.
//
// Every wait is a timer of this object and every entry point returns once
// the tunnel was shut down: a stopped tunnel raises no further event and
// sends no further request.
//
// Nothing of the tunnel's exchange with its server may outlast the route
// that carries it, which the handlers take back at the end: the tunnel ends
// only once the teardown has been answered and every connection to the
// server's API has closed, or after a bounded wait, when it resets what is
// left while the route still stands. Until then it is still running.
class WireGuardTunnelImpl : public AbstractManagementSocket,
                            public DefaultRouteMonitorListener,
                            public WireGuardApiCallbacks {
    Q_OBJECT

public:
    // The OS layer is not owned and outlives the tunnel. Asks the interface
    // for its setup API at once and starts watching the default route.
    WireGuardTunnelImpl(OsAbstraction *os, QSharedPointer<VpnInterface> vpnInterface,
        QSharedPointer<ConnectionParameters> connectionParameters,
        QSharedPointer<HandlerList> handlers, QNetworkAccessManager *networkAccessManager,
        const WireGuardTunnelTiming &timing = {});
    ~WireGuardTunnelImpl() override;

    void startVPN() override;
    bool isRunning() const override { return m_running || m_ending; }
    void sendSigTerm() override;
    void sendUsernamePassword(const QString &username, const QString &password) override;

    void onDefaultRouteRestored() override;
    void onDefaultRouteLost() override;
    void onDefaultRouteChanged() override;

    void onSetupSuccess(const WireGuardSetupConfig &config) override;
    void onSetupFailure() override;
    void onSetupUnauthorized() override;
    void onSslHandShakeFailure() override;
    void onTeardownResponse() override;
    void onTeardownFailure() override;
    void onReAuthFailure() override;
    void onReAuthUnauthorized() override;
    void onReAuthResponse(const QJsonObject &response) override;

private:
    // The handlers may rewrite the remote before it is released.
    void offerRemote(void (WireGuardTunnelImpl::*onRelease)());
    void chooseServer();
    void takeServer();
    void fail(const QString &message);
    void beginHandshakeWait();
    void waitForHandshake();
    void reportConnected();
    void checkWatchdog();
    void onReAuthTimer();
    void reAuthenticate();
    void reconnect();
    void stopTimers();
    void tearDownAndShutDown();
    // Stops everything but the end itself, which follows.
    void beginEnd();
    void onTeardownEnded();
    void awaitClosedConnections();
    void giveUpTeardown();
    // Resets the connections to the server still open; the number reset.
    int resetServerConnections();
    int openServerConnections() const;
    void shutDown();
    void resetLinkConnections();
    // The setup client goes, and with it every request still under way.
    void dropApi();
    void onRemoteReleased();
    void onReconnectRemoteReleased();
    void onRemoteAborted();

    OsAbstraction *m_os;
    QSharedPointer<VpnInterface> m_vpnInterface;
    QSharedPointer<ConnectionParameters> m_connectionParameters;
    QSharedPointer<HandlerList> m_handlers;
    WireGuardTunnelTiming m_timing;
    QString m_user;
    QString m_password;
    QTimer m_startTimer;
    QTimer m_setupRetryTimer;
    QTimer m_handshakeTimer;
    QTimer m_watchdogTimer;
    QTimer m_reAuthTimer;
    QTimer m_reAuthRetryTimer;
    QTimer m_teardownTimer;
    QTimer m_connectionPollTimer;
    QTimer m_teardownGraceTimer;
    int m_handshakeChecks = 0;
    bool m_running = false;
    bool m_stopped = false;
    // Between the start of the end and the shut-down.
    bool m_ending = false;
    bool m_teardownEnded = false;
    // Released with deleteLater: its own signal may be on the stack.
    QSharedPointer<Remote> m_pendingRemote;
    WireGuardSetupConfig m_setupConfig;
    QHostAddress m_serverAddress;
    int m_serverPort = 1443;
    DefaultRouteMonitor m_routeMonitor;
    int m_reAuthFailures = 0;
    int m_reAuthUnauthorizedCount = 0;
};
