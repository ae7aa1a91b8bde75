/*
 * Answers each remote query with an address from the pools, and counts the reconnects since the
 * last CONNECTED to decide when the pools are reset.
 */
#include "openvpn/IpPoolHandler.h"

#include "events/AbstractVpnCommand.h"
#include "protection/IpPoolList.h"
#include "serverlist/Remote.h"

// Any nonzero value turns the resets off.
IpPoolHandler::IpPoolHandler(IpPoolList &pools, int noReconnectReset)
    : m_pools(pools), m_noReconnectReset(noReconnectReset != 0)
{
}

void IpPoolHandler::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    command.enableRemoteQuery();
}

// The next start-up fills the list anew.
void IpPoolHandler::onOpenVpnFailedToStart()
{
    m_pools.clear();
}

void IpPoolHandler::onOpenVpnTerminated()
{
    m_pools.clear();
}

void IpPoolHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void IpPoolHandler::onRemote(Remote &remote)
{
    remote.setHost(m_pools.getIp().toString());
}

void IpPoolHandler::onConnected(OpenVpnState &)
{
    m_reconnectCount = 0;
}

// With the limit of 3, the first three reconnects in a row leave the pools alone and the fourth
// resets them.
void IpPoolHandler::onReconnecting(OpenVpnState &)
{
    if (m_noReconnectReset)
        return;
    // Not set back after a reset: each further failed reconnect draws again.
    if (++m_reconnectCount > reconnectsBeforeReset)
        m_pools.reset();
}
