/*
 * Passes received lines to the installed handler and ends the object's life when the peer
 * disconnects. Lines that arrive while no handler is set are logged and dropped.
 */
#include "singleinstance/ServerAbstractSocket.h"

#include "singleinstance/AbstractProtocolMessageHandler.h"

#include <QDebug>

QSharedPointer<AbstractProtocolMessageHandler> ServerAbstractSocket::messageHandler() const
{
    return m_messageHandler;
}

void ServerAbstractSocket::setMessageHandler(
    const QSharedPointer<AbstractProtocolMessageHandler> &handler)
{
    m_messageHandler = handler;
}

void ServerAbstractSocket::onSocketDisconnected()
{
    qDebug("ServerAbstractSocket Socket is disconnected.");
    // Receivers called directly can still use the pointer, since deletion waits for the event
    // loop.
    emit connectionClosed(this);
    deleteLater();
}

void ServerAbstractSocket::onMessageFromSocketReceived(const QString &line)
{
    if (m_messageHandler)
        m_messageHandler->handleMessage(line);
    else
        qDebug("Error: Message Handler is Null");
}
