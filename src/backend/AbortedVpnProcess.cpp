/*
 * Sends the disconnected state from the constructor, then keeps only the start-up result for later
 * requests.
 */
#include "backend/AbortedVpnProcess.h"

#include "messaging/VpnFrontend.h"

AbortedVpnProcess::AbortedVpnProcess(
    const VpnStartupResult &result, VpnFrontend &frontend, const DisconnectedState &state)
    : m_result(result)
{
    frontend.vpnDisconnectedState(state);
}

bool AbortedVpnProcess::canStart() const
{
    // No tunnel runs behind this object, so a new attempt need not wait for anything to stop.
    return true;
}

void AbortedVpnProcess::sendStartupResult(VpnFrontend &frontend)
{
    frontend.vpnStartupResult(m_result);
}

void AbortedVpnProcess::sendConnectedState(VpnFrontend &, const ConnectedState &) { }
void AbortedVpnProcess::sendCredentials(const QString &, const QString &) { }
void AbortedVpnProcess::stop() { }
void AbortedVpnProcess::sendStartupProgress(VpnFrontend &, const VpnStartupProgress &) { }
