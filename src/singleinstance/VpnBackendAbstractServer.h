#pragma once

#include <QObject>
#include <QString>

class AbstractFactoryProtocolMessageHandler;
class ServerAbstractSocket;

// The single-instance server: whoever serves the socket name is the running
// instance. It tells its own client that it is the first instance and refuses
// every other connection as a second start.
class VpnBackendAbstractServer : public QObject {
    Q_OBJECT

public:
    // ownClientIdentity: the identity the instance's own client names in its
    // hello; empty for a server that only removes a stale socket.
    VpnBackendAbstractServer(AbstractFactoryProtocolMessageHandler *handlerFactory,
        const QString &ownClientIdentity, QObject *parent = nullptr);

    // True only when a running instance answered on the socket name.
    virtual bool isServerRunning() = 0;
    virtual void removeServer() = 0;
    virtual bool start() = 0;
    virtual bool isListening() const = 0;
    virtual void sendToAll(const QString &line) = 0;
    virtual void closeConnection(ServerAbstractSocket *connection) = 0;
    virtual void closeAllConnections() = 0;
    // A connection has named itself in its hello.
    virtual void onClientHello(ServerAbstractSocket *connection, const QString &identity) = 0;

    QString serverName() const;

public slots:
    virtual void onNewConnectionReceived() = 0;
    virtual void onConnectionClosed(ServerAbstractSocket *connection) = 0;

protected:
    AbstractFactoryProtocolMessageHandler *const m_handlerFactory;
    const QString m_ownClientIdentity;

private:
    QString m_serverName;
};
