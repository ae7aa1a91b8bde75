/*
 * Shares one installation of routes among its users through a weak pointer, while a strong pointer
 * holds the lasting one. Until install() runs, that strong pointer refers to a null route object.
 * Connection attempts get the live installation or cause a new one.
 */
#include "os/BlackHoleRouteManager.h"

#include "os/BlackHoleRouteImpl.h"
#include "os/NullBlackHoleRoute.h"
#include "os/ProtectiveRoutes.h"

#include <QDebug>

BlackHoleRouteManager::BlackHoleRouteManager(
    ProtectiveRoutes &routes, const BlackHoleRouteProgress &installProgress)
    : m_currentRoute(QSharedPointer<NullBlackHoleRoute>::create()),
      m_routes(routes),
      m_installProgress(installProgress)
{
}

bool BlackHoleRouteManager::isActive() const
{
    return m_currentRoute->isActive();
}

void BlackHoleRouteManager::install(bool ipv6)
{
    // The previous installation goes first: removed after the new one was
    // added, it would take the new routes with it.
    m_currentRoute = QSharedPointer<NullBlackHoleRoute>::create();
    m_currentRoute
        = QSharedPointer<BlackHoleRouteImpl>::create(m_installProgress, m_routes, true, ipv6);
    // Lets acquireRoute() find the lasting installation instead of adding the same routes again.
    m_sharedRoute = m_currentRoute;
}

QSharedPointer<BlackHoleRoute> BlackHoleRouteManager::acquireRoute(
    bool ipv4, bool ipv6, const BlackHoleRouteProgress &progress)
{
    // A live installation wins over the arguments: its own flags and progress receiver stay in
    // force.
    if (QSharedPointer<BlackHoleRoute> live = m_sharedRoute.toStrongRef())
        return live;
    const QSharedPointer<BlackHoleRoute> route
        = QSharedPointer<BlackHoleRouteImpl>::create(progress, m_routes, ipv4, ipv6);
    m_sharedRoute = route;
    return route;
}

void BlackHoleRouteManager::removeLeftoverRoutes()
{
    qDebug() << "Removing BlackHoleRoutes";
    // Works on the routes directly, so no progress is reported and the held pointers stay
    // unchanged.
    m_routes.removeSimpleProtectiveSplittedRoutes();
    qDebug() << "Removing IPv6 BlackHoleRoutes";
    m_routes.removeSimpleProtectiveSplittedIpv6Routes();
}
