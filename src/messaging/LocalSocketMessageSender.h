#pragma once

#include "messaging/AbstractSocketMessageSender.h"

#include <QLocalSocket>

// One accepted frontend of a local-socket server.
class LocalSocketMessageSender : public AbstractSocketMessageSender {
    Q_OBJECT

public:
    // The backends and the factories must outlive the sender.
    LocalSocketMessageSender(QLocalSocket *socket, VpnBackend &backends,
        FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory);

protected:
    bool isConnected() const override;
    void closeConnection() override;

private:
    QLocalSocket *m_socket;
};
