/*
 * Creates the concrete handlers and stores each in its connection or client, which keeps it alive
 * even if the caller drops the returned pointer. Starting the protocol is left to the caller.
 */
#include "singleinstance/SimpleProtocolMessageHandlerFactory.h"

#include "singleinstance/ClientSimpleProtocolMessageHandler.h"
#include "singleinstance/ServerAbstractSocket.h"
#include "singleinstance/ServerSimpleProtocolMessageHandler.h"
#include "singleinstance/VpnBackendAbstractClient.h"

QSharedPointer<AbstractProtocolMessageHandler>
SimpleProtocolMessageHandlerFactory::createServerHandler(
    VpnBackendAbstractServer *server, ServerAbstractSocket *connection)
{
    const auto handler
        = QSharedPointer<ServerSimpleProtocolMessageHandler>::create(server, connection);
    // Needed before lines arrive, because a connection without a handler discards them.
    connection->setMessageHandler(handler);
    return handler;
}

QSharedPointer<AbstractProtocolMessageHandler>
SimpleProtocolMessageHandlerFactory::createClientHandler(VpnBackendAbstractClient *client)
{
    const auto handler = QSharedPointer<ClientSimpleProtocolMessageHandler>::create(client);
    // Has to happen before connectToServer(), which sends the hello through this handler.
    client->setMessageHandler(handler);
    return handler;
}
