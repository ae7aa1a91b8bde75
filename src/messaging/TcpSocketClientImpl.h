#pragma once

#include "messaging/AbstractSocketClient.h"

#include <QHostAddress>
#include <QTcpSocket>

// A GUI end that speaks the byte form to a backend over TCP.
class TcpSocketClientImpl : public AbstractSocketClient {
    Q_OBJECT

public:
    // The factories must outlive the client.
    TcpSocketClientImpl(FrontendMessageFactory &frontendFactory,
        BackendMessageFactory &backendFactory, const QHostAddress &address, quint16 port,
        QObject *parent = nullptr);
    ~TcpSocketClientImpl() override;

    void connectToServer() override;

protected:
    void closeConnection() override;

private:
    QHostAddress m_address;
    quint16 m_port;
    QTcpSocket m_socket;
};
