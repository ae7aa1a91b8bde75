/*
 * Lets the code that accepts or opens a connection obtain a line handler without knowing its
 * concrete type.
 */
#pragma once

#include <QSharedPointer>

class AbstractProtocolMessageHandler;
class ServerAbstractSocket;
class VpnBackendAbstractClient;
class VpnBackendAbstractServer;

// Makes the protocol handler of a connection and installs it there.
class AbstractFactoryProtocolMessageHandler {
public:
    virtual QSharedPointer<AbstractProtocolMessageHandler> createServerHandler(
        VpnBackendAbstractServer *server, ServerAbstractSocket *connection)
        = 0;
    virtual QSharedPointer<AbstractProtocolMessageHandler> createClientHandler(
        VpnBackendAbstractClient *client)
        = 0;

protected:
    // Protected and not virtual, so an implementation cannot be deleted through this interface.
    ~AbstractFactoryProtocolMessageHandler() = default;
};
