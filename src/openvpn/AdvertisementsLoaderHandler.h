#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"
#include "web/AdvertisementsLoaderCreator.h"

#include <QSharedPointer>

#include <memory>

class ConnectionParameters;
class SecureNetworkAccessManager;
class VpnFrontend;

// Runs the connection's announcement loader from CONNECTED until the tunnel
// reconnects, exits, fails to start or ends.
class AdvertisementsLoaderHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    // The creator makes the loader from the other three.
    AdvertisementsLoaderHandler(SecureNetworkAccessManager *manager, VpnFrontend &frontend,
        QSharedPointer<ConnectionParameters> parameters,
        const AdvertisementsLoaderCreator &creator = AdvertisementsLoaderCreator());
    ~AdvertisementsLoaderHandler() override;

    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;
    void onExiting(OpenVpnState &state) override;

private:
    std::unique_ptr<AdvertisementsLoader> m_loader;
};
