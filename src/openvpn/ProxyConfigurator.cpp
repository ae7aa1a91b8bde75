#include "openvpn/ProxyConfigurator.h"

#include "openvpn/events/AbstractVpnCommand.h"
#include "settings/BackendSettings.h"

void ProxyConfigurator::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    BackendSettings settings;
    const QString address = settings.proxyCustomAddress();
    const QString port = settings.proxyCustomPort();
    if (settings.proxyCustomProtocol() == BackendSettings::SOCKS5)
        command.setSocksProxy(address, port);
    else
        command.setHttpProxy(address, port);
}
