#pragma once

#include "messaging/MessagePassingClient.h"
#include "messaging/VpnBackendJsonProtoMessageSender.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/VpnFrontendJsonProtoMessageReceiver.h"

#include <QObject>

class BackendMessageFactory;
class FrontendMessageFactory;
class SerializingServerImpl;

// The GUI end of the in-process transport that carries every call through
// the byte form. Both ends live in one thread, so each message is decoded
// and handled before the call that sent it returns.
class SerializingClientImpl : public QObject, public MessagePassingClient {
    Q_OBJECT

public:
    // The factories and the server must outlive the client.
    SerializingClientImpl(FrontendMessageFactory &frontendFactory, SerializingServerImpl &server,
        BackendMessageFactory &backendFactory);

    VpnBackend *backend() override { return &m_commandSender; }
    VpnFrontendDispatcher *frontendDispatcher() override { return &m_frontendDispatcher; }
    void connectToServer() override;

signals:
    void sendMessageToServer(const QByteArray &bytes);

public slots:
    // One delivery of the server's events.
    void receiveMessageFromServer(const QByteArray &bytes);

private:
    SerializingServerImpl *m_server;
    VpnFrontendDispatcher m_frontendDispatcher;
    VpnBackendJsonProtoMessageSender m_commandSender;
    VpnFrontendJsonProtoMessageReceiver m_eventReceiver;
};
