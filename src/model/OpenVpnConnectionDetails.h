/*
 * Plain value holder for one OpenVPN connection: the constructor fills it, the getters hand out
 * copies, and addCipher is the one method that changes it later.
 */
#pragma once

#include <QString>
#include <QStringList>

// One OpenVPN way of reaching a site, as the frontend's site record carries it.
class OpenVpnConnectionDetails {
public:
    OpenVpnConnectionDetails() = default;
    OpenVpnConnectionDetails(int protocol, const QStringList &ciphers, int port,
        const QString &auth, int stunnelPort, bool obfuscated);

    int protocol() const { return m_protocol; }
    QStringList ciphers() const { return m_ciphers; }
    int port() const { return m_port; }
    QString auth() const { return m_auth; }
    int stunnelPort() const { return m_stunnelPort; }
    bool obfuscated() const { return m_obfuscated; }

    void addCipher(const QString &cipher);

private:
    // Same codes as protocolToString, 0 for UDP and 1 for TCP, so a default object counts as UDP.
    int m_protocol = 0;
    QStringList m_ciphers;
    int m_port = 0;
    QString m_auth;
    int m_stunnelPort = 0;
    bool m_obfuscated = false;
};
