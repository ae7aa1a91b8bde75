/*
 * Runs one WebSocket connection over a TLS socket it owns. A client sends its upgrade request
 * after the handshake and collects bytes until the response head is complete; a server starts
 * open. From then on received bytes gather in a buffer, from which complete frames are taken and
 * their payloads emitted. The state decides what incoming bytes mean, and all endings meet in one
 * method that reports the close once.
 */
#include "wstunnel/WebSocketTunnel.h"

#include "wstunnel/WebSocketFrame.h"
#include "wstunnel/WsTunnelLog.h"
#include "wstunnel/WsTunnelUpgrade.h"

#include <QSslSocket>
#include <QTextCodec>

namespace {

bool isValidUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // With a converter state, a character cut off at the end is counted as remaining and not as
    // invalid, so both counts must be zero.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

} // namespace

WebSocketTunnel::WebSocketTunnel(std::unique_ptr<QSslSocket> socket, QObject *parent)
    : QObject(parent), m_socket(std::move(socket))
{
    connect(m_socket.get(), &QSslSocket::readyRead, this, &WebSocketTunnel::onReadyRead);
    connect(m_socket.get(), &QSslSocket::disconnected, this, &WebSocketTunnel::finish);
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, [this] {
        // The peer hanging up is an ordinary end and not worth an error line.
        if (m_state != State::Closed && m_socket->error() != QAbstractSocket::RemoteHostClosedError)
            WsTunnelLog::error(QStringLiteral("wstunnel::tunnel"), m_socket->errorString());
        finish();
    });
    m_ping.setInterval(pingInterval);
    connect(&m_ping, &QTimer::timeout, this,
        [this] { m_socket->write(WebSocketFrame(WebSocketFrame::Ping, {}).encode()); });
}

WebSocketTunnel::~WebSocketTunnel()
{
    // Members are destroyed in reverse order, the ping timer before the socket. A signal from the
    // dying socket would otherwise run finish() on a timer that is gone.
    m_socket->disconnect(this);
}

void WebSocketTunnel::startClient(const QByteArray &request)
{
    m_client = true;
    auto sendRequest = [this, request] {
        m_state = State::AwaitingResponse;
        m_socket->write(request);
    };
    // The encrypted signal does not come again for a session that is already up, so the request is
    // then sent at once.
    if (m_socket->isEncrypted())
        sendRequest();
    else
        connect(m_socket.get(), &QSslSocket::encrypted, this, sendRequest);
}

void WebSocketTunnel::startServer(const QByteArray &response, const QByteArray &rest)
{
    m_socket->write(response);
    m_state = State::Open;
    m_buffer = rest;
    emit opened();
    // The bytes in rest were already read from the socket and raise no readyRead of their own, so
    // frames among them must be taken now.
    readFrames();
}

void WebSocketTunnel::send(const QByteArray &payload)
{
    // Payloads are dropped before the opening too; callers keep early data until opened() arrives.
    if (m_state != State::Open)
        return;
    // Unmasked, as stock servers expect from a client; ours accept both.
    m_socket->write(WebSocketFrame(WebSocketFrame::Binary, payload).encode());
}

void WebSocketTunnel::close()
{
    if (m_state == State::Closed)
        return;
    if (m_state == State::Open)
        m_socket->write(WebSocketFrame::normalClosure());
    // Pushes the close frame towards the network before the disconnect starts.
    m_socket->flush();
    m_socket->disconnectFromHost();
    finish();
}

void WebSocketTunnel::onReadyRead()
{
    m_buffer += m_socket->readAll();
    if (m_state == State::AwaitingResponse) {
        const int end = WsTunnelUpgrade::headEnd(m_buffer);
        // The head may arrive in pieces; one that outgrows the limit without ending closes the
        // tunnel.
        if (end < 0) {
            if (m_buffer.size() > WsTunnelUpgrade::maximumHeadSize)
                close();
            return;
        }
        const QByteArray head = m_buffer.left(end);
        // What follows the head stays in the buffer as the start of the first frames.
        m_buffer.remove(0, end);
        if (!WsTunnelUpgrade::isAccepted(head)) {
            WsTunnelLog::error(QStringLiteral("wstunnel::tunnel"),
                QStringLiteral("upgrade refused: ")
                    + QString::fromUtf8(head.left(head.indexOf('\r'))));
            close();
            return;
        }
        m_state = State::Open;
        m_ping.start();
        emit opened();
    }
    // Tested again because a receiver of opened() may have closed the tunnel.
    if (m_state == State::Open)
        readFrames();
}

void WebSocketTunnel::readFrames()
{
    // The state is checked on each pass, since a receiver of a payload may close the tunnel while
    // frames are still buffered.
    while (m_state == State::Open) {
        std::optional<WebSocketFrame> frame;
        const WebSocketFrame::Parse result = WebSocketFrame::take(m_buffer, frame);
        if (result == WebSocketFrame::Parse::NeedMore)
            return;
        if (result == WebSocketFrame::Parse::Invalid) {
            close();
            return;
        }
        if (frame->opcode() == WebSocketFrame::Close) {
            close();
            return;
        }
        if (frame->opcode() == WebSocketFrame::Text && !isValidUtf8(frame->payload())) {
            close();
            return;
        }
        if (frame->carriesData())
            emit received(frame->payload());
        // Pings and pongs are never answered.
    }
}

void WebSocketTunnel::finish()
{
    if (m_state == State::Closed)
        return;
    // Set before the signal, so that a close() from one of its receivers returns at once and
    // closed() is not repeated.
    m_state = State::Closed;
    m_ping.stop();
    emit closed();
}
