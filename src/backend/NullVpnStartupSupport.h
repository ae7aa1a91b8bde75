#pragma once

#include "events/VpnStartupSupport.h"

// The support of the null connection parameters: it makes a null interface,
// so the start-up gives up at the interface step, and null handlers.
class NullVpnStartupSupport : public VpnStartupSupport {
public:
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
};
