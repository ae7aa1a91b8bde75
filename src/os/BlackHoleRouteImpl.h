#pragma once

#include "os/BlackHoleRoute.h"
#include "os/BlackHoleRouteProgress.h"

class ProtectiveRoutes;

// Adds the IPv4 blackhole and/or IPv6 unreachable routes when made and removes
// them when destroyed, reporting each step before and after its commands.
class BlackHoleRouteImpl : public BlackHoleRoute {
public:
    BlackHoleRouteImpl(
        const BlackHoleRouteProgress &progress, ProtectiveRoutes &routes, bool ipv4, bool ipv6);
    ~BlackHoleRouteImpl() override;
    BlackHoleRouteImpl(const BlackHoleRouteImpl &) = delete;
    BlackHoleRouteImpl &operator=(const BlackHoleRouteImpl &) = delete;

    // True even when the routes could not be added: a missing ip tool has been
    // reported by the routes themselves, and removal is still owed.
    bool isActive() const override;

private:
    void report(const char *stepId, BlackHoleRouteStepState state) const;

    ProtectiveRoutes &m_routes;
    BlackHoleRouteProgress m_progress;
    bool m_ipv4;
    bool m_ipv6;
};
