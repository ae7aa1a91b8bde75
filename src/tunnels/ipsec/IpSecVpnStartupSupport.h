#pragma once

#include "events/AbstractNeutralStartupSupport.h"

// The start-up support of the IPsec tunnel type. No IPsec client exists: its
// interface is the OS layer's null interface, so an attempt ends at the
// interface step, and everything else it makes is neutral.
class IpSecVpnStartupSupport : public AbstractNeutralStartupSupport {
public:
    // The OS layer is not owned.
    explicit IpSecVpnStartupSupport(OsAbstraction *os);

    QSharedPointer<VpnInterface> createVpnInterface(const KelvoranServerSite &site) override;
    QSharedPointer<AbstractManagementSocket> createTunnel(
        const QSharedPointer<VpnInterface> &interface, VpnFrontend &frontend,
        const QSharedPointer<ConnectionParameters> &parameters,
        const QSharedPointer<HandlerList> &handlers,
        QNetworkAccessManager *networkAccessManager) override;

private:
    OsAbstraction *m_os;
};
