#pragma once

#include "protection/CidrAddress.h"
#include "protection/Endpoint.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One peer of a WireGuard link as "wg show <link> dump" reports it.
class WireGuardPeerDump {
public:
    WireGuardPeerDump(const QString &publicKey, const QString &presharedKey,
        const Endpoint &endpoint, const QList<CidrAddress> &allowedIps,
        const QDateTime &latestHandshake, quint64 receivedBytes, quint64 sentBytes,
        int persistentKeepalive);

    QString publicKey() const { return m_publicKey; }
    // Empty when the peer has none.
    QString presharedKey() const { return m_presharedKey; }
    bool hasPresharedKey() const { return !m_presharedKey.isEmpty(); }
    // The empty endpoint when the peer has none yet.
    Endpoint endpoint() const { return m_endpoint; }
    QList<CidrAddress> allowedIps() const { return m_allowedIps; }
    // In UTC; invalid when no handshake has happened.
    QDateTime latestHandshake() const { return m_latestHandshake; }
    quint64 receivedBytes() const { return m_receivedBytes; }
    quint64 sentBytes() const { return m_sentBytes; }
    // Seconds; 0 when off.
    int persistentKeepalive() const { return m_persistentKeepalive; }
    bool hasPersistentKeepalive() const { return m_persistentKeepalive != 0; }

private:
    QString m_publicKey;
    QString m_presharedKey;
    Endpoint m_endpoint;
    QList<CidrAddress> m_allowedIps;
    QDateTime m_latestHandshake;
    quint64 m_receivedBytes;
    quint64 m_sentBytes;
    int m_persistentKeepalive;
};
