/*
 * Ties one socket to both message directions: frames made by the base class are written to it, and
 * bytes that arrive are fed to m_receiver, which calls the backends.
 */
#include "messaging/AbstractSocketMessageSender.h"

#include "messaging/JsonProtoReceiveBuffer.h"

#include <QDebug>
#include <QIODevice>

AbstractSocketMessageSender::AbstractSocketMessageSender(QIODevice *socket, VpnBackend &backends,
    FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory)
    : VpnFrontendJsonProtoMessageSender(frontendFactory),
      m_socket(socket),
      m_receiver(backends, maximumMessageBufferSize, backendFactory)
{
    // The socket is the context object, so Qt drops this connection when the socket is destroyed.
    connect(this, &JsonProtoMessageSender::sendQByteArraySignal, socket,
        [socket](const QByteArray &bytes) { socket->write(bytes); });
    connect(socket, &QIODevice::readyRead, this, &AbstractSocketMessageSender::readCommands);
    connect(&m_receiver, &VpnBackendJsonProtoMessageReceiver::closeConnectionSignal, this,
        [this] { closeConnection(); });
}

AbstractSocketMessageSender::~AbstractSocketMessageSender()
{
    // The QPointer is null when the socket has already been destroyed elsewhere.
    if (m_socket) {
        m_socket->disconnect(this);
        // Deletion waits for the event loop, because the socket may still be emitting a signal.
        m_socket->deleteLater();
    }
}

void AbstractSocketMessageSender::reportError(int socketError, const QString &logLine)
{
    qDebug().noquote() << logLine;
    emit errorReceived(socketError);
    closeConnection();
}

void AbstractSocketMessageSender::readCommands()
{
    // After a close request the rest of what the peer sent is not read.
    while (isConnected() && m_socket->bytesAvailable() > 0)
        m_receiver.receiveBytes(m_socket->readAll());
}
