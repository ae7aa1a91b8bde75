#pragma once

#include "LabProcess.h"

#include <QString>
#include <QTemporaryDir>

namespace kelvoran::test {

class NetworkLab;

// The provider's obfuscation servers on both VPN servers, in "vpn":
// stunnel in front of the TCP OpenVPN server (port sharing passes it on), and
// ss-server (verbose, so its output names every connection it makes). The
// site's files offer both: stunnel on the TCP option, a ShadowSocks server
// with its enciphered password. Make one after the NetworkLab, as root.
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
    // A certificate of the lab CA and its key, for further peers.
    QString certificate() const { return m_files.filePath("server.crt"); }
    QString key() const { return m_files.filePath("server.key"); }

    LabProcess &stunnel() { return m_stunnel; }
    LabProcess &shadowSocks() { return m_shadowSocks; }

private:
    bool makeCertificate(const NetworkLab &lab);
    bool startStunnel(NetworkLab &lab);
    bool startShadowSocks(NetworkLab &lab);
    void offerOnSite(NetworkLab &lab);

    QTemporaryDir m_files;
    LabProcess m_stunnel;
    LabProcess m_shadowSocks;
    QString m_failure;
};

} // namespace kelvoran::test
