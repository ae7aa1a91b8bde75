/*
 * Listens on a loopback TCP or UDP port and carries what arrives there through WebSocket tunnels
 * to a server. A forward is parsed from text, the listener is bound, and then a tunnel is opened
 * for each TCP connection or each UDP sender. Data that arrives before a tunnel is open waits, in
 * the local socket for TCP and in a per-sender list for UDP. Closing is tied both ways for TCP,
 * while UDP senders, which never disconnect, are dropped after a period of silence.
 */
#include "wstunnel/WsTunnelClient.h"

#include "wstunnel/WebSocketTunnel.h"
#include "wstunnel/WsTunnelLog.h"
#include "wstunnel/WsTunnelUpgrade.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

QString peerKey(const QHostAddress &address, quint16 port)
{
    return address.toString() + '|' + QString::number(port);
}

// IPv6 needs the brackets to set its own colons apart from the port: "[::1]:51820".
QString withPort(const QHostAddress &address, quint16 port)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
        : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

} // namespace

std::optional<WsTunnelClient::Forward> WsTunnelClient::parseForward(const QString &text)
{
    // The whole text: "$" alone would also match before a final line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((tcp|udp)://(?:(\[[^\]]+\]|[^:\[\]/?]+):)?(\d+):(\[[^\]]+\]|[^:\[\]/?]+):(\d+)(\?.*)?)")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    Forward forward;
    forward.protocol = match.captured(1) == QLatin1String("udp") ? WsTunnelToken::Protocol::Udp
                                                                 : WsTunnelToken::Protocol::Tcp;
    if (!match.captured(2).isEmpty()) {
        QString bind = match.captured(2);
        // QHostAddress does not parse brackets, so "[::1]" becomes "::1". The remote host keeps
        // its own.
        if (bind.startsWith('['))
            bind = bind.mid(1, bind.size() - 2);
        // Takes literal addresses only: a name such as "localhost" gives a null address, which the
        // loopback test below refuses.
        forward.bindAddress = QHostAddress(bind);
    }
    bool portOk = false;
    const uint localPort = match.captured(3).toUInt(&portOk);
    forward.host = match.captured(4);
    // A number too large for int converts to 0, which the range test below refuses.
    forward.port = match.captured(5).toInt();
    // The listener serves this machine's own programs only.
    if (!portOk || localPort > 65535 || forward.port < 1 || forward.port > 65535
        || !forward.bindAddress.isLoopback())
        return std::nullopt;
    forward.localPort = quint16(localPort);
    if (!match.captured(6).isEmpty()) {
        // A query makes sense for UDP only; on a TCP forward its mere presence refuses the text.
        if (forward.protocol != WsTunnelToken::Protocol::Udp)
            return std::nullopt;
        bool ok = false;
        const int seconds = QUrlQuery(match.captured(6).mid(1))
                                .queryItemValue(QStringLiteral("timeout_sec"))
                                .toInt(&ok);
        // With a query present, a missing, unreadable or negative value becomes 30. An explicit 0
        // is kept and means no idle check.
        forward.udpTimeoutSeconds = ok && seconds >= 0 ? seconds : 30;
    }
    return forward;
}

WsTunnelClient::WsTunnelClient(
    const Forward &forward, const QString &serverHost, int serverPort, QObject *parent)
    : QObject(parent), m_forward(forward), m_serverHost(serverHost), m_serverPort(serverPort)
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &WsTunnelClient::onTcpConnection);
    connect(&m_udp, &QUdpSocket::readyRead, this, &WsTunnelClient::onDatagrams);
    connect(&m_idleCheck, &QTimer::timeout, this, &WsTunnelClient::closeIdlePeers);
}

bool WsTunnelClient::listen()
{
    // The line tells the caller it may send, so it comes only once the
    // socket is bound: a datagram sent before would be lost, and a port that
    // another program holds would take the caller's traffic.
    const QString where = withPort(m_forward.bindAddress, m_forward.localPort);
    if (m_forward.protocol == WsTunnelToken::Protocol::Tcp) {
        if (!m_tcp.listen(m_forward.bindAddress, m_forward.localPort))
            return false;
        WsTunnelLog::info(QStringLiteral("wstunnel::tcp"),
            QStringLiteral("Starting TCP server listening cnx on ") + where);
        return true;
    }
    if (!m_udp.bind(m_forward.bindAddress, m_forward.localPort))
        return false;
    WsTunnelLog::info(QStringLiteral("wstunnel::udp"),
        QStringLiteral("Starting UDP server listening cnx on %1 with cnx timeout of %2s")
            .arg(where)
            .arg(m_forward.udpTimeoutSeconds));
    // The check runs once per time-out, so a silent peer lasts between one and two of them. At 30
    // s, a peer last heard 1 s after a check is 29 s old at the next one and goes at the one
    // after, 59 s old.
    if (m_forward.udpTimeoutSeconds > 0)
        m_idleCheck.start(m_forward.udpTimeoutSeconds * 1000);
    return true;
}

WebSocketTunnel *WsTunnelClient::openTunnel()
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = socket->sslConfiguration();
    // The servers use self-signed certificates; what the tunnel carries is
    // protected by its own encryption.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({ QByteArrayLiteral("http/1.1") });
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(configuration);
    // Kept because ownership moves into the tunnel on the next line, while the connection is
    // started further down.
    QSslSocket *raw = socket.get();
    auto *tunnel = new WebSocketTunnel(std::move(socket), this);
    const WsTunnelToken token(WsTunnelToken::newId(), m_forward.protocol, m_forward.host,
        m_forward.port, m_forward.udpTimeoutSeconds);
    // Called before the connection starts, so the tunnel is already waiting for the encrypted
    // signal when the handshake ends.
    tunnel->startClient(
        WsTunnelUpgrade::request(m_serverHost, token.encode(), WsTunnelUpgrade::newKey()));
    raw->connectToHostEncrypted(m_serverHost, quint16(m_serverPort));
    // Deferred deletion, because closed() is emitted from inside the tunnel's own methods, which
    // still have to return.
    connect(tunnel, &WebSocketTunnel::closed, tunnel, &QObject::deleteLater);
    return tunnel;
}

void WsTunnelClient::onTcpConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *local = m_tcp.nextPendingConnection()) {
        WebSocketTunnel *tunnel = openTunnel();
        // The local socket now lives as long as its tunnel and is deleted with it.
        local->setParent(tunnel);
        // Local bytes wait in the socket until the server accepted.
        connect(tunnel, &WebSocketTunnel::opened, local, [tunnel, local] {
            connect(local, &QTcpSocket::readyRead, tunnel,
                [tunnel, local] { tunnel->send(local->readAll()); });
            // Bytes that came before the opening have already raised their readyRead, so they are
            // fetched here; otherwise they would wait for the next local data.
            if (local->bytesAvailable() > 0)
                tunnel->send(local->readAll());
        });
        connect(tunnel, &WebSocketTunnel::received, local,
            [local](const QByteArray &payload) { local->write(payload); });
        connect(tunnel, &WebSocketTunnel::closed, local, [local] {
            local->flush();
            local->disconnectFromHost();
        });
        // Each side's end closes the other. The circle stops there, as close() returns at once on
        // a closed tunnel.
        connect(local, &QTcpSocket::disconnected, tunnel, &WebSocketTunnel::close);
    }
}

void WsTunnelClient::onDatagrams()
{
    while (m_udp.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp.receiveDatagram();
        const QHostAddress address = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        // Creates the entry on a sender's first datagram; later ones find its tunnel.
        UdpPeer &peer = m_peers[peerKey(address, port)];
        peer.lastHeard.start();
        if (peer.tunnel && peer.tunnel->isOpen()) {
            peer.tunnel->send(datagram.data());
            continue;
        }
        peer.pending << datagram.data();
        // The tunnel is still being set up: the datagram waits in pending, and no second tunnel is
        // opened for the same sender.
        if (peer.tunnel)
            continue;
        WebSocketTunnel *tunnel = openTunnel();
        peer.tunnel = tunnel;
        const QString key = peerKey(address, port);
        connect(tunnel, &WebSocketTunnel::opened, this, [this, key] {
            // Looked up again by key, since a reference taken when the tunnel was created need not
            // outlive later changes to the map.
            UdpPeer &opened = m_peers[key];
            for (const QByteArray &payload : qAsConst(opened.pending))
                opened.tunnel->send(payload);
            opened.pending.clear();
        });
        // Replies leave from the listening socket, so the local program sees them come from the
        // address it sent to.
        connect(tunnel, &WebSocketTunnel::received, this,
            [this, address, port](
                const QByteArray &payload) { m_udp.writeDatagram(payload, address, port); });
        connect(tunnel, &WebSocketTunnel::closed, this, [this, key, tunnel] {
            // Another tunnel may by now stand under the same key; the late close of an old one
            // must not remove it.
            if (m_peers.value(key).tunnel == tunnel)
                m_peers.remove(key);
        });
    }
}

void WsTunnelClient::closeIdlePeers()
{
    // Only datagrams from the peer keep its tunnel; replies do not.
    const qint64 limit = qint64(m_forward.udpTimeoutSeconds) * 1000;
    // Works on a copy of the keys, because entries are removed during the loop.
    const QList<QString> keys = m_peers.keys();
    for (const QString &key : keys) {
        const UdpPeer peer = m_peers.value(key);
        if (peer.lastHeard.elapsed() >= limit) {
            // Removed before the close, so the handler of closed() finds no entry of this tunnel,
            // and a new datagram from the sender starts afresh.
            m_peers.remove(key);
            if (peer.tunnel)
                peer.tunnel->close();
        }
    }
}
