/*
 * Runs the refresh scheduler from CONNECTED until the tunnel reconnects, exits, fails to start or
 * ends.
 */
#include "openvpn/LocalDnsJsonRefreshHandler.h"

#include "serverlist/ServerCatalogue.h"

LocalDnsJsonRefreshHandler::LocalDnsJsonRefreshHandler(unsigned firstPassDelayMs, int intervalMs)
    : m_scheduler({}, intervalMs), m_firstPassDelay(firstPassDelayMs)
{
    // Set only here: a later change of the catalogue does not reach this scheduler.
    m_scheduler.setHostnames(allServerHostNames());
}

void LocalDnsJsonRefreshHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void LocalDnsJsonRefreshHandler::onConnected(OpenVpnState &)
{
    // The delay counts anew after a reconnect, by default 180000 ms, or three minutes.
    m_scheduler.start(m_firstPassDelay);
}

void LocalDnsJsonRefreshHandler::onReconnecting(OpenVpnState &)
{
    m_scheduler.stop();
}

void LocalDnsJsonRefreshHandler::onExiting(OpenVpnState &)
{
    m_scheduler.stop();
}

void LocalDnsJsonRefreshHandler::onOpenVpnFailedToStart()
{
    m_scheduler.stop();
}

void LocalDnsJsonRefreshHandler::onOpenVpnTerminated()
{
    m_scheduler.stop();
}
