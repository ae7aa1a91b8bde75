/*
 * Speaks the server's half of the protocol on one connection. It makes no decision itself: a
 * client's hello is passed to the server with the identity it names.
 */
#include "singleinstance/ServerSimpleProtocolMessageHandler.h"

#include "singleinstance/ServerAbstractSocket.h"
#include "singleinstance/VpnBackendAbstractServer.h"

#include <QDebug>

namespace {
const QLatin1String clientHello(">HELLO FROM CLIENT");
}

ServerSimpleProtocolMessageHandler::ServerSimpleProtocolMessageHandler(
    VpnBackendAbstractServer *server, ServerAbstractSocket *connection)
    : m_server(server), m_connection(connection)
{
}

void ServerSimpleProtocolMessageHandler::beginProtocol()
{
    m_connection->sendMessage(QStringLiteral(">HELLO FROM SERVER"));
}

void ServerSimpleProtocolMessageHandler::endProtocol()
{
    // The refusal has to precede the disconnect, since lines sent on a closed connection are
    // dropped.
    m_connection->sendMessage(QStringLiteral(">SHUTDOWN_MULTIPLE_INSTANCES"));
    m_connection->sendMessage(QStringLiteral(">BYE"));
    m_server->sendToAll(QStringLiteral(">GET_VISIBILITY"));
    m_connection->disconnectFromClient();
}

void ServerSimpleProtocolMessageHandler::handleMessage(const QString &line)
{
    qDebug().noquote() << QStringLiteral("Message received from connected client: ") + line;
    // ">HELLO FROM CLIENT 3fa0" yields "3fa0": the prefix has no trailing space, so trimming
    // removes the separator. A hello without an identity is passed on too, with an empty one.
    if (line.startsWith(clientHello))
        m_server->onClientHello(m_connection, line.mid(clientHello.size()).trimmed());
}
