#pragma once

#include "events/VpnStartupSupport.h"
#include "tunnels/wireguard/WireGuardTunnelTiming.h"

// The start-up support of a WireGuard attempt: the check for the wg tool, the
// kind of WireGuard link the site needs, the pool and route handlers the
// OpenVPN support makes too, and the WireGuard driver. WireGuard never runs
// through a proxy, so the proxy steps add nothing. The OS layer is not owned.
class WireGuardVpnStartupSupport : public VpnStartupSupport {
public:
    // The timing is the tunnels'; tests shorten it.
    explicit WireGuardVpnStartupSupport(
        OsAbstraction *os, const WireGuardTunnelTiming &timing = {});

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
    WireGuardTunnelTiming m_timing;
};
