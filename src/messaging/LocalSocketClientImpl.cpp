/*
 * Drives one QLocalSocket for the base client: the constructor wires the socket up,
 * connectToServer() opens it by name, and socket errors go back through reportError().
 */
#include "messaging/LocalSocketClientImpl.h"

#include <QDebug>

LocalSocketClientImpl::LocalSocketClientImpl(FrontendMessageFactory &frontendFactory,
    BackendMessageFactory &backendFactory, const QString &serverName, QObject *parent)
    : AbstractSocketClient(frontendFactory, backendFactory, parent), m_serverName(serverName)
{
    // Done in the body because the base constructor runs before m_socket exists.
    attach(m_socket);
    connect(&m_socket, &QLocalSocket::errorOccurred, this,
        [this](QLocalSocket::LocalSocketError error) {
            qDebug() << "LocalSocket error received, closing connection. Error: " << error;
            reportError(error);
        });
}

LocalSocketClientImpl::~LocalSocketClientImpl()
{
    // The socket goes first; what it signals as it closes reaches nothing.
    m_socket.disconnect(this);
}

void LocalSocketClientImpl::connectToServer()
{
    m_socket.connectToServer(m_serverName, QIODevice::ReadWrite);
}

void LocalSocketClientImpl::closeConnection()
{
    // Data still waiting to be written goes out before the socket closes.
    m_socket.disconnectFromServer();
}
