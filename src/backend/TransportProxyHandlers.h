#pragma once

#include <QSharedPointer>

class ConnectionParameters;
class ConnectVia;
class CustomProxy;
class HandlerList;
class IpPoolList;
class OsAbstraction;
class TunManagerHandler;
class VpnFrontend;
class VpnInterface;
class VpnStateTracker;

// The proxy handlers the transport asks for, for the start-up supports whose
// tunnels may go through the user's custom proxy or the stealth proxy.
// Neither pointer is owned.
class TransportProxyHandlers {
public:
    TransportProxyHandlers(OsAbstraction *os, const ConnectVia *connectVia);

    void addProxyHandler(HandlerList &handlers) const;
    void addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
        const QSharedPointer<VpnInterface> &interface,
        const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
        IpPoolList &pools, VpnStateTracker &stateTracker) const;
    // The tunnel manager keeps the route to the custom proxy.
    void shareCustomProxy(TunManagerHandler &handler) const;

private:
    bool viaCustomProxy() const;

    OsAbstraction *m_os;
    const ConnectVia *m_connectVia;
    // The user's proxy, shared by the proxy handler, which looks its host up,
    // and the tunnel manager, which routes to it; only via the custom proxy.
    QSharedPointer<CustomProxy> m_customProxy;
};
