/*
 * Stores one peer's values as given, without checks or conversion, so that an empty key, an
 * invalid time or a zero interval reaches the accessors with its meaning unchanged.
 */
#include "protection/WireGuardPeerDump.h"

WireGuardPeerDump::WireGuardPeerDump(const QString &publicKey, const QString &presharedKey,
    const Endpoint &endpoint, const QList<CidrAddress> &allowedIps,
    const QDateTime &latestHandshake, quint64 receivedBytes, quint64 sentBytes,
    int persistentKeepalive)
    : m_publicKey(publicKey),
      m_presharedKey(presharedKey),
      m_endpoint(endpoint),
      m_allowedIps(allowedIps),
      m_latestHandshake(latestHandshake),
      m_receivedBytes(receivedBytes),
      m_sentBytes(sentBytes),
      m_persistentKeepalive(persistentKeepalive)
{
}
