/*
 * Passes the backend's calls on while a tunnel exists: the stored start-up result and the
 * connection states go to the frontend, credentials and the stop request go to the tunnel.
 * Start-up progress is dropped.
 */
#include "backend/StartedVpnProcess.h"

#include "events/AbstractManagementSocket.h"
#include "messaging/VpnFrontend.h"
#include "os/BlackHoleRoute.h"

StartedVpnProcess::StartedVpnProcess(const VpnStartupResult &result,
    const QSharedPointer<AbstractManagementSocket> &tunnel,
    const QSharedPointer<BlackHoleRoute> &blackHoleRoute)
    : m_result(result), m_tunnel(tunnel), m_blackHoleRoute(blackHoleRoute)
{
}

bool StartedVpnProcess::canStart() const
{
    return !m_tunnel->isRunning();
}

void StartedVpnProcess::sendStartupResult(VpnFrontend &frontend)
{
    frontend.vpnStartupResult(m_result);
}

void StartedVpnProcess::sendConnectedState(VpnFrontend &frontend, const ConnectedState &state)
{
    frontend.vpnConnectionState(state);
}

void StartedVpnProcess::sendCredentials(const QString &user, const QString &password)
{
    m_tunnel->sendUsernamePassword(user, password);
}

void StartedVpnProcess::stop()
{
    // This only asks the tunnel to end; canStart stays false until the tunnel reports that it no
    // longer runs.
    m_tunnel->sendSigTerm();
}

void StartedVpnProcess::sendStartupProgress(VpnFrontend &, const VpnStartupProgress &) { }
