/*
 * Gives tun-based tunnels their shared handlers: the pool and tunnel handlers are built here with
 * the stored tunnel type, while proxy work is passed on to one TransportProxyHandlers member.
 * Subclasses supply that type through the constructor.
 */
#include "backend/AbstractTunStartupSupport.h"

#include "events/HandlerList.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/TunManagerHandler.h"
#include "os/OsAbstraction.h"

AbstractTunStartupSupport::AbstractTunStartupSupport(
    OsAbstraction *os, const ConnectVia *connectVia, int tunnelType)
    : m_os(os), m_proxyHandlers(os, connectVia), m_tunnelType(tunnelType)
{
}

bool AbstractTunStartupSupport::isTunTapProblemDetected()
{
    return m_os->isTunTapProblemDetected();
}

bool AbstractTunStartupSupport::isWireGuardProblemDetected()
{
    // A fixed answer: this base class makes no WireGuard check of its own.
    return false;
}

void AbstractTunStartupSupport::addProxyHandler(HandlerList &handlers)
{
    m_proxyHandlers.addProxyHandler(handlers);
}

void AbstractTunStartupSupport::addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
    IpPoolList &pools, VpnStateTracker &stateTracker)
{
    m_proxyHandlers.addStealthProxyHandler(
        handlers, os, interface, parameters, frontend, pools, stateTracker);
}

QSharedPointer<OpenVpnLifeCycleHandler> AbstractTunStartupSupport::createIpPoolHandler(
    IpPoolList &pools)
{
    // Deleting through deleteLater lets a handler lose its last pointer during one of its own
    // calls and still finish that call.
    return QSharedPointer<IpPoolHandler>(
        new IpPoolHandler(pools, m_tunnelType), &QObject::deleteLater);
}

QSharedPointer<OpenVpnLifeCycleHandler> AbstractTunStartupSupport::createTunManagerHandler(
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, IpPoolList &pools,
    VpnFrontend &frontend)
{
    const QSharedPointer<TunManagerHandler> handler(
        new TunManagerHandler(*m_os, interface, parameters, pools, m_tunnelType, frontend),
        &QObject::deleteLater);
    // Done while the concrete type is still known, since the caller receives only the base handler
    // type.
    m_proxyHandlers.shareCustomProxy(*handler);
    return handler;
}
