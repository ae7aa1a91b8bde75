#pragma once

#include "events/NullHandler.h"

class VpnStateTracker;

// The last handler of every list: tells the engine the tunnel is gone once
// every other handler has seen the termination. A tunnel that failed to start
// is gone too: the engine must let go of its black-hole route and be
// startable again, as no process is left that a stop could end.
class OnVpnTerminatedHandler : public NullHandler {
public:
    explicit OnVpnTerminatedHandler(VpnStateTracker &stateTracker);

    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;

private:
    VpnStateTracker &m_stateTracker;
};
