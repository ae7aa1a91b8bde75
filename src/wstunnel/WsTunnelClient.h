#pragma once

#include "wstunnel/WsTunnelToken.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <optional>

class WebSocketTunnel;

// The client side: a listener on the loopback address whose every TCP
// connection, or every UDP peer, gets a WebSocket of its own to the server,
// which connects on to the destination named in the forward.
class WsTunnelClient : public QObject {
    Q_OBJECT

public:
    // "tcp://[BIND:]LPORT:HOST:PORT" or "udp://...[?timeout_sec=N]".
    struct Forward {
        WsTunnelToken::Protocol protocol = WsTunnelToken::Protocol::Tcp;
        QHostAddress bindAddress { QHostAddress::LocalHost };
        quint16 localPort = 0;
        QString host;
        int port = 0;
        int udpTimeoutSeconds = 30;
    };
    static std::optional<Forward> parseForward(const QString &text);

    // server: "wss://HOST[:PORT]".
    WsTunnelClient(const Forward &forward, const QString &serverHost, int serverPort,
        QObject *parent = nullptr);

    // Prints the readiness line, then binds; false when the bind failed.
    bool listen();

private:
    struct UdpPeer {
        QPointer<WebSocketTunnel> tunnel;
        QList<QByteArray> pending;
        QElapsedTimer lastHeard;
    };

    WebSocketTunnel *openTunnel();
    void onTcpConnection();
    void onDatagrams();
    void closeIdlePeers();

    Forward m_forward;
    QString m_serverHost;
    int m_serverPort;
    QTcpServer m_tcp;
    QUdpSocket m_udp;
    QHash<QString, UdpPeer> m_peers;
    QTimer m_idleCheck;
};
