#pragma once

#include "events/AbstractSigTermHandler.h"

// Keeps the recorded tunnel program (recordVpnProcess), which a termination
// signal kills, in step with the tunnel's start and end. Making one installs the signal handler
// (onTerminationSignal) for the rest of the process.
class SigTermHandler : public AbstractSigTermHandler {
public:
    SigTermHandler();

    void onOpenVpnStarted(QProcess &process) override;
    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
};
