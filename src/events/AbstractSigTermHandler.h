#pragma once

#include "events/NullHandler.h"

// The lifecycle handler the OS layer holds for the termination signal. This
// base hears the tunnel's start and end and does nothing with them: it is
// held until the signal handler is installed.
class AbstractSigTermHandler : public NullHandler {
public:
    void onOpenVpnStarted(QProcess &process) override;
    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
};
