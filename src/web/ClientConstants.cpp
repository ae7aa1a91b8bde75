/*
 * Turns the macros the build defines into Qt values. Each call returns its own value, and nothing
 * is read from settings here, so an overriding host has to be looked up by the caller.
 */
#include "web/ClientConstants.h"

QByteArray ClientConstants::contentSignaturePublicKey()
{
    // The macro holds Base64 text, so callers get the decoded bytes, not the text.
    return QByteArray::fromBase64(KELVORAN_CONTENT_SIGNATURE_KEY);
}

QString ClientConstants::checksumKey()
{
    return QStringLiteral(KELVORAN_CHECKSUM_KEY);
}

QString ClientConstants::announcementKey()
{
    return QStringLiteral(KELVORAN_ANNOUNCEMENT_KEY);
}

QString ClientConstants::accountSalt()
{
    return QStringLiteral(KELVORAN_ACCOUNT_SALT);
}

QString ClientConstants::defaultHost(WebService service)
{
    // Without a default label, a compiler can warn when a new service has no case here.
    switch (service) {
    case WebService::AccountApi:
        return QStringLiteral(KELVORAN_HOST_ACCOUNT_API);
    case WebService::Update:
        return QStringLiteral(KELVORAN_HOST_UPDATE);
    case WebService::Version:
        return QStringLiteral(KELVORAN_HOST_VERSION);
    case WebService::PublicIp:
        return QStringLiteral(KELVORAN_HOST_PUBLIC_IP);
    case WebService::Geolocation:
        return QStringLiteral(KELVORAN_HOST_GEOLOCATION);
    case WebService::Announcement:
        return QStringLiteral(KELVORAN_HOST_ANNOUNCEMENT);
    case WebService::KeyService:
        return QStringLiteral(KELVORAN_HOST_KEY_SERVICE);
    case WebService::Support:
        return QStringLiteral(KELVORAN_HOST_SUPPORT);
    case WebService::WireGuardInstall:
        return QStringLiteral(KELVORAN_HOST_WIREGUARD_INSTALL);
    }
    // Reached only by a value outside the enumeration; the result is then a null string.
    return QString();
}
