/*
 * Keeps a local socket on which a running instance can be found by a later start, and tells the
 * instance's own client apart from other connections. isServerRunning() probes the socket name
 * first, and start() then listens on it. An accepted connection gets a protocol handler and waits
 * in m_unnamed until onClientHello() moves it to m_connections or refuses it. Once the own client
 * is known, further connections are refused on arrival. When that client closes its connection,
 * the application's event loop is told to exit.
 */
#include "singleinstance/VpnBackendLocalSocketServer.h"

#include "singleinstance/AbstractFactoryProtocolMessageHandler.h"
#include "singleinstance/AbstractProtocolMessageHandler.h"
#include "singleinstance/ProtocolLineBuffer.h"
#include "singleinstance/ServerLocalSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

VpnBackendLocalSocketServer::VpnBackendLocalSocketServer(
    AbstractFactoryProtocolMessageHandler *handlerFactory, const QString &ownClientIdentity,
    const NegotiationTimeouts &timeouts, QObject *parent)
    : VpnBackendAbstractServer(handlerFactory, ownClientIdentity, parent),
      m_server(new QLocalServer(this)),
      m_timeouts(timeouts)
{
}

VpnBackendLocalSocketServer::~VpnBackendLocalSocketServer()
{
    // Closed first, so that no new connection comes in while the farewell goes out.
    m_server->close();
    sendToAll(QStringLiteral(">BYE"));
    // The signals are cut before the connections close: otherwise a close could run
    // onConnectionClosed() in the middle of the destruction and call QCoreApplication::exit().
    for (ServerAbstractSocket *connection : m_connections + m_unnamed)
        connection->disconnect(this);
    closeAllConnections();
    m_connections.clear();
    m_unnamed.clear();
}

bool VpnBackendLocalSocketServer::isServerRunning()
{
    qDebug("Checking if Server instance was running");
    for (int attempt = 0; attempt < m_timeouts.attempts; ++attempt) {
        QLocalSocket probe;
        probe.connectToServer(serverName(), QIODevice::ReadWrite);
        // Connecting and answering share one attempt's time: with 1000 ms, of which connecting
        // took 300, answers() gets about 700.
        const QDeadlineTimer deadline(m_timeouts.attemptMs);
        const bool connected = probe.waitForConnected(m_timeouts.attemptMs);
        // A hung instance may still accept connections; only its answer counts.
        if (connected && answers(probe, int(deadline.remainingTime())))
            return true;
        // Something took the connection, so the socket is alive: never remove it.
        const QLocalSocket::LocalSocketError error
            = connected ? QLocalSocket::SocketTimeoutError : probe.error();
        qDebug().noquote() << QStringLiteral("No Server Found - Test Result: ")
                + QString::number(error) + QStringLiteral(" - Test Result String: ")
                + probe.errorString();
        // Only a timeout leads to another attempt; the other outcomes end the probe at once.
        switch (error) {
        case QLocalSocket::ServerNotFoundError:
            qDebug("The server can be started safely...");
            return false;
        case QLocalSocket::SocketTimeoutError:
            qDebug("Timeout - Repeating check");
            break;
        case QLocalSocket::ConnectionRefusedError:
            qDebug("Clean up previous server is needed");
            removeServer();
            return false;
        default:
            qDebug("Unexpected situation occurred. Try to cleanup...");
            removeServer();
            return false;
        }
    }
    // Reached when the attempts ran out on timeouts. The socket is left in place, since something
    // may still hold it.
    return false;
}

bool VpnBackendLocalSocketServer::answers(QLocalSocket &probe, int msecs) const
{
    ProtocolLineBuffer buffer;
    QString line;
    // A negative value becomes 0, because QDeadlineTimer takes -1 as a deadline that does not
    // expire.
    const QDeadlineTimer deadline(qMax(msecs, 0));
    while (!buffer.takeLine(&line)) {
        // Bytes that are already there are read even after the deadline; the search fails only
        // when nothing is buffered and the time is up or the wait fails.
        if (probe.bytesAvailable() == 0
            && (deadline.hasExpired() || !probe.waitForReadyRead(int(deadline.remainingTime()))))
            return false;
        buffer.append(probe.readAll());
    }
    // Only the beginning is compared, so whatever follows the greeting on its line does not
    // matter.
    return line.startsWith(QLatin1String(">HELLO FROM SERVER"));
}

void VpnBackendLocalSocketServer::removeServer()
{
    if (!serverName().isEmpty())
        QLocalServer::removeServer(serverName());
}

bool VpnBackendLocalSocketServer::start()
{
    qDebug("Starting the local server...");
    if (!m_server->listen(serverName())) {
        qWarning().noquote() << QStringLiteral("Unable to start the local server: ")
                + m_server->errorString();
        return false;
    }
    // Connected only after listen() succeeded; the unique connection keeps a repeated call from
    // delivering the signal twice.
    connect(m_server, &QLocalServer::newConnection, this,
        &VpnBackendLocalSocketServer::onNewConnectionReceived, Qt::UniqueConnection);
    return true;
}

bool VpnBackendLocalSocketServer::isListening() const
{
    return m_server->isListening();
}

void VpnBackendLocalSocketServer::sendToAll(const QString &line)
{
    // Connections still waiting in m_unnamed get nothing.
    for (ServerAbstractSocket *connection : qAsConst(m_connections))
        connection->sendMessage(line);
}

void VpnBackendLocalSocketServer::closeConnection(ServerAbstractSocket *connection)
{
    connection->disconnectFromClient();
}

void VpnBackendLocalSocketServer::closeAllConnections()
{
    // A copy is walked, because a disconnect may lead to onConnectionClosed(), which takes entries
    // out of m_connections.
    const QList<ServerAbstractSocket *> connections = m_connections;
    for (ServerAbstractSocket *connection : connections)
        connection->disconnectFromClient();
}

void VpnBackendLocalSocketServer::onNewConnectionReceived()
{
    qDebug("New connection detected");
    // One signal may stand for several waiting clients, so the queue is emptied until it yields
    // null.
    while (QLocalSocket *socket = m_server->nextPendingConnection())
        onConnectionAccepted(socket);
}

void VpnBackendLocalSocketServer::onConnectionAccepted(QLocalSocket *socket)
{
    auto *connection = new ServerLocalSocket(socket, this);
    // The handler has to be created before messageHandler() is used on the next line.
    m_handlerFactory->createServerHandler(this, connection);
    connection->messageHandler()->beginProtocol();
    if (!m_connections.isEmpty()) {
        refuse(connection);
        return;
    }
    // Before the own client is known, a connection counts as a second start
    // only once it has named another identity, or none before leaving: a
    // probe of a second start may well come first.
    m_unnamed.append(connection);
    connect(connection, &ServerAbstractSocket::connectionClosed, this,
        &VpnBackendLocalSocketServer::onConnectionClosed);
    // The client may have left or written before the slots were connected, so both cases are
    // looked for here by hand.
    if (!connection->isConnected())
        onConnectionClosed(connection);
    else if (socket->bytesAvailable() > 0)
        connection->onReadyReadReceived();
}

void VpnBackendLocalSocketServer::onClientHello(
    ServerAbstractSocket *connection, const QString &identity)
{
    // A connection that is no longer waiting is ignored, so a repeated hello changes nothing.
    if (!m_unnamed.removeOne(connection))
        return;
    // Several connections may wait at once; the first with the right identity becomes the own
    // client, and a later one is refused even with the same identity. Without a configured
    // identity nobody is accepted.
    if (!m_connections.isEmpty() || m_ownClientIdentity.isEmpty()
        || identity != m_ownClientIdentity) {
        refuse(connection);
        return;
    }
    qDebug("ConnectionAccepted: first instance");
    m_connections.append(connection);
    connection->sendMessage(QStringLiteral(">FIRST_INSTANCE"));
}

void VpnBackendLocalSocketServer::onConnectionClosed(ServerAbstractSocket *connection)
{
    // It left without giving a name, which counts as a second start.
    if (m_unnamed.removeOne(connection)) {
        refuse(connection);
        return;
    }
    if (!m_connections.removeOne(connection))
        return;
    qDebug("Connection closed");
    if (m_connections.isEmpty()) {
        qDebug("Last connection lost: shutDown the local server");
        QCoreApplication::exit(0);
    }
}

void VpnBackendLocalSocketServer::refuse(ServerAbstractSocket *connection)
{
    qDebug("ConnectionAccepted: multiple instances detected");
    // Detached first, so that a close caused by endProtocol() does not come back to
    // onConnectionClosed().
    connection->disconnect(this);
    connection->messageHandler()->endProtocol();
}
