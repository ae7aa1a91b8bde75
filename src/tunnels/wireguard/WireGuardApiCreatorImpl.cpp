#include "tunnels/wireguard/WireGuardApiCreatorImpl.h"

#include "tunnels/wireguard/WireGuardApiDirectCallback.h"
#include "tunnels/wireguard/WireGuardApiImpl.h"

// Deleted at once, not later: once the interface lets it go, no reply may
// still reach the tunnel through it.
QSharedPointer<WireGuardApi> WireGuardApiCreatorImpl::createApi(
    QNetworkAccessManager *networkManager, WireGuardApiCallbacks *callbacks)
{
    return QSharedPointer<WireGuardApiImpl>::create(networkManager, callbacks);
}

QSharedPointer<WireGuardApi> WireGuardApiCreatorImpl::createDirectCallbackApi(
    const WireGuardConfig &config, WireGuardApiCallbacks *callbacks)
{
    return QSharedPointer<WireGuardApiDirectCallback>::create(config, callbacks);
}
