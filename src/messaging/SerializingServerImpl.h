#pragma once

#include "messaging/MessagePassingServer.h"
#include "messaging/VpnBackendDispatcher.h"
#include "messaging/VpnBackendJsonProtoMessageReceiver.h"
#include "messaging/VpnFrontendJsonProtoMessageSender.h"

#include <QObject>

class BackendMessageFactory;
class FrontendMessageFactory;

// The backend end of the in-process transport that carries every call
// through the byte form. It keeps no state for its client: an event sent
// before the client connects is lost.
class SerializingServerImpl : public QObject, public MessagePassingServer {
    Q_OBJECT

public:
    // The factories must outlive the server.
    SerializingServerImpl(
        FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory);

    VpnFrontend *frontend() override { return &m_eventSender; }
    void addBackend(VpnBackend *backend) override;

signals:
    void sendMessageToClient(const QByteArray &bytes);

public slots:
    // One delivery of the client's commands.
    void receiveMessageFromClient(const QByteArray &bytes);

private:
    // Destroyed in reverse order: the backends go before the event sender,
    // so a backend can still report while it is being destroyed.
    VpnFrontendJsonProtoMessageSender m_eventSender;
    VpnBackendDispatcher m_backendDispatcher;
    VpnBackendJsonProtoMessageReceiver m_commandReceiver;
};
