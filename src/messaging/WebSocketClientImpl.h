#pragma once

#include "messaging/MessagePassingClient.h"
#include "messaging/VpnBackendJsonProtoMessageSender.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/VpnFrontendJsonProtoMessageReceiver.h"

#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QWebSocket>

class BackendMessageFactory;
class FrontendMessageFactory;

// The GUI end of the WebSocket transport. It presents the token the server
// left in the token directory; over plain "ws://" it reaches loopback
// addresses only, so the token never crosses a network in clear. Commands
// given while the connection opens wait for it and leave in order.
class WebSocketClientImpl : public QObject, public MessagePassingClient {
    Q_OBJECT

public:
    // Does not connect. The factories must outlive the client.
    WebSocketClientImpl(FrontendMessageFactory &frontendFactory,
        BackendMessageFactory &backendFactory, const QHostAddress &address, quint16 port,
        bool insecure, const QString &tokenDirectory, QObject *parent = nullptr);
    ~WebSocketClientImpl() override;

    VpnBackend *backend() override { return &m_sender; }
    VpnFrontendDispatcher *frontendDispatcher() override { return &m_dispatcher; }
    // Returns at once; the outcome arrives as connected(), disconnected() or
    // errorReceived().
    void connectToServer() override;
    void closeConnection();

signals:
    void connected();
    void disconnected();
    void errorReceived(int socketError);

private:
    void open();
    void send(const QByteArray &bytes);
    void sendWaitingCommands();
    void dropWaitingCommands();
    void handleError(QAbstractSocket::SocketError error);
    void failWithoutOpening(QAbstractSocket::SocketError error);

    QHostAddress m_address;
    quint16 m_port;
    bool m_insecure;
    QString m_tokenDirectory;
    QWebSocket m_socket;
    VpnFrontendDispatcher m_dispatcher;
    VpnFrontendJsonProtoMessageReceiver m_receiver;
    VpnBackendJsonProtoMessageSender m_sender;
    // Frames given between connectToServer() and connected().
    QByteArrayList m_waiting;
    bool m_opening = false;
    bool m_openQueued = false;
    bool m_closing = false;
};
