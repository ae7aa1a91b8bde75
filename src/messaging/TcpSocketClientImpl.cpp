/*
 * Connects a GUI end to a backend at a fixed address and port. The socket is a member handed to
 * the base class with attach(), and a socket error is logged here and then passed to the base
 * through reportError().
 */
#include "messaging/TcpSocketClientImpl.h"

#include <QDebug>

TcpSocketClientImpl::TcpSocketClientImpl(FrontendMessageFactory &frontendFactory,
    BackendMessageFactory &backendFactory, const QHostAddress &address, quint16 port,
    QObject *parent)
    : AbstractSocketClient(frontendFactory, backendFactory, parent),
      m_address(address),
      m_port(port)
{
    attach(m_socket);
    connect(
        &m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            qDebug() << "TcpSocket error received, closing connection. Error: " << error
                     << " - ErrorString: " << m_socket.errorString();
            reportError(error);
        });
}

TcpSocketClientImpl::~TcpSocketClientImpl()
{
    // The socket goes first; what it signals as it closes reaches nothing.
    m_socket.disconnect(this);
}

void TcpSocketClientImpl::connectToServer()
{
    qDebug() << "Try connecting to " << m_address << "/" << m_port;
    // Returns at once; success or failure arrives later through the socket's signals.
    m_socket.connectToHost(m_address, m_port, QIODevice::ReadWrite);
}

void TcpSocketClientImpl::closeConnection()
{
    // Data still waiting to be written goes out before the socket closes.
    m_socket.disconnectFromHost();
}
