/*
 * Holds the proxy's settings and the address to connect to, which starts as the parsed host.
 */
#include "openvpn/CustomProxy.h"

CustomProxy::CustomProxy(
    BackendSettings::ProxyProtocol protocol, const QString &host, const QString &port)
    : m_protocol(protocol), m_host(host), m_port(port), m_address(host)
{
}

QSharedPointer<CustomProxy> CustomProxy::fromSettings()
{
    const BackendSettings settings;
    return QSharedPointer<CustomProxy>::create(
        settings.proxyCustomProtocol(), settings.proxyCustomAddress(), settings.proxyCustomPort());
}

bool CustomProxy::isHostName() const
{
    // QHostAddress parses literals without any look-up, so null means a name; an empty host would
    // be null too and is excluded first.
    return !m_host.isEmpty() && QHostAddress(m_host).isNull();
}
