/*
 * Gives the neutral answers to a tunnel's start-up questions: both problem checks report nothing
 * found, the proxy steps leave the handler list as it is, and the two factories hand out handlers
 * that ignore events.
 */
#include "events/AbstractNeutralStartupSupport.h"

#include "events/NullHandler.h"

bool AbstractNeutralStartupSupport::isTunTapProblemDetected()
{
    return false;
}

bool AbstractNeutralStartupSupport::isWireGuardProblemDetected()
{
    return false;
}

void AbstractNeutralStartupSupport::addProxyHandler(HandlerList &) { }

void AbstractNeutralStartupSupport::addStealthProxyHandler(HandlerList &, OsAbstraction &,
    const QSharedPointer<VpnInterface> &, const QSharedPointer<ConnectionParameters> &,
    VpnFrontend &, IpPoolList &, VpnStateTracker &)
{
}

QSharedPointer<OpenVpnLifeCycleHandler> AbstractNeutralStartupSupport::createIpPoolHandler(
    IpPoolList &)
{
    // A real object, not a null pointer: HandlerList dereferences its handlers without checking
    // them.
    return QSharedPointer<NullHandler>::create();
}

QSharedPointer<OpenVpnLifeCycleHandler> AbstractNeutralStartupSupport::createTunManagerHandler(
    const QSharedPointer<VpnInterface> &, const QSharedPointer<ConnectionParameters> &,
    IpPoolList &, VpnFrontend &)
{
    return QSharedPointer<NullHandler>::create();
}
