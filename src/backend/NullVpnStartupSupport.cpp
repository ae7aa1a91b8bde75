#include "backend/NullVpnStartupSupport.h"

#include "backend/NullTunnelImpl.h"
#include "events/HandlerList.h"
#include "events/NullHandler.h"
#include "protection/NullVpnInterface.h"

bool NullVpnStartupSupport::isTunTapProblemDetected()
{
    return false;
}

bool NullVpnStartupSupport::isWireGuardProblemDetected()
{
    return false;
}

QSharedPointer<VpnInterface> NullVpnStartupSupport::createVpnInterface(const KelvoranServerSite &)
{
    return QSharedPointer<NullVpnInterface>::create();
}

void NullVpnStartupSupport::addProxyHandler(HandlerList &) { }

void NullVpnStartupSupport::addStealthProxyHandler(HandlerList &, OsAbstraction &,
    const QSharedPointer<VpnInterface> &, const QSharedPointer<ConnectionParameters> &,
    VpnFrontend &, IpPoolList &, VpnStateTracker &)
{
}

QSharedPointer<OpenVpnLifeCycleHandler> NullVpnStartupSupport::createIpPoolHandler(IpPoolList &)
{
    return QSharedPointer<NullHandler>::create();
}

QSharedPointer<OpenVpnLifeCycleHandler> NullVpnStartupSupport::createTunManagerHandler(
    const QSharedPointer<VpnInterface> &, const QSharedPointer<ConnectionParameters> &,
    IpPoolList &, VpnFrontend &)
{
    return QSharedPointer<NullHandler>::create();
}

QSharedPointer<AbstractManagementSocket> NullVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &, VpnFrontend &,
    const QSharedPointer<ConnectionParameters> &, const QSharedPointer<HandlerList> &handlers,
    QNetworkAccessManager *)
{
    return QSharedPointer<NullTunnelImpl>(new NullTunnelImpl(handlers), &QObject::deleteLater);
}
