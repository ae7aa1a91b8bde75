/*
 * Serves one accepted local socket: the base class asks it for the connection state and for
 * closing, while the socket's disconnect and error signals become clientDisconnected() and
 * reportError().
 */
#include "messaging/LocalSocketMessageSender.h"

#include <QDebug>

LocalSocketMessageSender::LocalSocketMessageSender(QLocalSocket *socket, VpnBackend &backends,
    FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory)
    : AbstractSocketMessageSender(socket, backends, frontendFactory, backendFactory),
      m_socket(socket)
{
    connect(socket, &QLocalSocket::disconnected, this, [this] { emit clientDisconnected(this); });
    connect(
        socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
            QString line;
            // The temporary stream ends with this statement, so line is complete before it is
            // passed on.
            QDebug(&line) << "LocalSocket error received, closing connection. Error: " << error;
            reportError(error, line);
        });
}

bool LocalSocketMessageSender::isConnected() const
{
    return m_socket->state() == QLocalSocket::ConnectedState;
}

void LocalSocketMessageSender::closeConnection()
{
    m_socket->disconnectFromServer();
}
