#pragma once

#include "messaging/ConnectedState.h"

#include <QHostAddress>
#include <QString>

class VpnStartupProgress;

// How start-up, handlers and tunnels report a connection to the engine.
// Reporters keep a reference to the tracker they were given and never own it.
class VpnStateTracker {
public:
    // OpenVPN state names such as "CONNECTED", "RECONNECTING".
    virtual void updateState(
        const QString &state, const QString &cause, const QString &localIp, const QString &remoteIp)
        = 0;
    virtual void updateTlsInfo(bool isPfs, const QString &tlsVersion, const QString &cipherInfo)
        = 0;
    virtual void resetPublicIp() = 0;
    virtual void updatePublicIp(ConnectedState::PublicIpDetectionState state,
        const QHostAddress &detectedIp, int cycleCounter)
        = 0;
    virtual void sendStartupProgress(const VpnStartupProgress &progress) = 0;
    virtual void updateDtlsInfo(const QString &dtlsVersion, const QString &cipherInfo) = 0;
    // The tunnel process ended for good.
    virtual void vpnProcessTerminated() = 0;

protected:
    ~VpnStateTracker() = default;
};
