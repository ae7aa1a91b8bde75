#include "backend/OpenConnectVpnStartupSupport.h"

#include "events/HandlerList.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/TunManagerHandler.h"
#include "os/OsAbstraction.h"
#include "tunnels/openconnect/OpenConnectManagementSocket.h"

namespace {

// What the handlers are told the tunnel is.
constexpr int openConnectTunnelType = 1;

} // namespace

OpenConnectVpnStartupSupport::OpenConnectVpnStartupSupport(
    OsAbstraction *os, const ConnectVia *connectVia)
    : m_os(os), m_proxyHandlers(os, connectVia)
{
}

bool OpenConnectVpnStartupSupport::isTunTapProblemDetected()
{
    return m_os->isTunTapProblemDetected();
}

bool OpenConnectVpnStartupSupport::isWireGuardProblemDetected()
{
    return false;
}

QSharedPointer<VpnInterface> OpenConnectVpnStartupSupport::createVpnInterface(
    const KelvoranServerSite &)
{
    return m_os->createOpenConnectInterface();
}

void OpenConnectVpnStartupSupport::addProxyHandler(HandlerList &handlers)
{
    m_proxyHandlers.addProxyHandler(handlers);
}

void OpenConnectVpnStartupSupport::addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
    IpPoolList &pools, VpnStateTracker &stateTracker)
{
    m_proxyHandlers.addStealthProxyHandler(
        handlers, os, interface, parameters, frontend, pools, stateTracker);
}

// The program's own reconnects keep their server: no pool reset.
QSharedPointer<OpenVpnLifeCycleHandler> OpenConnectVpnStartupSupport::createIpPoolHandler(
    IpPoolList &pools)
{
    return QSharedPointer<IpPoolHandler>(
        new IpPoolHandler(pools, openConnectTunnelType), &QObject::deleteLater);
}

// The script runs lay the split routes: the handler adds none.
QSharedPointer<OpenVpnLifeCycleHandler> OpenConnectVpnStartupSupport::createTunManagerHandler(
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, IpPoolList &pools,
    VpnFrontend &frontend)
{
    const QSharedPointer<TunManagerHandler> handler(
        new TunManagerHandler(*m_os, interface, parameters, pools, openConnectTunnelType, frontend),
        &QObject::deleteLater);
    m_proxyHandlers.shareCustomProxy(*handler);
    return handler;
}

QSharedPointer<AbstractManagementSocket> OpenConnectVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &interface, VpnFrontend &frontend,
    const QSharedPointer<ConnectionParameters> &parameters,
    const QSharedPointer<HandlerList> &handlers, QNetworkAccessManager *)
{
    return QSharedPointer<OpenConnectManagementSocket>(
        new OpenConnectManagementSocket(m_os, interface, &frontend, parameters, handlers),
        &QObject::deleteLater);
}
