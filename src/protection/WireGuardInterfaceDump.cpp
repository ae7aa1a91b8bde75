/*
 * Builds a link's record in two steps: the constructor takes the link's own values, then
 * appendPeer adds its peers in the order of the calls.
 */
#include "protection/WireGuardInterfaceDump.h"

WireGuardInterfaceDump::WireGuardInterfaceDump(const QString &name, const QString &privateKey,
    const QString &publicKey, int listeningPort, int fwmark, bool hasFwmark)
    : m_name(name),
      m_privateKey(privateKey),
      m_publicKey(publicKey),
      m_listeningPort(listeningPort),
      m_fwmark(fwmark),
      m_hasFwmark(hasFwmark)
{
}

void WireGuardInterfaceDump::appendPeer(const WireGuardPeerDump &peer)
{
    m_peers.append(peer);
}
