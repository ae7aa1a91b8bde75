/*
 * Accepts TCP connections, bounds those still waiting for their WebSocket upgrade, and turns
 * admitted ones into frontends. A connection passes from m_listener through onTcpConnection() to
 * m_server, which never listens itself, performs the handshake and hands the result to
 * onNewConnection(). There the peer address and the token decide between refuse() and a
 * WebSocketMessageSender in m_frontendDispatcher. m_pendingUpgrades links the two stages: an entry
 * is made before the handshake and removed by the upgrade, the timeout, an eviction or the loss of
 * its socket.
 */
#include "messaging/WebSocketServerImpl.h"

#include "base/AtomicFileWriter.h"
#include "messaging/JsonProtoReceiveBuffer.h"
#include "messaging/LoopbackPeerOwner.h"
#include "messaging/ServerException.h"
#include "messaging/WebSocketMessageSender.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <algorithm>

namespace {

const QString cannotStart = QStringLiteral("Error: server cannot be started.");

// Closes a connection that is not served; the socket goes once it is closed.
void refuse(QWebSocket *socket)
{
    // Connected before the close, so that the signal is heard even if the socket disconnects
    // during the call.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
}

} // namespace

WebSocketServerImpl::WebSocketServerImpl(const QString &serverName,
    QWebSocketServer::SslMode secureMode, const QHostAddress &address, quint16 port,
    bool writePortFile, FrontendMessageFactory &frontendFactory,
    BackendMessageFactory &backendFactory, const QString &tokenDirectory)
    : m_address(address),
      m_server(serverName, secureMode),
      m_frontendFactory(&frontendFactory),
      m_backendFactory(&backendFactory)
{
    // Port 0 would pick a port no frontend can be told.
    if (port == 0) {
        qWarning() << "WebSocket server: port 0 is not a port frontends can find";
        throw ServerException(cannotStart);
    }
    // Connections are announced from the event loop, so none is missed although the signals are
    // connected only further down.
    if (!m_listener.listen(address, port))
        throw ServerException(cannotStart);
    qDebug() << "MessagePassingServer Listening - Address: " << m_listener.serverAddress()
             << " ,  Port: " << m_listener.serverPort();
    // Only after listening: a server that cannot have the port must not take
    // the token of the one that has it.
    m_token = std::make_unique<WebSocketTokenFile>(tokenDirectory, port);
    if (!m_token->isWritten()) {
        qWarning().noquote() << "WebSocket server: cannot write the token file: "
                + m_token->errorString();
        throw ServerException(cannotStart);
    }
    // The parameter hides the method of the same name here, hence the explicit this.
    if (writePortFile)
        this->writePortFile(m_listener.serverPort());
    connect(&m_listener, &QTcpServer::newConnection, this, &WebSocketServerImpl::onTcpConnection);
    connect(&m_server, &QWebSocketServer::originAuthenticationRequired, this,
        &WebSocketServerImpl::authenticateOrigin);
    connect(
        &m_server, &QWebSocketServer::newConnection, this, &WebSocketServerImpl::onNewConnection);
}

WebSocketServerImpl::~WebSocketServerImpl()
{
    // The listening server keeps the connections' TCP sockets and ends them
    // when it goes, after every member their signals reach: end the
    // connections while all is whole, unheard.
    m_listener.close();
    m_server.close();
    // onNewConnection() made the sockets direct children of this object, so the search finds them.
    // Deleting them here clears the senders' guarded pointers, and the senders' destructors then
    // have no socket left to touch.
    const auto sockets = findChildren<QWebSocket *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWebSocket *socket : sockets) {
        socket->disconnect();
        delete socket;
    }
}

void WebSocketServerImpl::addBackend(VpnBackend *backend)
{
    // Takes ownership: the shared pointer deletes the backend when its last copy goes. The caller
    // must not delete it, nor add the same pointer twice, which would give it two independent
    // owners. Null is ignored.
    if (backend)
        m_backendDispatcher.addBackend(QSharedPointer<VpnBackend>(backend));
}

void WebSocketServerImpl::authenticateOrigin(QWebSocketCorsAuthenticator *authenticator)
{
    // Our own clients name no origin; a web page's browser always does.
    if (!authenticator->origin().isEmpty()) {
        qWarning() << "Refusing a WebSocket handshake from origin" << authenticator->origin();
        // A handshake is allowed unless a slot says otherwise, so an empty origin needs no action.
        authenticator->setAllowed(false);
    }
}

void WebSocketServerImpl::onTcpConnection()
{
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        // Entries whose socket has gone are cleared first. They would otherwise count against
        // their owner, and the eviction below relies on the oldest entry still having a socket.
        forgetPendingUpgrades([](const PendingUpgrade &pending) { return !pending.socket; });
        if (m_pendingUpgrades.isEmpty())
            m_evicting = false;
        // Peers whose owner is unknown all get -1 and so share one bound, as if they were one
        // user.
        const qint64 owner = LoopbackPeerOwner::uid(
            socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort());
        // New entries are appended, so the first match is that owner's oldest.
        const auto ownersOldest = std::find_if(m_pendingUpgrades.begin(), m_pendingUpgrades.end(),
            [owner](const PendingUpgrade &pending) { return pending.owner == owner; });
        const int waiting = int(std::count_if(m_pendingUpgrades.cbegin(), m_pendingUpgrades.cend(),
            [owner](const PendingUpgrade &pending) { return pending.owner == owner; }));
        // With 32 connections of this user waiting, the oldest goes and the new one takes its
        // place, so the count returns to 32. Another user's entries are not touched.
        if (waiting >= maximumPendingUpgrades) {
            // Once per flood: a line per connection would let anyone fill the log.
            if (!m_evicting)
                qWarning() << "WebSocket server: too many connections of user" << owner
                           << "wait for their upgrade, closing that user's oldest";
            m_evicting = true;
            // The pointer is copied out because the erase destroys the entry. The abort comes
            // last, since it may run slots at once and the list must be consistent by then.
            QPointer<QTcpSocket> oldest = ownersOldest->socket;
            m_pendingUpgrades.erase(ownersOldest);
            oldest->abort();
        }
        m_pendingUpgrades.append({ socket, owner });
        // With the socket as context, the timer dies with it and the captured pointer stays valid
        // whenever the timer fires.
        QTimer::singleShot(upgradeTimeoutMs, socket, [this, socket] {
            // No entry means the connection has been upgraded or evicted in the meantime, so it
            // must not be aborted for lateness.
            if (!forgetPendingUpgrades(
                    [socket](const PendingUpgrade &pending) { return pending.socket == socket; }))
                return;
            qWarning() << "WebSocket server: closing a connection that did not upgrade in time,"
                       << "from port" << socket->peerPort();
            socket->abort();
        });
        // A socket that goes before its upgrade is deleted by the WebSocket server.
        m_server.handleConnection(socket);
    }
}

bool WebSocketServerImpl::forgetPendingUpgrades(
    const std::function<bool(const PendingUpgrade &)> &which)
{
    // remove_if keeps the order of the remaining entries, which the search for an owner's oldest
    // depends on.
    const auto kept = std::remove_if(m_pendingUpgrades.begin(), m_pendingUpgrades.end(), which);
    const bool found = kept != m_pendingUpgrades.end();
    m_pendingUpgrades.erase(kept, m_pendingUpgrades.end());
    return found;
}

void WebSocketServerImpl::onNewConnection()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        // The server does not own what it hands out; the sockets go with us
        // at the latest.
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(maximumWebSocketMessageSize);
        socket->setMaxAllowedIncomingMessageSize(maximumWebSocketMessageSize);
        // The WebSocket does not reveal its TCP socket, so the entry is found by the peer's port
        // and address together. This happens before the checks below, so a refused connection also
        // stops counting and its timer does nothing.
        forgetPendingUpgrades([socket](const PendingUpgrade &pending) {
            return !pending.socket
                || (pending.socket->peerPort() == socket->peerPort()
                    && pending.socket->peerAddress() == socket->peerAddress());
        });
        if (!socket->peerAddress().isLoopback()) {
            qWarning() << "Refusing a WebSocket connection from" << socket->peerAddress()
                       << ": only frontends on this machine are served";
            refuse(socket);
            continue;
        }
        // The header comes from the handshake request, so the decision falls before a sender
        // exists and no command of an unadmitted peer reaches a backend.
        if (!m_token->accepts(socket->request().rawHeader(WebSocketTokenFile::headerName))) {
            qWarning() << "Refusing a WebSocket connection from" << socket->peerAddress()
                       << ": it did not present this run's token";
            refuse(socket);
            continue;
        }
        // Deletion is deferred because removeFrontend() may drop the last reference while the
        // sender is still emitting clientDisconnected().
        const QSharedPointer<WebSocketMessageSender> sender(
            new WebSocketMessageSender(
                socket, m_backendDispatcher, *m_frontendFactory, *m_backendFactory),
            &QObject::deleteLater);
        // Connected before the frontend is added, so that a disconnect during the first sends is
        // noticed.
        connect(sender.data(), &WebSocketMessageSender::clientDisconnected, this,
            [this](WebSocketMessageSender *me) { m_frontendDispatcher.removeFrontend(me); });
        m_frontendDispatcher.addFrontend(sender);
    }
}

// Records the port for readers of the web directory next to the binary's own directory. Failures
// are only logged: the server works without this file, unlike the token file, whose failure stops
// the constructor.
void WebSocketServerImpl::writePortFile(quint16 port)
{
    const QString directory = QCoreApplication::applicationDirPath() + QDir::separator()
        + QStringLiteral("..") + QDir::separator() + QStringLiteral("web");
    if (!QDir(directory).exists()) {
        qDebug() << "Warning: directory '<binary_folder>/../"
                 << "web"
                 << "' does not exists. Port file will not be written";
        return;
    }
    const QString fileName
        = directory + QDir::separator() + QStringLiteral("websocket_server_listening_port.txt");
    // Two lines of key and value: for port 8080 the second reads listening_port:8080. The time is
    // in UTC.
    const QByteArray content
        = "last_update:" + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8()
        + "\nlistening_port:" + QByteArray::number(port);
    // Readable by every user, in contrast to the token file's 0600, since it holds nothing but a
    // time and a port.
    AtomicFileWriter writer(fileName, 0644);
    switch (writer.write(content)) {
    case AtomicFileWriter::Result::Written:
    case AtomicFileWriter::Result::NotSynced:
        break;
    case AtomicFileWriter::Result::NotReplaced:
        qDebug() << "Warning: port file in current directory already exists and can not be "
                    "removed. File name: "
                 << fileName;
        break;
    default:
        qDebug() << "Warning: port file in current directory can not be written. File name: "
                 << fileName;
        break;
    }
    if (!QFile::exists(fileName))
        qDebug() << "Warning: it seems the port file could not be properly written.";
}
