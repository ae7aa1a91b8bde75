#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// One element of the stored dedicated-IP list, as the settings file holds it
// (the WireGuard key data deciphered). The server-list library turns it into a
// site and back; the members start with the defaults of an absent key.
struct DedicatedIpEntry {
    QString countryCode;
    // The user's name for the site.
    QString comment;
    bool serverManaged = false;
    QString ipAddress = QStringLiteral("0.0.0.0");
    // "UDP", "TCP" or empty for either, as stored.
    QString openVpnProtocol;
    // 0 allows any port; not range-checked here.
    int openVpnPort = 0;
    bool wireGuardSupported = false;
    int wireGuardPort = 9443;
    bool openConnectSupported = true;
    // Nothing stored: the provider's default OpenConnect port.
    std::optional<int> openConnectPort;
    bool openVpnSupported = true;
    QByteArray wireGuardKeyData;
};
