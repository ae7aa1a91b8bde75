#include "backend/OpenConnectVpnStartupSupport.h"

#include "model/ConnectVia.h"
#include "openvpn/CustomProxy.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/ProxyConfigurator.h"
#include "openvpn/ShadowSocksHandler.h"
#include "openvpn/TunManagerHandler.h"
#include "openvpn/events/HandlerList.h"
#include "os/OsAbstraction.h"
#include "tunnels/openconnect/OpenConnectManagementSocket.h"

namespace {

// What the handlers are told the tunnel is.
constexpr int openConnectTunnelType = 1;

} // namespace

OpenConnectVpnStartupSupport::OpenConnectVpnStartupSupport(
    OsAbstraction *os, const ConnectVia *connectVia)
    : m_os(os), m_connectVia(connectVia)
{
    if (viaCustomProxy())
        m_customProxy = CustomProxy::fromSettings();
}

bool OpenConnectVpnStartupSupport::viaCustomProxy() const
{
    return m_connectVia->id() == ConnectVia::tcpWithCustomProxy()->id();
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
    if (viaCustomProxy())
        handlers.append(QSharedPointer<ProxyConfigurator>::create(m_customProxy, *m_os));
}

void OpenConnectVpnStartupSupport::addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
    IpPoolList &pools, VpnStateTracker &stateTracker)
{
    if (m_connectVia->id() == ConnectVia::tcpWithStealthProxy()->id()) {
        handlers.append(makeStealthProxyShadowSocksHandler(
            os, interface, parameters, frontend, pools, stateTracker));
    }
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
    if (viaCustomProxy())
        handler->setCustomProxy(m_customProxy);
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
