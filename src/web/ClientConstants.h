#pragma once

#include <QByteArray>
#include <QString>

// The provider's web services, each with a default host of the build and a
// setting that overrides it (ServiceHosts).
enum class WebService {
    AccountApi,
    Update,
    Version,
    PublicIp,
    Geolocation,
    Announcement,
    KeyService,
    Support,
    WireGuardInstall,
};

// The values the build fixes for the provider's services. They are public
// identifiers: a key that checks signatures, keys and a salt the services
// expect in queries. Nothing relies on them to keep user data secret.
class ClientConstants {
public:
    // The raw 32 bytes of the Ed25519 key that checks content signatures.
    static QByteArray contentSignaturePublicKey();
    // 64 hexadecimal characters each.
    static QString checksumKey();
    static QString announcementKey();
    // 16 characters.
    static QString accountSalt();
    static QString defaultHost(WebService service);
};
