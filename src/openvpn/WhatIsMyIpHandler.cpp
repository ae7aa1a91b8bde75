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
    forget();
}

void WhatIsMyIpHandler::onOpenVpnFailedToStart()
{
    forget();
}

void WhatIsMyIpHandler::onOpenVpnTerminated()
{
    forget();
}

void WhatIsMyIpHandler::onFatal(const QString &)
{
    forget();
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
    forget();
}

void WhatIsMyIpHandler::onExiting(OpenVpnState &)
{
    forget();
}

// A detection of a connection that is gone would report into the next
// one, and its requests would leave by whatever route there is now.
void WhatIsMyIpHandler::forget()
{
    m_whatIsMyIp.stop();
    m_stateTracker.resetPublicIp();
}

void WhatIsMyIpHandler::onPublicIp(
    ConnectedState::PublicIpDetectionState state, const QHostAddress &detectedIp, int cycleCounter)
{
    m_stateTracker.updatePublicIp(state, detectedIp, cycleCounter);
}
