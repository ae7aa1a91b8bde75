#pragma once

#include "events/NullHandler.h"

class VpnStateTracker;

// The tunnel-choice handler of a connection without obfuscation tunnel: it
// only hands OpenVPN's states to the tracker, unchanged.
class NoTunnelHandler : public NullHandler {
public:
    explicit NoTunnelHandler(VpnStateTracker &tracker);
    ~NoTunnelHandler() override;

    void onState(OpenVpnState &state) override;

private:
    VpnStateTracker &m_tracker;
};
