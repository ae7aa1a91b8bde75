#pragma once

// Hears what DefaultRouteMonitor finds: the tunnel drivers react to the
// machine losing its network, getting it back, or moving to another route.
class DefaultRouteMonitorListener {
public:
    // A default route exists again after a loss was reported.
    virtual void onDefaultRouteRestored() = 0;
    // No default route exists any more.
    virtual void onDefaultRouteLost() = 0;
    // A default route exists and differs from the one seen last.
    virtual void onDefaultRouteChanged() = 0;

protected:
    ~DefaultRouteMonitorListener() = default;
};
