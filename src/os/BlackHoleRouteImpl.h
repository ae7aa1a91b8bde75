#pragma once

#include "os/BlackHoleRoute.h"
#include "os/BlackHoleRouteProgress.h"

class ProtectiveRoutes;

// Adds the IPv4 blackhole and/or IPv6 unreachable routes when made and removes
// them when destroyed, reporting each step before and after its commands: a
// step whose routes did not take effect is reported as failed, never as a
// success. Removal is tried whatever the adding did.
class BlackHoleRouteImpl : public BlackHoleRoute {
public:
    BlackHoleRouteImpl(
        const BlackHoleRouteProgress &progress, ProtectiveRoutes &routes, bool ipv4, bool ipv6);
    ~BlackHoleRouteImpl() override;
    BlackHoleRouteImpl(const BlackHoleRouteImpl &) = delete;
    BlackHoleRouteImpl &operator=(const BlackHoleRouteImpl &) = delete;

    // False when a half the installation was made for is not in place: the
    // machine is not protected, whatever was added.
    bool isActive() const override;

private:
    void report(const char *stepId, BlackHoleRouteStepState state) const;
    // Reports the step's outcome; answers it.
    bool reportOutcome(const char *stepId, bool tookEffect) const;

    ProtectiveRoutes &m_routes;
    BlackHoleRouteProgress m_progress;
    bool m_ipv4;
    bool m_ipv6;
    bool m_active = true;
};
