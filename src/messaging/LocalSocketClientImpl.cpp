#include "messaging/LocalSocketClientImpl.h"

#include <QDebug>

LocalSocketClientImpl::LocalSocketClientImpl(FrontendMessageFactory &frontendFactory,
    BackendMessageFactory &backendFactory, const QString &serverName, QObject *parent)
    : QObject(parent),
      m_serverName(serverName),
      m_eventReceiver(m_frontendDispatcher, maximumMessageBufferSize, frontendFactory),
      m_commandSender(backendFactory)
{
    connect(&m_commandSender, &JsonProtoMessageSender::sendQByteArraySignal, this,
        [this](const QByteArray &bytes) {
            m_socket.write(bytes);
            m_socket.flush();
        });
    connect(&m_socket, &QLocalSocket::connected, this, &LocalSocketClientImpl::connected);
    connect(&m_socket, &QLocalSocket::disconnected, this, &LocalSocketClientImpl::disconnected);
    connect(&m_socket, &QLocalSocket::readyRead, this, &LocalSocketClientImpl::readEvents);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, &LocalSocketClientImpl::handleError);
    connect(&m_eventReceiver, &VpnFrontendJsonProtoMessageReceiver::closeConnectionSignal,
        &m_socket, &QLocalSocket::disconnectFromServer);
}

LocalSocketClientImpl::~LocalSocketClientImpl()
{
    // The socket closes when it goes, after the parts its signals reach.
    m_socket.disconnect(this);
}

void LocalSocketClientImpl::connectToServer()
{
    m_socket.connectToServer(m_serverName, QIODevice::ReadWrite);
}

void LocalSocketClientImpl::readEvents()
{
    // After a close request the rest of what the peer sent is not read.
    while (m_socket.state() == QLocalSocket::ConnectedState && m_socket.bytesAvailable() > 0)
        m_eventReceiver.receiveBytes(m_socket.readAll());
}

void LocalSocketClientImpl::handleError(QLocalSocket::LocalSocketError error)
{
    qDebug() << "LocalSocket error received, closing connection. Error: " << error;
    emit errorReceived(error);
    m_socket.disconnectFromServer();
}
