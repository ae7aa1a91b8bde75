#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"
#include "os/linux/KillallOptions.h"

#include <QObject>

// Ends the programs the user listed when the tunnel drops; with
// "arm-killswitch-after-first-connection" only once it was connected.
// Made without a parent, released with deleteLater.
class AppKillSwitchHandler : public QObject, public NullHandler, public OpenVpnStateNullHandler {
    Q_OBJECT

public:
    explicit AppKillSwitchHandler(const KillallOptions &killall = KillallOptions());

    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;

private:
    void killListedPrograms();

    KillallOptions m_killall;
    bool m_waitingForFirstConnection = true;
};
