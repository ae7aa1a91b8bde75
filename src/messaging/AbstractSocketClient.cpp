/*
 * Joins the two directions of a GUI's connection: received frames go through m_eventReceiver to
 * m_frontendDispatcher, and commands leave through m_commandSender.
 */
#include "messaging/AbstractSocketClient.h"

AbstractSocketClient::AbstractSocketClient(
    FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory, QObject *parent)
    : QObject(parent),
      m_eventReceiver(m_frontendDispatcher, maximumMessageBufferSize, frontendFactory),
      m_commandSender(backendFactory)
{
    connect(&m_eventReceiver, &VpnFrontendJsonProtoMessageReceiver::closeConnectionSignal, this,
        [this] { closeConnection(); });
}

void AbstractSocketClient::reportError(int socketError)
{
    // Emitted before the close, so directly connected listeners learn the error first.
    emit errorReceived(socketError);
    closeConnection();
}
