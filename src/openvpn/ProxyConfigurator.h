#pragma once

#include "openvpn/events/NullHandler.h"

#include <QSharedPointer>

class CustomProxy;
class OsAbstraction;

// Sends the tunnel through the user's own HTTP or SOCKS5 proxy. A proxy given
// by host name is looked up here, once, before OpenVPN's command line is
// built, so OpenVPN gets the address the routes and guards are made for.
class ProxyConfigurator : public NullHandler {
public:
    // lookupTimeoutMs bounds the wait for the host name's look-up.
    ProxyConfigurator(
        QSharedPointer<CustomProxy> proxy, OsAbstraction &os, int lookupTimeoutMs = 10000);

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;

private:
    QSharedPointer<CustomProxy> m_proxy;
    OsAbstraction &m_os;
    int m_lookupTimeoutMs;
};
