#pragma once

#include "backend/TransportProxyHandlers.h"
#include "events/VpnStartupSupport.h"

class ConnectVia;

// The start-up support of an OpenConnect attempt: the tun interface, the pool
// and route handlers told the tunnel type 1, the proxy handler the transport
// asks for and the OpenConnect driver. It sits beside the OpenVPN support
// because its handlers live in the OpenVPN driver's library. Neither pointer
// is owned.
class OpenConnectVpnStartupSupport : public VpnStartupSupport {
public:
    OpenConnectVpnStartupSupport(OsAbstraction *os, const ConnectVia *connectVia);

    bool isTunTapProblemDetected() override;
    bool isWireGuardProblemDetected() override;
    QSharedPointer<VpnInterface> createVpnInterface(const KelvoranServerSite &site) override;
    void addProxyHandler(HandlerList &handlers) override;
    void addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
        const QSharedPointer<VpnInterface> &interface,
        const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
        IpPoolList &pools, VpnStateTracker &stateTracker) override;
    QSharedPointer<OpenVpnLifeCycleHandler> createIpPoolHandler(IpPoolList &pools) override;
    QSharedPointer<OpenVpnLifeCycleHandler> createTunManagerHandler(
        const QSharedPointer<VpnInterface> &interface,
        const QSharedPointer<ConnectionParameters> &parameters, IpPoolList &pools,
        VpnFrontend &frontend) override;
    QSharedPointer<AbstractManagementSocket> createTunnel(
        const QSharedPointer<VpnInterface> &interface, VpnFrontend &frontend,
        const QSharedPointer<ConnectionParameters> &parameters,
        const QSharedPointer<HandlerList> &handlers,
        QNetworkAccessManager *networkAccessManager) override;

private:
    OsAbstraction *m_os;
    TransportProxyHandlers m_proxyHandlers;
};
