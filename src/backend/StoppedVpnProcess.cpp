/*
 * Tells the frontend of the disconnected state from its own constructor, then allows a start,
 * hands credentials to the login object and ignores the other calls.
 */
#include "backend/StoppedVpnProcess.h"

#include "messaging/VpnFrontend.h"
#include "web/LoginAndGetConfig.h"

StoppedVpnProcess::StoppedVpnProcess(
    VpnFrontend *frontend, const DisconnectedState &state, LoginAndGetConfig *login)
    : m_login(login)
{
    // Making the object is itself the report, so each new stopped state sends another.
    frontend->vpnDisconnectedState(state);
}

bool StoppedVpnProcess::canStart() const
{
    return true;
}

void StoppedVpnProcess::sendStartupResult(VpnFrontend &) { }
void StoppedVpnProcess::sendConnectedState(VpnFrontend &, const ConnectedState &) { }

void StoppedVpnProcess::sendCredentials(const QString &user, const QString &password)
{
    m_login->login(user, password);
}

void StoppedVpnProcess::stop() { }
void StoppedVpnProcess::sendStartupProgress(VpnFrontend &, const VpnStartupProgress &) { }
