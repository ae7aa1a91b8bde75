/*
 * Makes the message handler for either end of the single-instance connection and installs it there
 * before returning it. The server side installs it on the one connection it was given, not on the
 * server, so connections do not share a handler.
 */
#include "app/SimpleProtocolMessageHandlerFactory.h"

#include "app/ClientSimpleProtocolMessageHandler.h"
#include "app/ServerAbstractSocket.h"
#include "app/ServerSimpleProtocolMessageHandler.h"
#include "app/VpnBackendAbstractClient.h"

QSharedPointer<AbstractProtocolMessageHandler>
SimpleProtocolMessageHandlerFactory::createServerHandler(
    VpnBackendAbstractServer *server, ServerAbstractSocket *connection)
{
    const auto handler
        = QSharedPointer<ServerSimpleProtocolMessageHandler>::create(server, connection);
    connection->setMessageHandler(handler);
    return handler;
}

QSharedPointer<AbstractProtocolMessageHandler>
SimpleProtocolMessageHandlerFactory::createClientHandler(VpnBackendAbstractClient *client)
{
    const auto handler = QSharedPointer<ClientSimpleProtocolMessageHandler>::create(client);
    client->setMessageHandler(handler);
    return handler;
}
