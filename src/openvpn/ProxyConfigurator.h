#pragma once

#include "events/NullHandler.h"

#include <QHostAddress>
#include <QSharedPointer>
#include <QString>

class CustomProxy;
class OsAbstraction;
class QEventLoop;

// Sends the tunnel through the user's own HTTP or SOCKS5 proxy. A proxy given
// by host name is looked up here, once, before OpenVPN's command line is
// built, so OpenVPN gets the address the routes and guards are made for.
class ProxyConfigurator : public NullHandler {
public:
    // lookupTimeoutMs bounds the wait for the host name's look-up.
    ProxyConfigurator(
        QSharedPointer<CustomProxy> proxy, OsAbstraction &os, int lookupTimeoutMs = 10000);

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    // Whether the tunnel's start will look up the proxy's name.
    bool looksUpItsProxy() const;
    // The attempt was aborted: a running look-up ends at once, without an address.
    void abortLookUp();

private:
    // The first usable IPv4 address of name, or null.
    QHostAddress lookUp(const QString &name);

    QSharedPointer<CustomProxy> m_proxy;
    OsAbstraction &m_os;
    int m_lookupTimeoutMs;
    bool m_lookedUp = false;
    QEventLoop *m_lookUpLoop = nullptr;
};
