#pragma once

#include "backend/TransportProxyHandlers.h"
#include "events/VpnStartupSupport.h"

class ConnectVia;

// The start-up support of a tunnel over a tun interface that the OpenVPN
// driver's handlers serve: the pool and route handlers told the tunnel type,
// and the proxy handler the transport asks for. The interface and the driver
// are the tunnel type's own. Neither pointer is owned.
class AbstractTunStartupSupport : public VpnStartupSupport {
public:
    bool isTunTapProblemDetected() override;
    bool isWireGuardProblemDetected() override;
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

protected:
    // tunnelType: what the handlers are told the tunnel is.
    AbstractTunStartupSupport(OsAbstraction *os, const ConnectVia *connectVia, int tunnelType);

    OsAbstraction *m_os;

private:
    TransportProxyHandlers m_proxyHandlers;
    int m_tunnelType;
};
