#pragma once

#include "backend/AbstractTunStartupSupport.h"
#include "tunnels/openconnect/OpenConnectTiming.h"

// The start-up support of an OpenConnect attempt: the tun interface, the
// handlers told the tunnel type 1 and the OpenConnect driver. It sits beside
// the OpenVPN support because its handlers live in the OpenVPN driver's
// library.
class OpenConnectVpnStartupSupport : public AbstractTunStartupSupport {
public:
    // The timing is the driver's; tests shorten it.
    OpenConnectVpnStartupSupport(
        OsAbstraction *os, const ConnectVia *connectVia, const OpenConnectTiming &timing = {});

    QSharedPointer<VpnInterface> createVpnInterface(const KelvoranServerSite &site) override;
    QSharedPointer<AbstractManagementSocket> createTunnel(
        const QSharedPointer<VpnInterface> &interface, VpnFrontend &frontend,
        const QSharedPointer<ConnectionParameters> &parameters,
        const QSharedPointer<HandlerList> &handlers,
        QNetworkAccessManager *networkAccessManager) override;

private:
    OpenConnectTiming m_timing;
};
