/*
 * Ties the protective routes to an object's lifetime, with IPv4 handled before IPv6 both when
 * adding and when removing. Each half is announced as ongoing, run through the shared
 * ProtectiveRoutes object, and then reported by its result. That object is held by reference and
 * must outlive this one, because the destructor still calls it.
 */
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
        m_active = reportOutcome(
            "ENABLE_SEAMLESS_RECONNECT", m_routes.addSimpleProtectiveSplittedRoutes());
    }
    if (m_ipv6) {
        qDebug() << "Adding IPv6 BlackHoleRoutes";
        report("ENABLE_IPV6_PROTECTION", BlackHoleRouteStepState::Ongoing);
        // The call stands left of && so that the IPv6 routes are tried even when IPv4 failed; the
        // other order would skip them. IPv4 failed and IPv6 added still gives false.
        m_active = reportOutcome(
                       "ENABLE_IPV6_PROTECTION", m_routes.addSimpleProtectiveSplittedIpv6Routes())
            && m_active;
    }
}

BlackHoleRouteImpl::~BlackHoleRouteImpl()
{
    qDebug() << "BlackHoleRouteImpl destructor";
    if (m_ipv4) {
        qDebug() << "Removing BlackHoleRoutes";
        report("DISABLE_SEAMLESS_RECONNECT", BlackHoleRouteStepState::Ongoing);
        reportOutcome(
            "DISABLE_SEAMLESS_RECONNECT", m_routes.removeSimpleProtectiveSplittedRoutes());
    }
    if (m_ipv6) {
        qDebug() << "Removing IPv6 BlackHoleRoutes";
        report("DISABLE_IPV6_PROTECTION", BlackHoleRouteStepState::Ongoing);
        reportOutcome(
            "DISABLE_IPV6_PROTECTION", m_routes.removeSimpleProtectiveSplittedIpv6Routes());
    }
}

bool BlackHoleRouteImpl::isActive() const
{
    return m_active;
}

bool BlackHoleRouteImpl::reportOutcome(const char *stepId, bool tookEffect) const
{
    report(stepId, tookEffect ? BlackHoleRouteStepState::Success : BlackHoleRouteStepState::Failed);
    return tookEffect;
}

void BlackHoleRouteImpl::report(const char *stepId, BlackHoleRouteStepState state) const
{
    // An empty std::function would throw when called, which must not happen in the destructor.
    if (m_progress)
        m_progress(QString::fromLatin1(stepId), state);
}
