#pragma once

#include "backend/TransportProxyHandlers.h"
#include "events/VpnStartupSupport.h"

class ConnectVia;

// The start-up support of an OpenVPN attempt: the tun interface, the pool and
// route handlers, the proxy handler the transport asks for and the OpenVPN
// driver. Neither pointer is owned.
class OpenVpnVpnStartupSupport : public VpnStartupSupport {
public:
    OpenVpnVpnStartupSupport(OsAbstraction *os, const ConnectVia *connectVia);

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
