#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <memory>

class QSslSocket;

// One tunnel's WebSocket over TLS: the client sends the upgrade and waits
// for its acceptance, the server answers an upgrade it checked; then payloads
// travel as binary frames both ways until either side closes.
class WebSocketTunnel : public QObject {
    Q_OBJECT

public:
    static constexpr int pingInterval = 30000;

    WebSocketTunnel(std::unique_ptr<QSslSocket> socket, QObject *parent);
    ~WebSocketTunnel() override;

    // Client: sends the request once the TLS session is up.
    void startClient(const QByteArray &request);
    // Server: answers an accepted upgrade; rest holds bytes read past it.
    void startServer(const QByteArray &response, const QByteArray &rest);

    bool isOpen() const { return m_state == State::Open; }
    // Frames are sent once the tunnel is open and dropped once it closed.
    void send(const QByteArray &payload);
    // Close 1000, then the connection goes.
    void close();

signals:
    void opened();
    void received(const QByteArray &payload);
    // Once, whoever ended it.
    void closed();

private:
    enum class State { Connecting, AwaitingResponse, Open, Closed };

    void onReadyRead();
    void readFrames();
    void finish();

    std::unique_ptr<QSslSocket> m_socket;
    State m_state = State::Connecting;
    bool m_client = false;
    QByteArray m_buffer;
    QTimer m_ping;
};
