/*
 * Sends the GUI's commands to an in-process server as bytes and feeds the bytes of its events to
 * the frontend dispatcher. The constructor joins only the client's own parts; until
 * connectToServer() runs, commands reach nobody.
 */
#include "messaging/SerializingClientImpl.h"

#include "messaging/JsonProtoReceiveBuffer.h"
#include "messaging/SerializingServerImpl.h"

SerializingClientImpl::SerializingClientImpl(FrontendMessageFactory &frontendFactory,
    SerializingServerImpl &server, BackendMessageFactory &backendFactory)
    : m_server(&server),
      m_commandSender(backendFactory),
      m_eventReceiver(m_frontendDispatcher, maximumMessageBufferSize, frontendFactory)
{
    connect(&m_commandSender, &JsonProtoMessageSender::sendQByteArraySignal, this,
        &SerializingClientImpl::sendMessageToServer);
}

void SerializingClientImpl::connectToServer()
{
    // To be run once per client: a second call would add the same connections again and deliver
    // each message twice.
    connect(this, &SerializingClientImpl::sendMessageToServer, m_server,
        &SerializingServerImpl::receiveMessageFromClient);
    connect(m_server, &SerializingServerImpl::sendMessageToClient, this,
        &SerializingClientImpl::receiveMessageFromServer);
}

void SerializingClientImpl::receiveMessageFromServer(const QByteArray &bytes)
{
    m_eventReceiver.receiveBytes(bytes);
}
