#pragma once

#include "messaging/MessagePassingServer.h"
#include "messaging/VpnBackendDispatcher.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/WebSocketTokenFile.h"

#include <QHostAddress>
#include <QObject>
#include <QWebSocketServer>
#include <memory>

class BackendMessageFactory;
class FrontendMessageFactory;
class QWebSocketCorsAuthenticator;
class WebSocketMessageSender;

// The backend end of the WebSocket transport. Every connection from this
// machine that presents the run's token is one frontend of the dispatcher
// and gets the current state at once. Browsers can reach a loopback port
// too: a handshake that names an origin is refused.
class WebSocketServerImpl : public QObject, public MessagePassingServer {
    Q_OBJECT

public:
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
    void onNewConnection();
    void authenticateOrigin(QWebSocketCorsAuthenticator *authenticator);
    void writePortFile(quint16 port);

    QHostAddress m_address;
    QWebSocketServer m_server;
    FrontendMessageFactory *m_frontendFactory;
    BackendMessageFactory *m_backendFactory;
    // Destroyed in reverse order: the backends, the frontends (each
    // connection's sender), the token file, the listening server.
    std::unique_ptr<WebSocketTokenFile> m_token;
    VpnFrontendDispatcher m_frontendDispatcher;
    VpnBackendDispatcher m_backendDispatcher;
};
