#pragma once

#include "openvpn/events/NullHandler.h"

class VpnStateTracker;

// The last handler of every list: tells the engine the tunnel is gone once
// every other handler has seen the termination.
class OnVpnTerminatedHandler : public NullHandler {
public:
    explicit OnVpnTerminatedHandler(VpnStateTracker &stateTracker);

    void onOpenVpnTerminated() override;

private:
    VpnStateTracker &m_stateTracker;
};
