#include "os/BlackHoleRouteImpl.h"

#include "os/ProtectiveRoutes.h"

#include <QDebug>

BlackHoleRouteImpl::BlackHoleRouteImpl(
    const BlackHoleRouteProgress &progress, ProtectiveRoutes &routes, bool ipv4, bool ipv6)
    : m_routes(routes), m_progress(progress), m_ipv4(ipv4), m_ipv6(ipv6)
{
    qDebug() << "BlackHoleRouteImpl constructor";
    if (m_ipv4) {
        qDebug() << "Adding BlackHoleRoutes";
        report("ENABLE_SEAMLESS_RECONNECT", BlackHoleRouteStepState::Ongoing);
        m_routes.addSimpleProtectiveSplittedRoutes();
        report("ENABLE_SEAMLESS_RECONNECT", BlackHoleRouteStepState::Success);
    }
    if (m_ipv6) {
        qDebug() << "Adding IPv6 BlackHoleRoutes";
        report("ENABLE_IPV6_PROTECTION", BlackHoleRouteStepState::Ongoing);
        m_routes.addSimpleProtectiveSplittedIpv6Routes();
        report("ENABLE_IPV6_PROTECTION", BlackHoleRouteStepState::Success);
    }
}

BlackHoleRouteImpl::~BlackHoleRouteImpl()
{
    qDebug() << "BlackHoleRouteImpl destructor";
    if (m_ipv4) {
        qDebug() << "Removing BlackHoleRoutes";
        report("DISABLE_SEAMLESS_RECONNECT", BlackHoleRouteStepState::Ongoing);
        m_routes.removeSimpleProtectiveSplittedRoutes();
        report("DISABLE_SEAMLESS_RECONNECT", BlackHoleRouteStepState::Success);
    }
    if (m_ipv6) {
        qDebug() << "Removing IPv6 BlackHoleRoutes";
        report("DISABLE_IPV6_PROTECTION", BlackHoleRouteStepState::Ongoing);
        m_routes.removeSimpleProtectiveSplittedIpv6Routes();
        report("DISABLE_IPV6_PROTECTION", BlackHoleRouteStepState::Success);
    }
}

bool BlackHoleRouteImpl::isActive() const
{
    return true;
}

void BlackHoleRouteImpl::report(const char *stepId, BlackHoleRouteStepState state) const
{
    if (m_progress)
        m_progress(QString::fromLatin1(stepId), state);
}
