/*
 * Ends the listed programs when the tunnel reconnects or terminates, both through one method that
 * first checks whether a connection was ever reached.
 */
#include "openvpn/AppKillSwitchHandler.h"

#include "os/linux/terminatePrograms.h"
#include "settings/BackendSettings.h"

#include <QDebug>

AppKillSwitchHandler::AppKillSwitchHandler(const KillallOptions &killall) : m_killall(killall)
{
    qDebug() << "AppKillSwitchHandler::AppKillSwitchHandler()";
}

void AppKillSwitchHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void AppKillSwitchHandler::onConnected(OpenVpnState &)
{
    m_waitingForFirstConnection = false;
}

void AppKillSwitchHandler::onReconnecting(OpenVpnState &)
{
    killListedPrograms();
}

void AppKillSwitchHandler::onOpenVpnTerminated()
{
    killListedPrograms();
}

void AppKillSwitchHandler::killListedPrograms()
{
    BackendSettings settings;
    // With the option on, a tunnel that ends before its first CONNECTED kills nothing. The flag is
    // never set again, so every later drop gets past this check.
    if (settings.armKillswitchAfterFirstConnection() && m_waitingForFirstConnection)
        return;
    terminatePrograms(settings.processesToKill(), m_killall);
}
