#pragma once

#include <QSharedPointer>

class AbstractManagementSocket;
class ConnectionParameters;
class HandlerList;
class IpPoolList;
class KelvoranServerSite;
class OpenVpnLifeCycleHandler;
class OsAbstraction;
class QNetworkAccessManager;
class VpnFrontend;
class VpnInterface;
class VpnStateTracker;

// What the start-up of a connection attempt does differently per tunnel type:
// the type's own checks, its interface, its handlers and its tunnel driver.
// The connection parameters make one per attempt (createStartupSupport); the
// start-up sequence owns it. Declared here, below the tunnels that implement
// it, since every type's support hands out handlers and a driver.
class VpnStartupSupport {
public:
    virtual ~VpnStartupSupport() = default;

    // The tun/tap device is needed and unusable.
    virtual bool isTunTapProblemDetected() = 0;
    // The WireGuard tools are needed and missing.
    virtual bool isWireGuardProblemDetected() = 0;
    // A null interface makes the start-up give up.
    virtual QSharedPointer<VpnInterface> createVpnInterface(const KelvoranServerSite &site) = 0;
    // Appends the user's own proxy handler when the connection goes through it.
    virtual void addProxyHandler(HandlerList &handlers) = 0;
    // Appends the stealth-proxy handler when the connection goes through it.
    virtual void addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
        const QSharedPointer<VpnInterface> &interface,
        const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
        IpPoolList &pools, VpnStateTracker &stateTracker)
        = 0;
    // Never null: a NullHandler stands for none.
    virtual QSharedPointer<OpenVpnLifeCycleHandler> createIpPoolHandler(IpPoolList &pools) = 0;
    virtual QSharedPointer<OpenVpnLifeCycleHandler> createTunManagerHandler(
        const QSharedPointer<VpnInterface> &interface,
        const QSharedPointer<ConnectionParameters> &parameters, IpPoolList &pools,
        VpnFrontend &frontend)
        = 0;
    // A driver on the handler list, not started yet, held by a pointer that
    // releases it with deleteLater.
    virtual QSharedPointer<AbstractManagementSocket> createTunnel(
        const QSharedPointer<VpnInterface> &interface, VpnFrontend &frontend,
        const QSharedPointer<ConnectionParameters> &parameters,
        const QSharedPointer<HandlerList> &handlers, QNetworkAccessManager *networkAccessManager)
        = 0;
};
