#pragma once

#include "singleinstance/AbstractFactoryProtocolMessageHandler.h"

// Makes the handlers of the line protocol over local sockets.
class SimpleProtocolMessageHandlerFactory : public AbstractFactoryProtocolMessageHandler {
public:
    QSharedPointer<AbstractProtocolMessageHandler> createServerHandler(
        VpnBackendAbstractServer *server, ServerAbstractSocket *connection) override;
    QSharedPointer<AbstractProtocolMessageHandler> createClientHandler(
        VpnBackendAbstractClient *client) override;
};
