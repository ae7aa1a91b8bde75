#include "backend/StartingVpnProcess.h"

#include "messaging/VpnFrontend.h"

bool StartingVpnProcess::canStart() const
{
    return false;
}

void StartingVpnProcess::sendStartupResult(VpnFrontend &) { }
void StartingVpnProcess::sendConnectedState(VpnFrontend &, const ConnectedState &) { }
void StartingVpnProcess::sendCredentials(const QString &, const QString &) { }
void StartingVpnProcess::stop() { }

void StartingVpnProcess::sendStartupProgress(
    VpnFrontend &frontend, const VpnStartupProgress &progress)
{
    frontend.vpnStartupProgress(progress);
}
