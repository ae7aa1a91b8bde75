#pragma once

#include "events/AbstractNeutralStartupSupport.h"

// The support of the null connection parameters: it makes a null interface,
// so the start-up gives up at the interface step, and null handlers.
class NullVpnStartupSupport : public AbstractNeutralStartupSupport {
public:
    QSharedPointer<VpnInterface> createVpnInterface(const KelvoranServerSite &site) override;
    QSharedPointer<AbstractManagementSocket> createTunnel(
        const QSharedPointer<VpnInterface> &interface, VpnFrontend &frontend,
        const QSharedPointer<ConnectionParameters> &parameters,
        const QSharedPointer<HandlerList> &handlers,
        QNetworkAccessManager *networkAccessManager) override;
};
