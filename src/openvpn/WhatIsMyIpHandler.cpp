#include "openvpn/WhatIsMyIpHandler.h"

#include "events/VpnStateTracker.h"
#include "web/WhatIsMyIp.h"

WhatIsMyIpHandler::WhatIsMyIpHandler(VpnStateTracker &stateTracker, WhatIsMyIp &whatIsMyIp)
    : m_stateTracker(stateTracker), m_whatIsMyIp(whatIsMyIp)
{
    connect(&m_whatIsMyIp, &WhatIsMyIp::updateIp, this, &WhatIsMyIpHandler::onPublicIp);
}

void WhatIsMyIpHandler::onOpenVpnStarted(QProcess &)
{
    m_stateTracker.resetPublicIp();
}

void WhatIsMyIpHandler::onOpenVpnFailedToStart()
{
    m_stateTracker.resetPublicIp();
}

void WhatIsMyIpHandler::onOpenVpnTerminated()
{
    m_stateTracker.resetPublicIp();
}

void WhatIsMyIpHandler::onFatal(const QString &)
{
    m_stateTracker.resetPublicIp();
}

void WhatIsMyIpHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void WhatIsMyIpHandler::onConnected(OpenVpnState &)
{
    m_whatIsMyIp.queryMyIp();
}

void WhatIsMyIpHandler::onReconnecting(OpenVpnState &)
{
    m_stateTracker.resetPublicIp();
}

void WhatIsMyIpHandler::onExiting(OpenVpnState &)
{
    m_stateTracker.resetPublicIp();
}

void WhatIsMyIpHandler::onPublicIp(
    ConnectedState::PublicIpDetectionState state, const QHostAddress &detectedIp, int cycleCounter)
{
    m_stateTracker.updatePublicIp(state, detectedIp, cycleCounter);
}
