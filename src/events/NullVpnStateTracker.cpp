/*
 * Gives each report of the tracker interface an empty body, so a caller can report as usual while
 * nothing is stored, forwarded or sent, whatever the order of the calls.
 */
#include "events/NullVpnStateTracker.h"

void NullVpnStateTracker::updateState(
    const QString &, const QString &, const QString &, const QString &)
{
}
void NullVpnStateTracker::updateTlsInfo(bool, const QString &, const QString &) { }
void NullVpnStateTracker::resetPublicIp() { }
void NullVpnStateTracker::updatePublicIp(
    ConnectedState::PublicIpDetectionState, const QHostAddress &, int)
{
}
void NullVpnStateTracker::sendStartupProgress(const VpnStartupProgress &) { }
void NullVpnStateTracker::updateDtlsInfo(const QString &, const QString &) { }
void NullVpnStateTracker::vpnProcessTerminated() { }
