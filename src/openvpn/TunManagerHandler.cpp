#include "openvpn/TunManagerHandler.h"

#include "events/OpenVpnState.h"
#include "events/UpDownEnvironment.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/serverDidNotAnswer.h"
#include "openvpn/CustomProxy.h"
#include "os/OsAbstraction.h"
#include "protection/IpPoolList.h"
#include "protection/VpnInterface.h"
#include "serverlist/Remote.h"
#include "serverlist/RemoteLock.h"
#include "settings/BackendSettings.h"

#include "base/isValidLinkName.h"

#include <QDebug>
#include <QFileInfo>

// The tunnel side of the IPv6 split routes.
static const char ipv6Gateway[] = "FD00:1234::2";

TunManagerHandler::TunManagerHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
    QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, int noSplitRoutes,
    VpnFrontend &frontend, const QString &sysClassNet)
    : m_os(os),
      m_interface(std::move(interface)),
      m_parameters(std::move(parameters)),
      m_pools(pools),
      m_noSplitRoutes(noSplitRoutes != 0),
      m_ipv6Protection(BackendSettings().preventIpv6Leak()),
      m_frontend(frontend),
      m_sysClassNet(sysClassNet)
{
}

TunManagerHandler::~TunManagerHandler()
{
    releaseServerRoute();
    releaseProxyRoute();
}

void TunManagerHandler::setCustomProxy(QSharedPointer<CustomProxy> proxy)
{
    m_customProxy = std::move(proxy);
}

void TunManagerHandler::onRemote(Remote &remote)
{
    if (m_customProxy && m_customProxy->address().isNull()) {
        // OpenVPN would resolve the name itself, past the routes and guards
        // made for the address; stop it instead.
        qDebug().noquote() << "No address for the proxy" << m_customProxy->host();
        m_frontend.error(VpnFrontendErrorMessage::createError(m_parameters,
            QStringLiteral("Proxy address not found"),
            m_customProxy->host().isEmpty()
                ? QStringLiteral("No valid proxy address is set.")
                : QStringLiteral("The proxy's host name %1 could not be resolved.")
                      .arg(m_customProxy->host())));
        remote.lock()->abort();
        return;
    }
    const QHostAddress server = m_pools.getIp();
    if (server.isNull()) {
        qDebug() << "Could not resolve hostname";
        // An empty host would let the program pick a server on its own, or
        // none; stop it instead and say why.
        m_frontend.error(VpnFrontendErrorMessage::createError(m_parameters,
            QStringLiteral("No server address found"),
            QStringLiteral("None of the addresses known for this location can be used.")));
        remote.lock()->abort();
        return;
    }
    releaseServerRoute();
    m_protectedServer = server;
    m_os.protectRouteToHost(server);
    remote.setHost(server.toString());
    m_interface->setRemote(remote);
    protectProxyRoute();
}

void TunManagerHandler::protectProxyRoute()
{
    if (!m_customProxy || !m_protectedProxy.isNull())
        return;
    const QHostAddress proxy = m_customProxy->address();
    // A proxy on this machine is reached over loopback, which the guards let
    // through; a route via the gateway would only lead away from it.
    if (proxy.isLoopback())
        return;
    // OpenVPN's packets go to the proxy, not the server: they must pass the
    // split routes and the guards as the server's would.
    m_protectedProxy = proxy;
    m_os.protectRouteToHost(proxy);
    if (!m_proxyAllowed)
        m_interface->addAllowedHost(proxy);
    m_proxyAllowed = true;
}

void TunManagerHandler::onUp(UpDownEnvironment &environment)
{
    m_vpnGateway = environment.routeVpnGateway();
    removeSplitRoutes();
    addSplitRoutes();
}

void TunManagerHandler::onDown(UpDownEnvironment &environment)
{
    m_vpnGateway = environment.routeVpnGateway();
    removeSplitRoutes();
    // OpenVPN reports DOWN once the device is closed, unless it keeps it for
    // the next connection: routes through a vanished device fail, with an
    // error for the user at every reconnect and every end.
    const QString device = environment.deviceName();
    if (!isValidLinkName(device) || !QFileInfo::exists(m_sysClassNet + device)) {
        qDebug() << "Tunnel device gone, split routes wait for the next connection";
        return;
    }
    addSplitRoutes();
}

void TunManagerHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void TunManagerHandler::onConnected(OpenVpnState &)
{
    m_connectedOnce = true;
    // Laid at the UP report of this connection: laying them again would
    // change nothing. A connection that kept its device reports no UP.
    if (!m_noSplitRoutes && !m_splitRoutesGateway.isNull()
        && m_splitRoutesGateway == m_vpnGateway) {
        qDebug().noquote() << "Split routes already laid through " + m_vpnGateway.toString();
        return;
    }
    removeSplitRoutes();
    addSplitRoutes();
}

void TunManagerHandler::onReconnecting(OpenVpnState &state)
{
    removeSplitRoutes();
    // A server that never let this attempt connect: OpenVPN's handshake ran
    // out of time. OpenVPN tries on, and the user learns once why nothing
    // happens.
    if (m_connectedOnce || m_silenceReported || state.cause() != QLatin1String("tls-error")
        || m_protectedServer.isNull())
        return;
    m_silenceReported = true;
    m_frontend.error(serverDidNotAnswer(m_parameters, m_protectedServer.toString(), true));
}

void TunManagerHandler::onOpenVpnFailedToStart()
{
    removeSplitRoutes();
    releaseServerRoute();
    releaseProxyRoute();
}

void TunManagerHandler::onOpenVpnTerminated()
{
    removeSplitRoutes();
    releaseServerRoute();
    releaseProxyRoute();
}

void TunManagerHandler::releaseServerRoute()
{
    // Released once: a second release could take back another holder's route.
    if (!m_protectedServer.isNull())
        m_os.releaseRouteToHost(m_protectedServer);
    m_protectedServer = QHostAddress();
}

void TunManagerHandler::releaseProxyRoute()
{
    if (!m_protectedProxy.isNull())
        m_os.releaseRouteToHost(m_protectedProxy);
    m_protectedProxy = QHostAddress();
}

void TunManagerHandler::removeSplitRoutes()
{
    if (m_noSplitRoutes)
        return;
    m_splitRoutesGateway = QHostAddress();
    m_interface->removeFourSplittedRoutes();
    if (m_ipv6Protection)
        m_interface->removeFourSplittedIpv6Routes();
}

void TunManagerHandler::addSplitRoutes()
{
    if (m_noSplitRoutes)
        return;
    if (m_vpnGateway.isNull()) {
        // Routes through no gateway fail and leave traffic outside the tunnel;
        // the up environment brings the gateway and lays them.
        qDebug() << "No VPN gateway known yet, split routes wait for the interface";
        return;
    }
    m_interface->addFourSplittedRoutes(m_vpnGateway);
    m_splitRoutesGateway = m_vpnGateway;
    if (m_ipv6Protection)
        m_interface->addFourSplittedIpv6Routes(QHostAddress(QLatin1String(ipv6Gateway)));
}
