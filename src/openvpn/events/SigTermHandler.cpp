/*
 * Keeps the process id of the running OpenVPN in the shared vpnProcessId, and puts 0 there once it
 * ends or fails to start.
 */
#include "openvpn/events/SigTermHandler.h"

#include "os/linux/onTerminationSignal.h"
#include "os/linux/vpnProcessId.h"

#include <QProcess>

SigTermHandler::SigTermHandler()
{
    installTerminationSignalHandler();
}

void SigTermHandler::onOpenVpnStarted(QProcess &process)
{
    vpnProcessId.store(static_cast<pid_t>(process.processId()));
}

void SigTermHandler::onOpenVpnFailedToStart()
{
    vpnProcessId.store(0);
}

void SigTermHandler::onOpenVpnTerminated()
{
    vpnProcessId.store(0);
}
