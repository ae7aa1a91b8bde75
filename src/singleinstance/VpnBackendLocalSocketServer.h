#pragma once

#include "singleinstance/NegotiationTimeouts.h"
#include "singleinstance/VpnBackendAbstractServer.h"

#include <QList>

class QLocalServer;
class QLocalSocket;
class ServerLocalSocket;

class VpnBackendLocalSocketServer : public VpnBackendAbstractServer {
    Q_OBJECT

public:
    VpnBackendLocalSocketServer(AbstractFactoryProtocolMessageHandler *handlerFactory,
        const QString &ownClientIdentity = {}, const NegotiationTimeouts &timeouts = {},
        QObject *parent = nullptr);
    ~VpnBackendLocalSocketServer() override;

    // The probe: blocks for up to the given attempts without processing
    // events. A socket without a listener, or in an unexpected state, is removed.
    bool isServerRunning() override;
    void removeServer() override;
    bool start() override;
    bool isListening() const override;
    void sendToAll(const QString &line) override;
    void closeConnection(ServerAbstractSocket *connection) override;
    void closeAllConnections() override;
    void onClientHello(ServerAbstractSocket *connection, const QString &identity) override;

public slots:
    void onNewConnectionReceived() override;
    void onConnectionClosed(ServerAbstractSocket *connection) override;
    void onConnectionAccepted(QLocalSocket *socket);

private:
    bool answers(QLocalSocket &probe, int msecs) const;
    void refuse(ServerAbstractSocket *connection);

    QLocalServer *m_server;
    // The own client, once it has named itself.
    QList<ServerAbstractSocket *> m_connections;
    // Accepted while there is no own client yet, until they name themselves.
    QList<ServerAbstractSocket *> m_unnamed;
    NegotiationTimeouts m_timeouts;
};
