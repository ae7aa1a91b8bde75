/*
 * Ties one accepted socket to the message layer on the server side: encoded events go out as
 * binary messages, received ones go to m_receiver, which acts on the backends. Errors and receiver
 * complaints both close the socket, and its disconnected() then becomes clientDisconnected().
 */
#include "messaging/WebSocketMessageSender.h"

#include "messaging/JsonProtoReceiveBuffer.h"

#include <QDebug>
#include <QWebSocket>

WebSocketMessageSender::WebSocketMessageSender(QWebSocket *socket, VpnBackend &backends,
    FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory)
    : VpnFrontendJsonProtoMessageSender(frontendFactory),
      m_socket(socket),
      m_receiver(backends, maximumMessageBufferSize, backendFactory)
{
    // The socket is the context object, so the connection ends with it and the captured pointer
    // cannot outlive it.
    connect(this, &JsonProtoMessageSender::sendQByteArraySignal, socket,
        [socket](const QByteArray &bytes) {
            socket->sendBinaryMessage(bytes);
            socket->flush();
        });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
        [this](const QByteArray &bytes) { m_receiver.receiveBytes(bytes); });
    connect(socket, &QWebSocket::disconnected, this, [this] { emit clientDisconnected(this); });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        &WebSocketMessageSender::handleError);
    // The peer may go on sending until it hears the close; none of it counts.
    connect(&m_receiver, &VpnBackendJsonProtoMessageReceiver::closeConnectionSignal, this,
        [this, socket] {
            // Only the incoming bytes are cut off; disconnected() stays connected, so
            // clientDisconnected() still follows the close.
            disconnect(socket, &QWebSocket::binaryMessageReceived, this, nullptr);
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        });
}

WebSocketMessageSender::~WebSocketMessageSender()
{
    // The pointer is null when the socket was deleted first. Otherwise its signals are cut before
    // the members go, and deletion waits for the event loop in case the socket is still emitting.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
}

void WebSocketMessageSender::handleError(QAbstractSocket::SocketError error)
{
    qDebug() << "WebSocket error received, closing connection. Error: " << error
             << " - ErrorString: " << m_socket->errorString();
    emit errorReceived(error);
    m_socket->close(QWebSocketProtocol::CloseCodeNormal);
}
