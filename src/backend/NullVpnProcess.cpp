/*
 * Answers requests by doing nothing and permits a start at any time, so callers need no special
 * case for a missing process.
 */
#include "backend/NullVpnProcess.h"

bool NullVpnProcess::canStart() const
{
    return true;
}

void NullVpnProcess::sendStartupResult(VpnFrontend &) { }
void NullVpnProcess::sendConnectedState(VpnFrontend &, const ConnectedState &) { }
void NullVpnProcess::sendCredentials(const QString &, const QString &) { }
void NullVpnProcess::stop() { }
void NullVpnProcess::sendStartupProgress(VpnFrontend &, const VpnStartupProgress &) { }
