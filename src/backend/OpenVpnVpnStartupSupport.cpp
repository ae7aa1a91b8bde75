#include "backend/OpenVpnVpnStartupSupport.h"

#include "backend/NullTunnelImpl.h"
#include "events/HandlerList.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/ManagementSocket.h"
#include "openvpn/TunManagerHandler.h"
#include "os/OsAbstraction.h"
#include "serverlist/OpenVpnConnectionParameters.h"

#include <QDebug>

OpenVpnVpnStartupSupport::OpenVpnVpnStartupSupport(OsAbstraction *os, const ConnectVia *connectVia)
    : m_os(os), m_proxyHandlers(os, connectVia)
{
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
    m_proxyHandlers.addProxyHandler(handlers);
}

void OpenVpnVpnStartupSupport::addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
    IpPoolList &pools, VpnStateTracker &stateTracker)
{
    m_proxyHandlers.addStealthProxyHandler(
        handlers, os, interface, parameters, frontend, pools, stateTracker);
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
    m_proxyHandlers.shareCustomProxy(*handler);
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
