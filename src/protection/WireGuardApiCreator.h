#pragma once

#include <QSharedPointer>

class QNetworkAccessManager;
class WireGuardApi;
class WireGuardApiCallbacks;
class WireGuardConfig;

// Makes the API objects of the WireGuard interfaces. They belong to the
// tunnels above this library, which install their creator at start-up; until
// then the installed one makes objects that only log.
class WireGuardApiCreator {
public:
    virtual ~WireGuardApiCreator() = default;

    // The API over the provider's setup service.
    virtual QSharedPointer<WireGuardApi> createApi(
        QNetworkAccessManager *networkManager, WireGuardApiCallbacks *callbacks)
        = 0;
    // The local API of a user's own configuration, answered without a request.
    virtual QSharedPointer<WireGuardApi> createDirectCallbackApi(
        const WireGuardConfig &config, WireGuardApiCallbacks *callbacks)
        = 0;

    // The creator in use for the whole process.
    static WireGuardApiCreator &installed();
    // Replaces it; a null pointer puts back the one that only logs.
    static void install(const QSharedPointer<WireGuardApiCreator> &creator);
};
