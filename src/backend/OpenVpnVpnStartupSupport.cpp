#include "backend/OpenVpnVpnStartupSupport.h"

#include "backend/NullTunnelImpl.h"
#include "model/ConnectVia.h"
#include "openvpn/CustomProxy.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/ManagementSocket.h"
#include "openvpn/ProxyConfigurator.h"
#include "openvpn/ShadowSocksHandler.h"
#include "openvpn/TunManagerHandler.h"
#include "openvpn/events/HandlerList.h"
#include "os/OsAbstraction.h"
#include "serverlist/OpenVpnConnectionParameters.h"

#include <QDebug>

OpenVpnVpnStartupSupport::OpenVpnVpnStartupSupport(OsAbstraction *os, const ConnectVia *connectVia)
    : m_os(os), m_connectVia(connectVia)
{
    if (viaCustomProxy())
        m_customProxy = CustomProxy::fromSettings();
}

bool OpenVpnVpnStartupSupport::viaCustomProxy() const
{
    return m_connectVia->id() == ConnectVia::tcpWithCustomProxy()->id();
}

bool OpenVpnVpnStartupSupport::isTunTapProblemDetected()
{
    return m_os->isTunTapProblemDetected();
}

bool OpenVpnVpnStartupSupport::isWireGuardProblemDetected()
{
    return false;
}

QSharedPointer<VpnInterface> OpenVpnVpnStartupSupport::createVpnInterface(
    const KelvoranServerSite &)
{
    return m_os->createOpenVpnInterface();
}

void OpenVpnVpnStartupSupport::addProxyHandler(HandlerList &handlers)
{
    if (viaCustomProxy())
        handlers.append(QSharedPointer<ProxyConfigurator>::create(m_customProxy, *m_os));
}

void OpenVpnVpnStartupSupport::addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
    IpPoolList &pools, VpnStateTracker &stateTracker)
{
    if (m_connectVia->id() == ConnectVia::tcpWithStealthProxy()->id()) {
        handlers.append(makeStealthProxyShadowSocksHandler(
            os, interface, parameters, frontend, pools, stateTracker));
    }
}

QSharedPointer<OpenVpnLifeCycleHandler> OpenVpnVpnStartupSupport::createIpPoolHandler(
    IpPoolList &pools)
{
    return QSharedPointer<IpPoolHandler>(new IpPoolHandler(pools, 0), &QObject::deleteLater);
}

QSharedPointer<OpenVpnLifeCycleHandler> OpenVpnVpnStartupSupport::createTunManagerHandler(
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, IpPoolList &pools,
    VpnFrontend &frontend)
{
    const QSharedPointer<TunManagerHandler> handler(
        new TunManagerHandler(*m_os, interface, parameters, pools, 0, frontend),
        &QObject::deleteLater);
    if (viaCustomProxy())
        handler->setCustomProxy(m_customProxy);
    return handler;
}

QSharedPointer<AbstractManagementSocket> OpenVpnVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &, VpnFrontend &,
    const QSharedPointer<ConnectionParameters> &parameters,
    const QSharedPointer<HandlerList> &handlers, QNetworkAccessManager *)
{
    const auto openVpnParameters = parameters.dynamicCast<OpenVpnConnectionParameters>();
    if (!openVpnParameters) {
        // Only OpenVPN parameters make this support; anything else gets a
        // tunnel that fails to start rather than a driver on the wrong data.
        qWarning() << "OpenVPN start-up support given parameters of another tunnel type";
        return QSharedPointer<NullTunnelImpl>(new NullTunnelImpl(handlers), &QObject::deleteLater);
    }
    return QSharedPointer<ManagementSocket>(
        new ManagementSocket(m_os, openVpnParameters, handlers), &QObject::deleteLater);
}
