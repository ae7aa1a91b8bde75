/*
 * Passes each OpenVPN state to the tracker with both addresses as reported; the tracker is held by
 * reference and must outlive the handler.
 */
#include "openvpn/NoTunnelHandler.h"

#include "events/OpenVpnState.h"
#include "events/VpnStateTracker.h"

#include <QDebug>

NoTunnelHandler::NoTunnelHandler(VpnStateTracker &tracker) : m_tracker(tracker)
{
    qDebug() << "NoTunnelHandler::NoTunnelHandler(VpnStateTracker&)";
}

NoTunnelHandler::~NoTunnelHandler()
{
    qDebug() << "virtual NoTunnelHandler::~NoTunnelHandler()";
}

void NoTunnelHandler::onState(OpenVpnState &state)
{
    m_tracker.updateState(state.name(), state.cause(), state.localIp(), state.remoteIp());
}
