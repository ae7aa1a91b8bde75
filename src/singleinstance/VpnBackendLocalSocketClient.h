/*
 * Declares the client that runs over a local socket; its private slots react to the socket's
 * signals once connectToServer() has succeeded.
 */
#pragma once

#include "singleinstance/NegotiationTimeouts.h"
#include "singleinstance/ProtocolLineBuffer.h"
#include "singleinstance/VpnBackendAbstractClient.h"

#include <QLocalSocket>
#include <QPointer>

class VpnBackendLocalSocketClient : public VpnBackendAbstractClient {
    Q_OBJECT

public:
    explicit VpnBackendLocalSocketClient(const QString &identity,
        const NegotiationTimeouts &timeouts = {}, QObject *parent = nullptr);
    ~VpnBackendLocalSocketClient() override;

    // Blocks for up to the given attempts without processing events.
    bool connectToServer() override;
    void sendMessage(const QString &line) override;
    void disconnectFromServer() override;

private slots:
    void readDataFromLocalSocket();
    void manageError(QLocalSocket::LocalSocketError error);
    void onSocketDisconnected();

private:
    // Null until a connection attempt succeeds, so the methods check it before use.
    QPointer<QLocalSocket> m_socket;
    // Keeps a partial line between reads: ">FIRST_" followed later by "INSTANCE\n" is handled as
    // one message.
    ProtocolLineBuffer m_readBuffer;
    NegotiationTimeouts m_timeouts;
};
