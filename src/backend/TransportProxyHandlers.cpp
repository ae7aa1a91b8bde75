/*
 * Compares the id of the chosen transport with those of the two proxy transports and adds the
 * matching handler to the list; with another transport the list stays as it was. The custom proxy
 * is read from the settings once, at construction, and that one object serves the proxy handler
 * and the tunnel manager.
 */
#include "backend/TransportProxyHandlers.h"

#include "events/HandlerList.h"
#include "model/ConnectVia.h"
#include "openvpn/CustomProxy.h"
#include "openvpn/ProxyConfigurator.h"
#include "openvpn/ShadowSocksHandler.h"
#include "openvpn/TunManagerHandler.h"

TransportProxyHandlers::TransportProxyHandlers(OsAbstraction *os, const ConnectVia *connectVia)
    : m_os(os), m_connectVia(connectVia)
{
    // With other transports m_customProxy stays null, which is why each later use repeats this
    // check.
    if (viaCustomProxy())
        m_customProxy = CustomProxy::fromSettings();
}

bool TransportProxyHandlers::viaCustomProxy() const
{
    return m_connectVia->id() == ConnectVia::tcpWithCustomProxy()->id();
}

void TransportProxyHandlers::addProxyHandler(HandlerList &handlers) const
{
    if (viaCustomProxy())
        handlers.append(QSharedPointer<ProxyConfigurator>::create(m_customProxy, *m_os));
}

void TransportProxyHandlers::addStealthProxyHandler(HandlerList &handlers, OsAbstraction &os,
    const QSharedPointer<VpnInterface> &interface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend &frontend,
    IpPoolList &pools, VpnStateTracker &stateTracker) const
{
    if (m_connectVia->id() == ConnectVia::tcpWithStealthProxy()->id()) {
        handlers.append(makeStealthProxyShadowSocksHandler(
            os, interface, parameters, frontend, pools, stateTracker));
    }
}

void TransportProxyHandlers::shareCustomProxy(TunManagerHandler &handler) const
{
    if (viaCustomProxy())
        handler.setCustomProxy(m_customProxy);
}
