/*
 * Builds a requester that starts one key refresher per request and ties its two signals to the
 * request's callbacks.
 */
#include "backend/WireGuardKeyRequest.h"

#include "tunnels/wireguard/WireGuardKeyRefresherApi.h"

WireGuardKeyRequester keyServiceRequester(QNetworkAccessManager *manager, OsAbstraction *os)
{
    return [manager, os](const WireGuardKeyRequest &request) -> std::unique_ptr<QObject> {
        auto refresher = std::make_unique<WireGuardKeyRefresherApi>(
            manager, os, request.username, request.dedicatedIp, request.securityToken);
        // The refresher is also the receiver, so destroying it drops both connections and neither
        // callback can run afterwards.
        QObject::connect(refresher.get(), &WireGuardKeyRefresherApi::wireguardKeyReceived,
            refresher.get(), request.received, Qt::DirectConnection);
        WireGuardKeyRefresherApi *asked = refresher.get();
        const auto failed = request.failed;
        QObject::connect(
            asked, &WireGuardKeyRefresherApi::wireguardKeyRefreshFailed, asked,
            [asked, failed] { failed(asked->failureReason()); }, Qt::DirectConnection);
        // Started only after both connections exist, so that even an immediate answer is
        // delivered.
        refresher->getWireguardKey();
        return refresher;
    };
}
