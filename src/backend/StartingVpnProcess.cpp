/*
 * Refuses a second start while one is under way, forwards its progress to the frontend and turns a
 * stop into the abort callback; results, connection states and credentials are dropped.
 */
#include "backend/StartingVpnProcess.h"

#include "messaging/VpnFrontend.h"

// The callback must not be empty, as stop calls it unchecked.
StartingVpnProcess::StartingVpnProcess(std::function<void()> abortStartup)
    : m_abortStartup(std::move(abortStartup))
{
}

bool StartingVpnProcess::canStart() const
{
    return false;
}

void StartingVpnProcess::sendStartupResult(VpnFrontend &) { }
void StartingVpnProcess::sendConnectedState(VpnFrontend &, const ConnectedState &) { }
void StartingVpnProcess::sendCredentials(const QString &, const QString &) { }

void StartingVpnProcess::stop()
{
    m_abortStartup();
}

void StartingVpnProcess::sendStartupProgress(
    VpnFrontend &frontend, const VpnStartupProgress &progress)
{
    frontend.vpnStartupProgress(progress);
}
