/*
 * Implements the whole tracker interface without holding any state, so an object can stand
 * wherever a VpnStateTracker reference is expected. The base destructor is protected and not
 * virtual, so the object must be destroyed as this type, not through the base.
 */
#pragma once

#include "events/VpnStateTracker.h"

// Reports go nowhere: for runs that must report nothing, such as the clean-up.
class NullVpnStateTracker : public VpnStateTracker {
public:
    void updateState(const QString &state, const QString &cause, const QString &localIp,
        const QString &remoteIp) override;
    void updateTlsInfo(bool isPfs, const QString &tlsVersion, const QString &cipherInfo) override;
    void resetPublicIp() override;
    void updatePublicIp(ConnectedState::PublicIpDetectionState state,
        const QHostAddress &detectedIp, int cycleCounter) override;
    void sendStartupProgress(const VpnStartupProgress &progress) override;
    void updateDtlsInfo(const QString &dtlsVersion, const QString &cipherInfo) override;
    void vpnProcessTerminated() override;
};
