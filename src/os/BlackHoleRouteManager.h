#pragma once

#include "os/BlackHoleRoute.h"
#include "os/BlackHoleRouteProgress.h"

#include <QSharedPointer>
#include <QWeakPointer>

class ProtectiveRoutes;

// Knows the current installation of the protective routes, so that at most one
// installation made through it has routes at any time.
class BlackHoleRouteManager {
public:
    // installProgress receives the steps of the lasting installation of install();
    // the clean-up run passes an empty function.
    BlackHoleRouteManager(ProtectiveRoutes &routes, const BlackHoleRouteProgress &installProgress);
    BlackHoleRouteManager(const BlackHoleRouteManager &) = delete;
    BlackHoleRouteManager &operator=(const BlackHoleRouteManager &) = delete;

    // Whether the lasting installation exists and its routes are in place.
    bool isActive() const;

    // Adds the IPv4 routes, and the IPv6 routes when asked, for the manager's
    // whole life: every later acquireRoute() shares them. Meant for the start,
    // when the user wants the internet blocked while no tunnel runs.
    void install(bool ipv6);

    // The installation that a connection attempt holds while it runs: the live
    // one when there is one, otherwise a new one with the given flags (the
    // settings "manage-routes-in-house" and "prevent-ipv6-leak"). The manager
    // keeps no strong reference: the routes go with the attempt's last holder.
    QSharedPointer<BlackHoleRoute> acquireRoute(
        bool ipv4, bool ipv6, const BlackHoleRouteProgress &progress);

    // Removes the routes a crashed run may have left, whatever this manager holds.
    void removeLeftoverRoutes();

private:
    QSharedPointer<BlackHoleRoute> m_currentRoute;
    QWeakPointer<BlackHoleRoute> m_sharedRoute;
    ProtectiveRoutes &m_routes;
    BlackHoleRouteProgress m_installProgress;
};
