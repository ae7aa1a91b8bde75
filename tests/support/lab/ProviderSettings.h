#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kelvoran::test {

// What the provider lab's fakes check requests against and answer with.
// testValues() gives the repository's test keys (provider/ProviderTestKeys.h)
// and a lab account; a demo lab passes its own.
struct ProviderSettings {
    QByteArray signingSeed; // Ed25519 seed, 32 bytes
    QString checksumKey; // 64 hexadecimal characters
    QString announcementKey; // 64 hexadecimal characters
    QString accountSalt; // 16 characters
    // Checked by the account API (form fields), the key service and the setup API.
    QString user;
    QString password;
    // The account API's answer to those credentials: "logo", "security-token",
    // "ips" (dedicated sites; "wireguard-privatekey" is what the key service
    // hands out for that "Dedicated" address) and "nextduedate".
    QJsonObject account;
    // The version service's answer ("current-version", "download-url", "changelog-url").
    QJsonObject version;
    // The geolocation service's answer ("latitude", "longitude", "country_code3").
    QJsonObject location;
    // The announcement service's answer ("banner", "announcement").
    QJsonObject advertisement;
    // Served at /logo.png.
    QByteArray logo;

    static ProviderSettings testValues();
};

} // namespace kelvoran::test
