#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

// The server side, for the lab and for users who run their own: accepts TLS
// connections, checks each upgrade request, connects to the destination its
// token names and relays between the WebSocket and the destination.
class WsTunnelServer : public QTcpServer {
    Q_OBJECT

public:
    WsTunnelServer(
        const QSslCertificate &certificate, const QSslKey &key, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readRequest(QSslSocket *socket);
    void refuse(QSslSocket *socket, const QString &reason);

    QSslCertificate m_certificate;
    QSslKey m_key;
};
