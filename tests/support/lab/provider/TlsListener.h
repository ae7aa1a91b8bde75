#pragma once

#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <functional>

class QSslSocket;

// One address and port of a fake, with every certificate it can present.
// What it presents, the TLS versions it allows, how long it keeps an idle
// connection and whether it takes connections at all can change while it
// runs; each new connection gets the current choice.
class TlsListener : public QTcpServer {
public:
    struct Identity {
        QList<QSslCertificate> chain; // leaf first
        QSslKey key;
    };

    // accepted gets each connection and how long it may stay idle between
    // requests, in milliseconds (0: as long as the client keeps it).
    TlsListener(const QHostAddress &address, quint16 port, QMap<QString, Identity> identities,
        std::function<void(QSslSocket *, int keepAliveMs)> accepted);

    QString name() const; // "address:port"
    bool open();
    // "certificate" (a kind it holds), "tls12Only", "refuse", "plain" (plain
    // HTTP, no TLS), "keepAliveMs"; false, with the reason, for anything else.
    bool apply(const QJsonObject &fault, QString *error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    enum class Offer { Incomplete, Tls12, Other };

    // TLS 1.2 only: a client that does not offer it gets the protocol-version
    // alert a TLS server sends, which Qt's server side would not flush.
    void screen(qintptr descriptor);
    static Offer offer(const QByteArray &clientHello);
    void startTls(qintptr descriptor);

    QHostAddress m_address;
    quint16 m_port;
    QMap<QString, Identity> m_identities;
    std::function<void(QSslSocket *, int)> m_accepted;
    QString m_certificate = QStringLiteral("lab");
    bool m_tls12Only = false;
    bool m_plain = false;
    int m_keepAliveMs = 0;
};
