/*
 * Stores what a server needs whatever its transport, and derives the socket name by the same
 * function as the client, so both meet.
 */
#include "singleinstance/VpnBackendAbstractServer.h"

#include "singleinstance/SingleInstanceServerName.h"

VpnBackendAbstractServer::VpnBackendAbstractServer(
    AbstractFactoryProtocolMessageHandler *handlerFactory, const QString &ownClientIdentity,
    QObject *parent)
    : QObject(parent),
      m_handlerFactory(handlerFactory),
      m_ownClientIdentity(ownClientIdentity),
      m_serverName(singleInstanceServerName())
{
}

QString VpnBackendAbstractServer::serverName() const
{
    return m_serverName;
}
