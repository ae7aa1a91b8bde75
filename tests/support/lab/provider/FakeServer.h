#pragma once

#include "FakeServices.h"
#include "TlsListener.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <vector>

class QSslSocket;
class QTimer;

// The fake's TLS front: listeners, HTTP framing, the content signature, the
// fault switches and the record of every request.
//
// Control on standard input, one JSON object a line, each answered on
// standard output by {"ack": id} or {"ack": id, "error": "..."}:
//   {"id": 1, "endpoint": "/queryuser.php", "fault": {...}}  replaces that
//       endpoint's switches ({} clears them). An endpoint is a path, "*" for
//       every path without switches of its own, or a listener "address:port".
//   {"id": 2, "clear": true}  clears every switch.
// Each request is written to standard output as {"request": {...}} once it
// has been read whole, before it is answered; a client that closes while a
// large body is still being written as {"closed": {"path", "sent", "size"}}.
class FakeServer : public QObject {
public:
    explicit FakeServer(const QJsonObject &config);

    bool start(QString *error);

private:
    struct Connection {
        QByteArray buffer;
        bool busy = false;
        // Closes the connection once it has been idle as long as its
        // listener keeps one; null when the client decides.
        QTimer *idle = nullptr;
    };

    void accept(QSslSocket *socket, int keepAliveMs);
    void readRequests(QSslSocket *socket);
    void answer(QSslSocket *socket, const HttpRequest &request);
    void send(
        QSslSocket *socket, const QString &path, const HttpReply &reply, bool close, int dripMs);
    void stream(QSslSocket *socket, const QString &path, const QByteArray &body, bool close);
    void finish(QSslSocket *socket, bool close);
    HttpReply withFaults(HttpReply reply, const QJsonObject &fault) const;
    // The switches that apply to this request of path.
    QJsonObject takeFault(const QString &path);
    void record(QSslSocket *socket, const HttpRequest &request) const;
    void readControl();
    QJsonObject control(const QJsonObject &command);

    QJsonObject m_config;
    FakeServices m_services;
    QByteArray m_secretKey;
    QHash<QSslSocket *, Connection> m_connections;
    // After the connections: the listeners own the sockets, whose end
    // removes them from m_connections.
    std::vector<std::unique_ptr<TlsListener>> m_listeners;
    QHash<QString, QJsonObject> m_pathFaults;
    QSocketNotifier m_input;
    QByteArray m_controlBuffer;
};
