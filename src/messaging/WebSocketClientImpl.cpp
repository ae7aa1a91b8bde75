/*
 * Opens an authenticated WebSocket to a server and carries command frames out and received bytes
 * in. connectToServer() only queues open(), which checks the port, the address, the port's owners
 * and the token file in turn before it opens the socket; a failed check ends in errorReceived()
 * alone. Outgoing frames pass from m_sender through send(), where m_opening decides whether a
 * frame that cannot leave yet is kept or dropped. Incoming bytes go to m_receiver until m_closing
 * is set.
 */
#include "messaging/WebSocketClientImpl.h"

#include "messaging/JsonProtoReceiveBuffer.h"
#include "messaging/TcpListenerTable.h"
#include "messaging/WebSocketTokenFile.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>
#include <unistd.h>
#include <utility>

WebSocketClientImpl::WebSocketClientImpl(FrontendMessageFactory &frontendFactory,
    BackendMessageFactory &backendFactory, const QHostAddress &address, quint16 port, bool insecure,
    const QString &tokenDirectory, QObject *parent)
    : QObject(parent),
      m_address(address),
      m_port(port),
      m_insecure(insecure),
      m_tokenDirectory(tokenDirectory),
      m_socket(QString(), QWebSocketProtocol::Version13),
      m_receiver(m_dispatcher, maximumMessageBufferSize, frontendFactory),
      m_sender(backendFactory)
{
    // Both limits are needed, because one message may be spread over many frames that are small by
    // themselves.
    m_socket.setMaxAllowedIncomingFrameSize(maximumWebSocketMessageSize);
    m_socket.setMaxAllowedIncomingMessageSize(maximumWebSocketMessageSize);
    connect(
        &m_sender, &JsonProtoMessageSender::sendQByteArraySignal, this, &WebSocketClientImpl::send);
    // The waiting commands go first, so that a command given by a slot of connected() cannot
    // overtake them.
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        sendWaitingCommands();
        emit connected();
    });
    // Dropping comes before the signal: a slot that reconnects at once may queue new commands, and
    // those must stay.
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        dropWaitingCommands();
        emit disconnected();
    });
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        // The server may go on sending until it hears the close; none of it counts.
        if (!m_closing)
            m_receiver.receiveBytes(bytes);
    });
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        &WebSocketClientImpl::handleError);
    connect(&m_receiver, &VpnFrontendJsonProtoMessageReceiver::closeConnectionSignal, this,
        &WebSocketClientImpl::closeConnection);
}

WebSocketClientImpl::~WebSocketClientImpl()
{
    // The socket closes when it goes, after the parts its signals reach.
    m_socket.disconnect(this);
}

void WebSocketClientImpl::connectToServer()
{
    // A new call revokes an earlier close that open() has not seen yet. Connect, close, connect
    // within one turn of the loop queues a single open(), which finds m_closing false and goes
    // ahead.
    m_opening = true;
    m_closing = false;
    // The socket sends its handshake from the event loop, and the server
    // closes a connection that has not sent it within seconds: open once the
    // loop turns, not while the caller goes on to build its windows.
    if (!std::exchange(m_openQueued, true))
        QMetaObject::invokeMethod(this, &WebSocketClientImpl::open, Qt::QueuedConnection);
}

void WebSocketClientImpl::open()
{
    m_openQueued = false;
    // closeConnection() ran while this call was still queued. Nothing was opened, so the attempt
    // ends here without a signal.
    if (m_closing) {
        dropWaitingCommands();
        return;
    }
    const QString scheme = m_insecure ? QStringLiteral("ws") : QStringLiteral("wss");
    if (m_port == 0) {
        qWarning() << "WebSocket client: port 0 names no server";
        failWithoutOpening(QAbstractSocket::UnsupportedSocketOperationError);
        return;
    }
    // The token travels in the handshake; in clear it must not leave the machine.
    if (m_insecure && !m_address.isLoopback()) {
        qWarning() << "WebSocket client: refusing to connect to" << m_address
                   << "over ws://, which is for loopback addresses only";
        failWithoutOpening(QAbstractSocket::UnsupportedSocketOperationError);
        return;
    }
    // Once the backend has gone, any local user may take its port: the token
    // goes only to a listener of this user.
    const QList<uid_t> owners = TcpListenerTable().ownersFor(m_address, m_port);
    // One foreign owner is enough to refuse: with owners 1000 and 1001, a client running as 1000
    // stops here. An empty list matches nothing, and the attempt goes on.
    const uid_t user = ::geteuid();
    if (std::any_of(owners.begin(), owners.end(), [user](uid_t owner) { return owner != user; })) {
        qWarning() << "WebSocket client: port" << m_port
                   << "is held by another user, no token is sent to it";
        failWithoutOpening(QAbstractSocket::SocketAccessError);
        return;
    }
    QString error;
    const QByteArray token = WebSocketTokenFile::readHeaderValue(m_tokenDirectory, m_port, &error);
    if (token.isEmpty()) {
        qWarning().noquote() << "WebSocket client: no token to present, " + error;
        failWithoutOpening(QAbstractSocket::SocketAccessError);
        return;
    }
    QUrl url;
    url.setScheme(scheme);
    url.setHost(m_address.toString());
    url.setPort(m_port);
    qDebug() << "Try connecting to " << url.toString();
    QNetworkRequest request(url);
    request.setRawHeader(WebSocketTokenFile::headerName, token);
    m_socket.open(request);
}

void WebSocketClientImpl::closeConnection()
{
    // Set before the close, so that bytes still arriving are ignored and an open() still in the
    // queue gives up. It holds until the next connectToServer().
    m_closing = true;
    m_socket.close(QWebSocketProtocol::CloseCodeNormal);
}

void WebSocketClientImpl::send(const QByteArray &bytes)
{
    // The socket's own state comes first, so a frame leaves directly even while m_opening is still
    // set. The flush starts the write without waiting for the event loop.
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.sendBinaryMessage(bytes);
        m_socket.flush();
    } else if (m_opening) {
        m_waiting.append(bytes);
    } else {
        qDebug() << "WebSocket client: not connected, a command is dropped";
    }
}

void WebSocketClientImpl::sendWaitingCommands()
{
    m_opening = false;
    // The list is emptied before the first send, and m_opening is already false: a frame that
    // finds the connection gone again is dropped by send() and not put back into the list being
    // worked through.
    const QByteArrayList waiting = std::exchange(m_waiting, {});
    for (const QByteArray &bytes : waiting)
        send(bytes);
}

void WebSocketClientImpl::dropWaitingCommands()
{
    m_opening = false;
    if (!m_waiting.isEmpty())
        qDebug() << "WebSocket client: the connection failed," << m_waiting.size()
                 << "waiting commands are dropped";
    m_waiting.clear();
}

void WebSocketClientImpl::handleError(QAbstractSocket::SocketError error)
{
    qDebug() << "WebSocket error received, closing connection. Error: " << error
             << " - ErrorString: " << m_socket.errorString();
    dropWaitingCommands();
    emit errorReceived(error);
    closeConnection();
}

void WebSocketClientImpl::failWithoutOpening(QAbstractSocket::SocketError error)
{
    // m_opening is false by the time the signal goes out, so a slot may call connectToServer()
    // again and queue commands for the new attempt.
    dropWaitingCommands();
    emit errorReceived(error);
}
