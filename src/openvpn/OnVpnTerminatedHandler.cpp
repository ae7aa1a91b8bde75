/*
 * Reports a failed start and a later end of OpenVPN to the state tracker alike, through the same
 * call.
 */
#include "openvpn/OnVpnTerminatedHandler.h"

#include "events/VpnStateTracker.h"

OnVpnTerminatedHandler::OnVpnTerminatedHandler(VpnStateTracker &stateTracker)
    : m_stateTracker(stateTracker)
{
}

void OnVpnTerminatedHandler::onOpenVpnFailedToStart()
{
    m_stateTracker.vpnProcessTerminated();
}

void OnVpnTerminatedHandler::onOpenVpnTerminated()
{
    m_stateTracker.vpnProcessTerminated();
}
