/*
 * Names the pool's address on the command line and again when the tunnel asks for its remote, a
 * query that has to be enabled first.
 */
#include "openvpn/DedicatedIpHandler.h"

#include "events/AbstractVpnCommand.h"
#include "protection/IpPoolList.h"
#include "serverlist/Remote.h"

DedicatedIpHandler::DedicatedIpHandler(IpPoolList &pools) : m_pools(pools) { }

void DedicatedIpHandler::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    command.setRemote(m_pools.getIp());
    command.enableRemoteQuery();
}

void DedicatedIpHandler::onRemote(Remote &remote)
{
    remote.setHost(m_pools.getIp().toString());
}
