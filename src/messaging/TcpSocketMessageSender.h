#pragma once

#include "messaging/AbstractSocketMessageSender.h"

#include <QTcpSocket>

// One accepted frontend of a TCP server.
class TcpSocketMessageSender : public AbstractSocketMessageSender {
    Q_OBJECT

public:
    // The backends and the factories must outlive the sender.
    TcpSocketMessageSender(QTcpSocket *socket, VpnBackend &backends,
        FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory);

protected:
    bool isConnected() const override;
    void closeConnection() override;

private:
    QTcpSocket *m_socket;
};
