#pragma once

#include "protection/WireGuardApiCreator.h"

// Gives the WireGuard interfaces their real APIs: the setup service's client
// for provider sites, the answers of the file for a user's own configuration.
// Installed once at start-up with WireGuardApiCreator::install.
class WireGuardApiCreatorImpl : public WireGuardApiCreator {
public:
    QSharedPointer<WireGuardApi> createApi(
        QNetworkAccessManager *networkManager, WireGuardApiCallbacks *callbacks) override;
    QSharedPointer<WireGuardApi> createDirectCallbackApi(
        const WireGuardConfig &config, WireGuardApiCallbacks *callbacks) override;
};
