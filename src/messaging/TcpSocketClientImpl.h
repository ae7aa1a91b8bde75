#pragma once

#include "messaging/MessagePassingClient.h"
#include "messaging/VpnBackendJsonProtoMessageSender.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/VpnFrontendJsonProtoMessageReceiver.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

class BackendMessageFactory;
class FrontendMessageFactory;

// A GUI end that speaks the byte form to a backend over TCP. A frame the
// client cannot take, or a socket error, ends the connection.
class TcpSocketClientImpl : public QObject, public MessagePassingClient {
    Q_OBJECT

public:
    // The factories must outlive the client.
    TcpSocketClientImpl(FrontendMessageFactory &frontendFactory,
        BackendMessageFactory &backendFactory, const QHostAddress &address, quint16 port,
        QObject *parent = nullptr);
    ~TcpSocketClientImpl() override;

    VpnBackend *backend() override { return &m_commandSender; }
    VpnFrontendDispatcher *frontendDispatcher() override { return &m_frontendDispatcher; }
    void connectToServer() override;

signals:
    void connected();
    void disconnected();
    void errorReceived(int socketError);

private:
    void readEvents();
    void handleError(QAbstractSocket::SocketError error);

    QHostAddress m_address;
    quint16 m_port;
    QTcpSocket m_socket;
    VpnFrontendDispatcher m_frontendDispatcher;
    VpnFrontendJsonProtoMessageReceiver m_eventReceiver;
    VpnBackendJsonProtoMessageSender m_commandSender;
};
