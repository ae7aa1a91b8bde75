#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"
#include "messaging/ConnectedState.h"

#include <QHostAddress>
#include <QObject>

class VpnStateTracker;
class WhatIsMyIp;

// Asks for the public address when the tunnel is connected, clears it and
// stops the detection whenever the connection changes, and hands the
// results to the engine.
// Made without a parent, released with deleteLater.
class WhatIsMyIpHandler : public QObject, public NullHandler, public OpenVpnStateNullHandler {
    Q_OBJECT

public:
    WhatIsMyIpHandler(VpnStateTracker &stateTracker, WhatIsMyIp &whatIsMyIp);

    void onOpenVpnStarted(QProcess &process) override;
    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onFatal(const QString &message) override;
    void onState(OpenVpnState &state) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;
    void onExiting(OpenVpnState &state) override;

public slots:
    void onPublicIp(ConnectedState::PublicIpDetectionState state, const QHostAddress &detectedIp,
        int cycleCounter);

private:
    void forget();

    VpnStateTracker &m_stateTracker;
    WhatIsMyIp &m_whatIsMyIp;
};
