#pragma once

#include "backend/AbstractTunStartupSupport.h"

// The start-up support of an OpenVPN attempt: the tun interface, the handlers
// told the tunnel type 0 and the OpenVPN driver.
class OpenVpnVpnStartupSupport : public AbstractTunStartupSupport {
public:
    OpenVpnVpnStartupSupport(OsAbstraction *os, const ConnectVia *connectVia);

    QSharedPointer<VpnInterface> createVpnInterface(const KelvoranServerSite &site) override;
    QSharedPointer<AbstractManagementSocket> createTunnel(
        const QSharedPointer<VpnInterface> &interface, VpnFrontend &frontend,
        const QSharedPointer<ConnectionParameters> &parameters,
        const QSharedPointer<HandlerList> &handlers,
        QNetworkAccessManager *networkAccessManager) override;
};
