#pragma once

#include "singleinstance/NegotiationTimeouts.h"
#include "singleinstance/SimpleProtocolMessageHandlerFactory.h"
#include "singleinstance/VpnBackendLocalSocketClient.h"
#include "singleinstance/VpnBackendLocalSocketServer.h"

#include <QObject>
#include <QSharedPointer>

class ClientSimpleProtocolMessageHandler;

// Keeps the default run mode from running twice. The server half finds out
// whether another instance answers on the socket name and otherwise serves
// it; the client half connects this process's own client to its own server,
// whose open connection then marks the running instance.
class ClientServerNegotiator : public QObject {
    Q_OBJECT

public:
    explicit ClientServerNegotiator(
        const NegotiationTimeouts &timeouts = {}, QObject *parent = nullptr);
    ~ClientServerNegotiator() override;

    // False when another instance answered. Throws RunnableException when no
    // instance answered and this process cannot serve the name either.
    bool serverNegotiation();
    // True when this process is the first instance and may show its GUI.
    bool clientNegotiation();

signals:
    // The own client's connection was lost after a successful negotiation.
    void exitApplication();

private slots:
    void emitExitApplication();

private:
    const QString m_identity;
    const NegotiationTimeouts m_timeouts;
    SimpleProtocolMessageHandlerFactory m_handlerFactory;
    VpnBackendLocalSocketClient m_client;
    VpnBackendLocalSocketServer m_server;
    QSharedPointer<ClientSimpleProtocolMessageHandler> m_clientHandler;
};
