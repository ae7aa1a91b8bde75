/*
 * Supplies the WireGuard pieces of a connection attempt. The site and the stored settings decide
 * which kind of link is created; separate factories then build the pool handler, the route handler
 * and the tunnel driver. The problem check, the link creation, the route handler and the driver
 * all use the one OS layer pointer, so it must outlive this object and what they hold.
 */
#include "backend/WireGuardVpnStartupSupport.h"

#include "events/HandlerList.h"
#include "model/WireGuardConfig.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/TunManagerHandler.h"
#include "os/OsAbstraction.h"
#include "protection/VpnInterface.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"
#include "tunnels/wireguard/WireGuardTunnelImpl.h"

#include <QDebug>

WireGuardVpnStartupSupport::WireGuardVpnStartupSupport(
    OsAbstraction *os, const WireGuardTunnelTiming &timing)
    : m_os(os), m_timing(timing)
{
}

bool WireGuardVpnStartupSupport::isTunTapProblemDetected()
{
    // Constant here: the one check this support makes is the WireGuard one below.
    return false;
}

bool WireGuardVpnStartupSupport::isWireGuardProblemDetected()
{
    return m_os->isWireGuardProblemDetected();
}

QSharedPointer<VpnInterface> WireGuardVpnStartupSupport::createVpnInterface(
    const KelvoranServerSite &site)
{
    BackendSettings settings;
    // The order of the cases matters: a custom configuration wins even for a dedicated site that
    // has key data of its own.
    if (hasWireGuardCustomConfig(settings, site)) {
        qDebug() << "Create WireGuard interface with custom configuration";
        return m_os->createWireGuardInterfaceWithCustomConfig(
            wireGuardCustomConfigFor(settings, site));
    }
    // Both conditions are needed: key data on a site without a dedicated address is ignored, and
    // that site ends at the public link.
    if (site.isDedicatedIp() && site.hasWireGuardKeyData()) {
        qDebug() << "Create WireGuard interface with custom WireGuard key";
        return m_os->createWireGuardInterfaceWithCustomKey(site.wireGuardKeyData());
    }
    // A dedicated site gets here only without key data, so nothing of the site is passed to the
    // link.
    if (site.isDedicatedIp()) {
        qDebug() << "Create WireGuard interface with Kelvoran configuration";
        return m_os->createWireGuardInterface();
    }
    qDebug() << "Create WireGuard interface with Kelvoran configuration for public site (always "
                "ask for dynamic local ip)";
    return m_os->createWireGuardInterfaceForPublicSite();
}

void WireGuardVpnStartupSupport::addProxyHandler(HandlerList &) { }

void WireGuardVpnStartupSupport::addStealthProxyHandler(HandlerList &, OsAbstraction &,
    const QSharedPointer<VpnInterface> &, const QSharedPointer<ConnectionParameters> &,
    VpnFrontend &, IpPoolList &, VpnStateTracker &)
{
}

// Reconnects draw the pools anew, as for OpenVPN.
QSharedPointer<OpenVpnLifeCycleHandler> WireGuardVpnStartupSupport::createIpPoolHandler(
    IpPoolList &pools)
{
    // With deleteLater as the deleter, dropping the last reference leaves the deletion to the
    // event loop, so the handler may lose that reference while one of its own slots is still
    // running.
    return QSharedPointer<IpPoolHandler>(new IpPoolHandler(pools, 0), &QObject::deleteLater);
}

// The split routes into the link, as for OpenVPN.
QSharedPointer<OpenVpnLifeCycleHandler> WireGuardVpnStartupSupport::createTunManagerHandler(
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, IpPoolList &pools,
    VpnFrontend &frontend)
{
    return QSharedPointer<TunManagerHandler>(
        new TunManagerHandler(*m_os, interface, parameters, pools, 0, frontend),
        &QObject::deleteLater);
}

QSharedPointer<AbstractManagementSocket> WireGuardVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &interface, VpnFrontend &,
    const QSharedPointer<ConnectionParameters> &parameters,
    const QSharedPointer<HandlerList> &handlers, QNetworkAccessManager *networkAccessManager)
{
    return QSharedPointer<WireGuardTunnelImpl>(new WireGuardTunnelImpl(m_os, interface, parameters,
                                                   handlers, networkAccessManager, m_timing),
        &QObject::deleteLater);
}
