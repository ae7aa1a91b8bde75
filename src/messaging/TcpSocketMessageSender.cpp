/*
 * Ties one accepted TCP socket to the message sender of its base class. The socket's disconnect
 * becomes clientDisconnected with this sender as argument, and its errors go to the base with a
 * ready log line.
 */
#include "messaging/TcpSocketMessageSender.h"

#include <QDebug>

TcpSocketMessageSender::TcpSocketMessageSender(QTcpSocket *socket, VpnBackend &backends,
    FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory)
    : AbstractSocketMessageSender(socket, backends, frontendFactory, backendFactory),
      m_socket(socket)
{
    connect(socket, &QTcpSocket::disconnected, this, [this] { emit clientDisconnected(this); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        QString line;
        // The temporary QDebug writes into the string, not the log, and is finished at the end of
        // the statement, so the line is complete before reportError() gets it.
        QDebug(&line) << "TcpSocket error received, closing connection. Error: " << error
                      << " - ErrorString: " << m_socket->errorString();
        reportError(error, line);
    });
}

bool TcpSocketMessageSender::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void TcpSocketMessageSender::closeConnection()
{
    m_socket->disconnectFromHost();
}
