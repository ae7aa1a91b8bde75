#pragma once

#include "protection/WireGuardApiCreator.h"

// The creator in place while no tunnel has installed its own: each object it
// makes says so once and then behaves as the null API.
class PendingWireGuardApiCreator : public WireGuardApiCreator {
public:
    QSharedPointer<WireGuardApi> createApi(
        QNetworkAccessManager *, WireGuardApiCallbacks *) override;
    QSharedPointer<WireGuardApi> createDirectCallbackApi(
        const WireGuardConfig &, WireGuardApiCallbacks *) override;
};
