#pragma once

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ConnectionPreferences;

namespace kelvoran::test {

// The tunnel kinds besides plain OpenVPN, as a user picks them for the lab's
// site: OpenVPN over "stunnel", "shadowsocks", "wstunnel" (the WebSocket
// tunnel) and "scramble" (a scrambled server through the relay), and
// "openconnect" and "wireguard". Each needs its peers in the lab: the
// ObfuscationPeers (with the WebSocket tunnel server),
// NetworkLab::addScrambledServers(), a ProviderLab for WireGuard.
class TunnelKinds {
public:
    static QStringList names();
    // Null for a name not in names().
    static QSharedPointer<ConnectionPreferences> preferences(const QString &kind);
    // The programs a connection of the kind runs on the client's side, by
    // the names of their executables.
    static QStringList programs();
};

} // namespace kelvoran::test
