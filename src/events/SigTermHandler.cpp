/*
 * Passes the process id of the started tunnel program to recordVpnProcess and replaces it with 0
 * once the program failed to start or ended.
 */
#include "events/SigTermHandler.h"

#include "os/linux/onTerminationSignal.h"
#include "os/linux/vpnProcessId.h"

#include <QProcess>

SigTermHandler::SigTermHandler()
{
    installTerminationSignalHandler();
}

void SigTermHandler::onOpenVpnStarted(QProcess &process)
{
    recordVpnProcess(static_cast<pid_t>(process.processId()));
}

void SigTermHandler::onOpenVpnFailedToStart()
{
    recordVpnProcess(0);
}

void SigTermHandler::onOpenVpnTerminated()
{
    // The system may give an ended program's id to another process, so the old id must not stay
    // recorded.
    recordVpnProcess(0);
}
