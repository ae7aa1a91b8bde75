#pragma once

#include "messaging/MessagePassingClient.h"
#include "messaging/VpnBackendJsonProtoMessageSender.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/VpnFrontendJsonProtoMessageReceiver.h"

#include <QLocalSocket>
#include <QObject>

class BackendMessageFactory;
class FrontendMessageFactory;

// A GUI end that speaks the byte form to a backend over a local socket.
// A frame the client cannot take, or a socket error, ends the connection.
class LocalSocketClientImpl : public QObject, public MessagePassingClient {
    Q_OBJECT

public:
    // The factories must outlive the client.
    LocalSocketClientImpl(FrontendMessageFactory &frontendFactory,
        BackendMessageFactory &backendFactory, const QString &serverName,
        QObject *parent = nullptr);
    ~LocalSocketClientImpl() override;

    VpnBackend *backend() override { return &m_commandSender; }
    VpnFrontendDispatcher *frontendDispatcher() override { return &m_frontendDispatcher; }
    void connectToServer() override;

signals:
    void connected();
    void disconnected();
    void errorReceived(int socketError);

private:
    void readEvents();
    void handleError(QLocalSocket::LocalSocketError error);

    QString m_serverName;
    QLocalSocket m_socket;
    VpnFrontendDispatcher m_frontendDispatcher;
    VpnFrontendJsonProtoMessageReceiver m_eventReceiver;
    VpnBackendJsonProtoMessageSender m_commandSender;
};
