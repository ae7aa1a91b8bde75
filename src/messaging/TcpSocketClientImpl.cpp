#include "messaging/TcpSocketClientImpl.h"

#include <QDebug>

TcpSocketClientImpl::TcpSocketClientImpl(FrontendMessageFactory &frontendFactory,
    BackendMessageFactory &backendFactory, const QHostAddress &address, quint16 port,
    QObject *parent)
    : QObject(parent),
      m_address(address),
      m_port(port),
      m_eventReceiver(m_frontendDispatcher, maximumMessageBufferSize, frontendFactory),
      m_commandSender(backendFactory)
{
    connect(&m_commandSender, &JsonProtoMessageSender::sendQByteArraySignal, this,
        [this](const QByteArray &bytes) {
            m_socket.write(bytes);
            m_socket.flush();
        });
    connect(&m_socket, &QTcpSocket::connected, this, &TcpSocketClientImpl::connected);
    connect(&m_socket, &QTcpSocket::disconnected, this, &TcpSocketClientImpl::disconnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TcpSocketClientImpl::readEvents);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &TcpSocketClientImpl::handleError);
    connect(&m_eventReceiver, &VpnFrontendJsonProtoMessageReceiver::closeConnectionSignal,
        &m_socket, &QTcpSocket::disconnectFromHost);
}

TcpSocketClientImpl::~TcpSocketClientImpl()
{
    // The socket closes when it goes, after the parts its signals reach.
    m_socket.disconnect(this);
}

void TcpSocketClientImpl::connectToServer()
{
    qDebug() << "Try connecting to " << m_address << "/" << m_port;
    m_socket.connectToHost(m_address, m_port, QIODevice::ReadWrite);
}

void TcpSocketClientImpl::readEvents()
{
    // After a close request the rest of what the peer sent is not read.
    while (m_socket.state() == QAbstractSocket::ConnectedState && m_socket.bytesAvailable() > 0)
        m_eventReceiver.receiveBytes(m_socket.readAll());
}

void TcpSocketClientImpl::handleError(QAbstractSocket::SocketError error)
{
    qDebug() << "TcpSocket error received, closing connection. Error: " << error
             << " - ErrorString: " << m_socket.errorString();
    emit errorReceived(error);
    m_socket.disconnectFromHost();
}
