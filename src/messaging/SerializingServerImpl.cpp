/*
 * Decodes the client's command bytes into calls on the backend dispatcher, and passes the event
 * sender's bytes on as sendMessageToClient().
 */
#include "messaging/SerializingServerImpl.h"

#include "messaging/JsonProtoReceiveBuffer.h"

SerializingServerImpl::SerializingServerImpl(
    FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory)
    : m_eventSender(frontendFactory),
      m_commandReceiver(m_backendDispatcher, maximumMessageBufferSize, backendFactory)
{
    connect(&m_eventSender, &JsonProtoMessageSender::sendQByteArraySignal, this,
        &SerializingServerImpl::sendMessageToClient);
}

void SerializingServerImpl::addBackend(VpnBackend *backend)
{
    // The shared pointer deletes the backend, so the same object must not be added twice or be
    // owned elsewhere.
    if (backend)
        m_backendDispatcher.addBackend(QSharedPointer<VpnBackend>(backend));
}

void SerializingServerImpl::receiveMessageFromClient(const QByteArray &bytes)
{
    m_commandReceiver.receiveBytes(bytes);
}
