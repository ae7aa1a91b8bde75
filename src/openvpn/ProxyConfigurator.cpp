#include "openvpn/ProxyConfigurator.h"

#include "openvpn/CustomProxy.h"
#include "openvpn/events/AbstractVpnCommand.h"

ProxyConfigurator::ProxyConfigurator(
    QSharedPointer<CustomProxy> proxy, OsAbstraction &os, int lookupTimeoutMs)
    : m_proxy(std::move(proxy)), m_os(os), m_lookupTimeoutMs(lookupTimeoutMs)
{
}

void ProxyConfigurator::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    const QString address = m_proxy->host();
    const QString port = m_proxy->port();
    if (m_proxy->protocol() == BackendSettings::SOCKS5)
        command.setSocksProxy(address, port);
    else
        command.setHttpProxy(address, port);
}
