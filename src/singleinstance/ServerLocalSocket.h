/*
 * Adapts a connected QLocalSocket to the server's connection interface.
 */
#pragma once

#include "singleinstance/ProtocolLineBuffer.h"
#include "singleinstance/ServerAbstractSocket.h"

#include <QLocalSocket>
#include <QPointer>

class ServerLocalSocket : public ServerAbstractSocket {
    Q_OBJECT

public:
    /* Takes over the socket: the destructor closes and deletes it, though it is not made a child. */
    explicit ServerLocalSocket(QLocalSocket *socket, QObject *parent = nullptr);
    ~ServerLocalSocket() override;

    void sendMessage(const QString &line) override;
    bool waitForReadyRead(int msecs) override;
    void disconnectFromClient() override;
    bool isConnected() const;

public slots:
    void manageError() override;
    void onReadyReadReceived();

private:
    /* Becomes null if the socket is destroyed elsewhere first. */
    QPointer<QLocalSocket> m_socket;
    ProtocolLineBuffer m_readBuffer;
};
