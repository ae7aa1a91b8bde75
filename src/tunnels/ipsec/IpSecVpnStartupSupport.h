#pragma once

#include "events/VpnStartupSupport.h"

// The start-up support of the IPsec tunnel type. No IPsec client exists: its
// interface is the OS layer's null interface, so an attempt ends at the
// interface step, and everything else it makes is neutral.
class IpSecVpnStartupSupport : public VpnStartupSupport {
public:
    // The OS layer is not owned.
    explicit IpSecVpnStartupSupport(OsAbstraction *os);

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
};
