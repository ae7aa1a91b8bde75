#pragma once

#include "messaging/MessagePassingServer.h"
#include "messaging/VpnBackendDispatcher.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/WebSocketTokenFile.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QWebSocketServer>
#include <functional>
#include <memory>

class BackendMessageFactory;
class FrontendMessageFactory;
class QTcpSocket;
class QWebSocketCorsAuthenticator;
class WebSocketMessageSender;

// The backend end of the WebSocket transport. Every connection from this
// machine that presents the run's token is one frontend of the dispatcher
// and gets the current state at once. Browsers can reach a loopback port
// too: a handshake that names an origin is refused. Any local user can open
// connections: those that have not completed the upgrade are bounded in
// number and time, so that idle ones cannot take every descriptor, and the
// bound holds for each user that owns them, so that one user's flood never
// pushes out the connections of another (the backend's own user among them).
class WebSocketServerImpl : public QObject, public MessagePassingServer {
    Q_OBJECT

public:
    // Connections of one user waiting for their upgrade: a new one beyond
    // the bound pushes out that user's oldest, so a frontend that speaks at
    // once gets through.
    static constexpr int maximumPendingUpgrades = 32;
    static constexpr int upgradeTimeoutMs = 5000;

    // Listens at once and writes the token file to the token directory (the
    // user's private directory, which the frontends' clients read too).
    // Throws ServerException when it cannot do both. The factories must
    // outlive the server.
    WebSocketServerImpl(const QString &serverName, QWebSocketServer::SslMode secureMode,
        const QHostAddress &address, quint16 port, bool writePortFile,
        FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory,
        const QString &tokenDirectory);
    ~WebSocketServerImpl() override;

    VpnFrontend *frontend() override { return &m_frontendDispatcher; }
    void addBackend(VpnBackend *backend) override;

private:
    void onTcpConnection();
    void onNewConnection();
    void authenticateOrigin(QWebSocketCorsAuthenticator *authenticator);
    void writePortFile(quint16 port);
    struct PendingUpgrade;
    // Drops the waiting connections that match; whether there was one.
    bool forgetPendingUpgrades(const std::function<bool(const PendingUpgrade &)> &which);

    QHostAddress m_address;
    // Accepts the TCP connections and hands them to the WebSocket server
    // for the upgrade, so that the waiting ones can be counted.
    QTcpServer m_listener;
    struct PendingUpgrade {
        QPointer<QTcpSocket> socket;
        // The user that owns the peer's socket; -1 when unknown.
        qint64 owner;
    };
    QList<PendingUpgrade> m_pendingUpgrades;
    bool m_evicting = false;
    QWebSocketServer m_server;
    FrontendMessageFactory *m_frontendFactory;
    BackendMessageFactory *m_backendFactory;
    // Destroyed in reverse order: the backends, the frontends (each
    // connection's sender), the token file, the listening server.
    std::unique_ptr<WebSocketTokenFile> m_token;
    VpnFrontendDispatcher m_frontendDispatcher;
    VpnBackendDispatcher m_backendDispatcher;
};
