#pragma once

#include "messaging/AbstractSocketClient.h"

#include <QLocalSocket>

// A GUI end that speaks the byte form to a backend over a local socket.
class LocalSocketClientImpl : public AbstractSocketClient {
    Q_OBJECT

public:
    // The factories must outlive the client.
    LocalSocketClientImpl(FrontendMessageFactory &frontendFactory,
        BackendMessageFactory &backendFactory, const QString &serverName,
        QObject *parent = nullptr);
    ~LocalSocketClientImpl() override;

    void connectToServer() override;

protected:
    void closeConnection() override;

private:
    QString m_serverName;
    QLocalSocket m_socket;
};
