#pragma once

#include "events/VpnStartupSupport.h"

// The start-up support of a tunnel type that can never connect: no checks to
// fail, no proxy, and null handlers; only its interface and its driver are
// its own.
class AbstractNeutralStartupSupport : public VpnStartupSupport {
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
    AbstractNeutralStartupSupport() = default;
};
