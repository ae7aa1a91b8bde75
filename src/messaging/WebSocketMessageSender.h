#pragma once

#include "messaging/VpnBackendJsonProtoMessageReceiver.h"
#include "messaging/VpnFrontendJsonProtoMessageSender.h"

#include <QAbstractSocket>
#include <QPointer>

class BackendMessageFactory;
class FrontendMessageFactory;
class QWebSocket;
class VpnBackend;

// One accepted frontend of a WebSocket server: the server's events leave
// through it as binary messages, and the frontend's commands reach the
// server's backends through its receiver.
class WebSocketMessageSender : public VpnFrontendJsonProtoMessageSender {
    Q_OBJECT

public:
    // The backends and the factories must outlive the sender. The socket
    // stays a child of its server; the sender has it deleted when it goes.
    WebSocketMessageSender(QWebSocket *socket, VpnBackend &backends,
        FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory);
    ~WebSocketMessageSender() override;

signals:
    void clientDisconnected(WebSocketMessageSender *me);
    void errorReceived(int socketError);

private:
    void handleError(QAbstractSocket::SocketError error);

    QPointer<QWebSocket> m_socket;
    VpnBackendJsonProtoMessageReceiver m_receiver;
};
