#pragma once

#include "singleinstance/AbstractProtocolMessageHandler.h"

class ServerAbstractSocket;
class VpnBackendAbstractServer;

// The server's side of one accepted connection.
class ServerSimpleProtocolMessageHandler : public AbstractProtocolMessageHandler {
public:
    ServerSimpleProtocolMessageHandler(
        VpnBackendAbstractServer *server, ServerAbstractSocket *connection);

    // Greets the connection; whether it is the instance's own client is known
    // once it has named itself.
    void beginProtocol() override;
    // Refuses the connection as a second instance and asks the own client's
    // GUI to come forward.
    void endProtocol() override;
    void handleMessage(const QString &line) override;

private:
    VpnBackendAbstractServer *m_server;
    ServerAbstractSocket *m_connection;
};
