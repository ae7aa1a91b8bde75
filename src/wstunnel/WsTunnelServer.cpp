/*
 * Accepts TCP connections, runs the TLS handshake on each and gathers bytes until a request head
 * is complete. A head that passes the check leads to a TCP or UDP socket for the token's
 * destination; the client socket then passes to a WebSocketTunnel and payloads are relayed both
 * ways. A failed check or TCP connect is logged and answered with a 400 response instead. Signals
 * drive the stages, so the handlers of one stage have to be disconnected before the next one takes
 * over the socket.
 */
#include "wstunnel/WsTunnelServer.h"

#include "wstunnel/WebSocketTunnel.h"
#include "wstunnel/WsTunnelLog.h"
#include "wstunnel/WsTunnelUpgrade.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace {

// In milliseconds, so ten seconds; it covers TCP destinations only.
const int connectTimeout = 10000;
const char target[] = "wstunnel::server";

// The token's host as a connectable name: IPv6 comes in brackets.
QString connectableHost(const QString &host)
{
    // "[::1]" becomes "::1"; a name or an IPv4 address is returned unchanged.
    return host.startsWith('[') && host.endsWith(']') ? host.mid(1, host.size() - 2) : host;
}

// Relays between an open tunnel and the destination socket.
void relay(WebSocketTunnel *tunnel, QAbstractSocket *destination)
{
    // The destination was a child of the client socket; as a child of the tunnel it is deleted
    // together with it.
    destination->setParent(tunnel);
    QObject::connect(tunnel, &WebSocketTunnel::received, destination,
        [destination](const QByteArray &payload) { destination->write(payload); });
    QObject::connect(destination, &QAbstractSocket::readyRead, tunnel, [tunnel, destination] {
        if (auto *udp = qobject_cast<QUdpSocket *>(destination)) {
            // Each datagram goes out in a send of its own to keep its boundaries. The queue must
            // be drained here, because Qt does not emit readyRead again for datagrams left unread.
            while (udp->hasPendingDatagrams()) {
                QByteArray datagram(int(udp->pendingDatagramSize()), '\0');
                udp->readDatagram(datagram.data(), datagram.size());
                tunnel->send(datagram);
            }
            return;
        }
        tunnel->send(destination->readAll());
    });
    QObject::connect(destination, &QAbstractSocket::disconnected, tunnel, &WebSocketTunnel::close);
    QObject::connect(tunnel, &WebSocketTunnel::closed, destination, [destination] {
        destination->flush();
        destination->disconnectFromHost();
    });
    // Deletion waits for the event loop, since the tunnel is still emitting its own signal at this
    // point.
    QObject::connect(tunnel, &WebSocketTunnel::closed, tunnel, &QObject::deleteLater);
}

} // namespace

WsTunnelServer::WsTunnelServer(
    const QSslCertificate &certificate, const QSslKey &key, QObject *parent)
    : QTcpServer(parent), m_certificate(certificate), m_key(key)
{
}

void WsTunnelServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // sslConfiguration() returns a copy, so the changes count only once it is set again, which has
    // to come before the handshake starts.
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(m_key);
    configuration.setAllowedNextProtocols({ QByteArrayLiteral("http/1.1") });
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(configuration);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), socket,
        [socket] { socket->abort(); });
    socket->startServerEncryption();
}

void WsTunnelServer::readRequest(QSslSocket *socket)
{
    // Peeking leaves the bytes in the socket, so a head that arrives in pieces is searched from
    // its start each time. The extra byte tells a full buffer from an overlong one: 16384 bytes
    // without a blank line still wait, 16385 are refused.
    const QByteArray buffer = socket->peek(WsTunnelUpgrade::maximumHeadSize + 1);
    const int end = WsTunnelUpgrade::headEnd(buffer);
    if (end < 0) {
        if (buffer.size() > WsTunnelUpgrade::maximumHeadSize)
            refuse(socket, QStringLiteral("request head too long"));
        return;
    }
    // Later data must not be parsed as another request. Bytes behind the head stay in the socket
    // until accept hands them to the tunnel.
    socket->disconnect(this);
    const QByteArray head = socket->read(end);
    const WsTunnelUpgrade::Checked checked = WsTunnelUpgrade::check(head);
    if (!checked.token) {
        refuse(socket, checked.reason);
        return;
    }
    const WsTunnelToken token = *checked.token;
    const QString host = connectableHost(token.host());
    const QByteArray response = WsTunnelUpgrade::switchingProtocols(checked.key);
    auto accept = [socket, response](QAbstractSocket *destination) {
        // Among others this cuts the link from disconnected to deleteLater: the tunnel's
        // unique_ptr owns the socket from here, and a second deletion would follow otherwise.
        socket->disconnect();
        // An error of the destination must no longer reach refuse, which would write an HTTP
        // response into an open WebSocket.
        destination->disconnect(socket);
        auto *tunnel = new WebSocketTunnel(std::unique_ptr<QSslSocket>(socket), nullptr);
        socket->setParent(nullptr);
        relay(tunnel, destination);
        // Comes after relay, so that a payload contained in the bytes already received finds its
        // receiver connected.
        tunnel->startServer(response, socket->readAll());
    };
    // UDP has no handshake to wait for, so the upgrade is accepted at once, with no sign yet that
    // the destination answers.
    if (token.protocol() == WsTunnelToken::Protocol::Udp) {
        auto *udp = new QUdpSocket(socket);
        udp->connectToHost(host, quint16(token.port()));
        WsTunnelLog::info(QString::fromLatin1(target),
            QStringLiteral("connected to udp %1:%2").arg(token.host()).arg(token.port()));
        accept(udp);
        return;
    }
    // As a child of the client socket, the pending connection goes away with its timer when the
    // client leaves early.
    auto *tcp = new QTcpSocket(socket);
    auto *timer = new QTimer(tcp);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket,
        [this, socket] { refuse(socket, QStringLiteral("destination did not answer")); });
    connect(tcp, &QTcpSocket::connected, socket, [tcp, timer, accept, token] {
        timer->stop();
        tcp->disconnect(timer);
        WsTunnelLog::info(QString::fromLatin1(target),
            QStringLiteral("connected to tcp %1:%2").arg(token.host()).arg(token.port()));
        accept(tcp);
    });
    connect(tcp, &QAbstractSocket::errorOccurred, socket,
        [this, socket, tcp] { refuse(socket, tcp->errorString()); });
    timer->start(connectTimeout);
    tcp->connectToHost(host, quint16(token.port()));
}

void WsTunnelServer::refuse(QSslSocket *socket, const QString &reason)
{
    WsTunnelLog::error(
        QString::fromLatin1(target), QStringLiteral("Rejecting connection: ") + reason);
    // Cuts the signals that lead from the client socket to the server and from its children to the
    // socket, so a destination that connects late cannot start a tunnel on a refused request.
    socket->disconnect(this);
    for (QObject *child : socket->children())
        child->disconnect(socket);
    socket->write(WsTunnelUpgrade::badRequest(reason));
    socket->flush();
    // Closes once the response is written out; the disconnected signal then deletes the socket
    // through the connection left in place.
    socket->disconnectFromHost();
}
