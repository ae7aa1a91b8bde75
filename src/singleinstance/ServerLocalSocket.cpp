/*
 * Carries the line protocol over an accepted QLocalSocket. Socket signals drive it: arriving bytes
 * go through m_readBuffer to the message handler, and a disconnection leads to the base class's
 * deletion of this object. Its destructor then releases the socket.
 */
#include "singleinstance/ServerLocalSocket.h"

#include <QDebug>

ServerLocalSocket::ServerLocalSocket(QLocalSocket *socket, QObject *parent)
    : ServerAbstractSocket(parent), m_socket(socket)
{
    connect(socket, &QLocalSocket::readyRead, this, &ServerLocalSocket::onReadyReadReceived);
    connect(socket, &QLocalSocket::errorOccurred, this, &ServerLocalSocket::manageError);
    connect(socket, &QLocalSocket::disconnected, this, &ServerLocalSocket::onSocketDisconnected);
}

ServerLocalSocket::~ServerLocalSocket()
{
    qDebug("Deleting ServerLocalSocket");
    if (!m_socket)
        return;
    // Must come before the disconnect below, whose signal would otherwise reach this
    // half-destroyed object and report the connection closed again.
    m_socket->disconnect(this);
    if (m_socket->state() == QLocalSocket::ConnectedState)
        m_socket->disconnectFromServer();
    // Deferred, because the socket may still be emitting a signal further up the call stack.
    m_socket->deleteLater();
}

void ServerLocalSocket::sendMessage(const QString &line)
{
    if (!isConnected())
        return;
    m_socket->write(ProtocolLineBuffer::encode(line));
    // Starts the write now instead of at the next turn of the event loop.
    m_socket->flush();
}

bool ServerLocalSocket::waitForReadyRead(int msecs)
{
    return m_socket && m_socket->waitForReadyRead(msecs);
}

void ServerLocalSocket::disconnectFromClient()
{
    if (isConnected())
        m_socket->disconnectFromServer();
}

bool ServerLocalSocket::isConnected() const
{
    return m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

void ServerLocalSocket::manageError()
{
    if (!m_socket)
        return;
    // Logging is enough: a peer that closes normally also raises an error here, and the
    // disconnected signal does the cleanup.
    qDebug().noquote() << QStringLiteral("LocalSocker ErrorString: ") + m_socket->errorString();
    qDebug().noquote() << QStringLiteral("LocalSocket Error: ")
            + QString::number(m_socket->error());
}

void ServerLocalSocket::onReadyReadReceived()
{
    if (!m_socket)
        return;
    // A handler may disconnect in the middle of this loop; the object and its buffer survive
    // because deletion is deferred.
    if (!m_readBuffer.readLines(
            *m_socket, [this](const QString &line) { onMessageFromSocketReceived(line); }))
        disconnectFromClient();
}
