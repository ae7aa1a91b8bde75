#pragma once

#include "LabProcess.h"

#include <QString>
#include <QTemporaryDir>

namespace kelvoran::test {

class NetworkLab;

// The provider's obfuscation servers on both VPN servers, in "vpn":
// stunnel in front of the TCP OpenVPN server (port sharing passes it on),
// ss-server (verbose, so its output names every connection it makes) and the
// build's WebSocket-tunnel server, which reaches both stock servers. The
// site's files offer all three: stunnel on the TCP option, a ShadowSocks
// server with its enciphered password, and wstunnel.json. Make one after the
// NetworkLab (and before a ProviderLab, whose bundle carries the files), as root.
class ObfuscationPeers {
public:
    explicit ObfuscationPeers(NetworkLab &lab);
    ~ObfuscationPeers();
    ObfuscationPeers(const ObfuscationPeers &) = delete;
    ObfuscationPeers &operator=(const ObfuscationPeers &) = delete;

    bool isUp() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    static int stunnelPort() { return 8443; }
    static int shadowSocksPort() { return 8388; }
    static QString shadowSocksSecret() { return QStringLiteral("lab ss \"secret\""); }
    static int wsTunnelPort() { return 8458; }
    // A certificate of the lab CA and its key, for further peers.
    QString certificate() const { return m_files.filePath("server.crt"); }
    QString key() const { return m_files.filePath("server.key"); }

    LabProcess &stunnel() { return m_stunnel; }
    LabProcess &shadowSocks() { return m_shadowSocks; }
    LabProcess &wsTunnel() { return m_wsTunnel; }

private:
    bool makeCertificate(const NetworkLab &lab);
    bool startStunnel(NetworkLab &lab);
    bool startShadowSocks(NetworkLab &lab);
    bool startWsTunnel(NetworkLab &lab);
    bool offerOnSite(NetworkLab &lab);

    QTemporaryDir m_files;
    LabProcess m_stunnel;
    LabProcess m_shadowSocks;
    LabProcess m_wsTunnel;
    QString m_failure;
};

} // namespace kelvoran::test
