#include "tunnels/ipsec/IpSecVpnStartupSupport.h"

#include "events/NullHandler.h"
#include "os/OsAbstraction.h"
#include "protection/VpnInterface.h"
#include "tunnels/ipsec/IpSecTunnelImpl.h"

IpSecVpnStartupSupport::IpSecVpnStartupSupport(OsAbstraction *os) : m_os(os) { }

bool IpSecVpnStartupSupport::isTunTapProblemDetected()
{
    return false;
}

bool IpSecVpnStartupSupport::isWireGuardProblemDetected()
{
    return false;
}

QSharedPointer<VpnInterface> IpSecVpnStartupSupport::createVpnInterface(const KelvoranServerSite &)
{
    return m_os->createNullInterface();
}

void IpSecVpnStartupSupport::addProxyHandler(HandlerList &) { }

void IpSecVpnStartupSupport::addStealthProxyHandler(HandlerList &, OsAbstraction &,
    const QSharedPointer<VpnInterface> &, const QSharedPointer<ConnectionParameters> &,
    VpnFrontend &, IpPoolList &, VpnStateTracker &)
{
}

QSharedPointer<OpenVpnLifeCycleHandler> IpSecVpnStartupSupport::createIpPoolHandler(IpPoolList &)
{
    return QSharedPointer<NullHandler>::create();
}

QSharedPointer<OpenVpnLifeCycleHandler> IpSecVpnStartupSupport::createTunManagerHandler(
    const QSharedPointer<VpnInterface> &, const QSharedPointer<ConnectionParameters> &,
    IpPoolList &, VpnFrontend &)
{
    return QSharedPointer<NullHandler>::create();
}

QSharedPointer<AbstractManagementSocket> IpSecVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &, VpnFrontend &,
    const QSharedPointer<ConnectionParameters> &, const QSharedPointer<HandlerList> &handlers,
    QNetworkAccessManager *)
{
    return QSharedPointer<IpSecTunnelImpl>(new IpSecTunnelImpl(handlers), &QObject::deleteLater);
}
