/*
 * Stores the values of one OpenVPN connection unchecked, and lets ciphers be appended afterwards.
 */
#include "model/OpenVpnConnectionDetails.h"

OpenVpnConnectionDetails::OpenVpnConnectionDetails(int protocol, const QStringList &ciphers,
    int port, const QString &auth, int stunnelPort, bool obfuscated)
    : m_protocol(protocol),
      m_ciphers(ciphers),
      m_port(port),
      m_auth(auth),
      m_stunnelPort(stunnelPort),
      m_obfuscated(obfuscated)
{
}

void OpenVpnConnectionDetails::addCipher(const QString &cipher)
{
    // Order is kept and duplicates are not filtered.
    m_ciphers.append(cipher);
}
