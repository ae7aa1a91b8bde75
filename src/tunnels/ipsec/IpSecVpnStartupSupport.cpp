/*
 * Supplies the start-up parts of the IPsec tunnel type: the OS layer's null interface and a driver
 * that needs nothing but the handlers.
 */
#include "tunnels/ipsec/IpSecVpnStartupSupport.h"

#include "os/OsAbstraction.h"
#include "protection/VpnInterface.h"
#include "tunnels/ipsec/IpSecTunnelImpl.h"

IpSecVpnStartupSupport::IpSecVpnStartupSupport(OsAbstraction *os) : m_os(os) { }

QSharedPointer<VpnInterface> IpSecVpnStartupSupport::createVpnInterface(const KelvoranServerSite &)
{
    return m_os->createNullInterface();
}

QSharedPointer<AbstractManagementSocket> IpSecVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &, VpnFrontend &,
    const QSharedPointer<ConnectionParameters> &, const QSharedPointer<HandlerList> &handlers,
    QNetworkAccessManager *)
{
    // With deleteLater the driver outlives a handler call in which its last reference is dropped.
    return QSharedPointer<IpSecTunnelImpl>(new IpSecTunnelImpl(handlers), &QObject::deleteLater);
}
