/*
 * Makes OpenVPN ask for its remote and answers with the pool list's address; only the host is
 * replaced, so port and protocol stay.
 */
#include "openvpn/PinnedIPHandler.h"

#include "events/AbstractVpnCommand.h"
#include "protection/IpPoolList.h"
#include "serverlist/Remote.h"

PinnedIPHandler::PinnedIPHandler(const QString &serverSiteId, IpPoolList &pools)
    : m_serverSiteId(serverSiteId), m_pools(pools)
{
}

void PinnedIPHandler::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    command.enableRemoteQuery();
}

void PinnedIPHandler::onRemote(Remote &remote)
{
    remote.setHost(m_pools.getIp().toString());
}
