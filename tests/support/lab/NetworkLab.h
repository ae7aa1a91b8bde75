#pragma once

#include "ApplicationDirectory.h"
#include "LabProcess.h"
#include "LabResolver.h"
#include "LeakProbe.h"
#include "PeerNamespace.h"
#include "ScratchMount.h"

#include "serverlist/KelvoranServerSite.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class ConfigDirectory;
class QTemporaryDir;

namespace kelvoran::test {

// The network a tunnel test runs in, built inside a root test's sandbox:
//
//   client (the test process)  --veth-->  "isp"  --veth-->  "vpn"
//   192.0.2.2, 2001:db8:1::2             router           OpenVPN servers on
//   default route via the ISP            ISP resolver     198.51.100.10 and .11
//                                        target           (UDP 1194, TCP 443),
//                                                         VPN resolver on each
//                                                         server's tunnel address
//
// The target 203.0.113.10 / 2001:db8:3::10 answers ICMP and echoes on TCP and
// UDP port 7. The provider's web host (webAddress(), where ProviderLab runs
// its fakes) sits beside it in "isp". "vpn" forwards tunnel traffic to these
// two only. The servers
// accept user() with password() and push redirect-gateway def1 and their
// resolver. The client's resolv.conf names the ISP resolver; the settings
// point at a configuration directory with one site, "USA-Dallas", on the
// servers; the application directory holds the launcher as "openvpn".
//
// ocserv runs in "vpn" too: UDP 443 on the first server address and TCP 443
// there as well, reached through the TCP OpenVPN server, which passes every
// connection that is not OpenVPN on to it (port sharing, as providers run
// both on one port). It accepts the same user and password, presents a
// certificate of the lab CA for the address and hands out an address of
// openConnectNetwork(), the UDP server's resolver and a default route. The
// configuration directory lists it in "openconnect.json".
//
// Make one per test case or per test class, after KELVORAN_REQUIRE_SANDBOX().
class NetworkLab {
public:
    struct Account {
        QString user;
        QString password;
    };
    // The servers accept extraAccounts besides user() and password().
    explicit NetworkLab(const QList<Account> &extraAccounts = {});
    ~NetworkLab();
    NetworkLab(const NetworkLab &) = delete;
    NetworkLab &operator=(const NetworkLab &) = delete;

    bool isUp() const;
    // What failed while building, for the test's message.
    QString failure() const;

    static QString clientAddress() { return QStringLiteral("192.0.2.2"); }
    static QString clientAddress6() { return QStringLiteral("2001:db8:1::2"); }
    static QString ispGateway() { return QStringLiteral("192.0.2.1"); }
    static QString ispGateway6() { return QStringLiteral("2001:db8:1::1"); }
    // The client's outer link.
    static QString outerInterface() { return QStringLiteral("veth-isp"); }
    static QStringList serverAddresses() { return { "198.51.100.10", "198.51.100.11" }; }
    // Resolved by the ISP resolver and dns.json to both server addresses.
    static QString serverName() { return QStringLiteral("vpn.lab.example"); }
    static int udpPort() { return 1194; }
    static int tcpPort() { return 443; }
    static QString ispResolver() { return QStringLiteral("203.0.113.53"); }
    // The resolver pushed by the UDP and by the TCP server.
    static QString vpnResolver(const QString &protocol = QStringLiteral("udp"))
    {
        return protocol == QLatin1String("tcp") ? QStringLiteral("198.51.100.193")
                                                : QStringLiteral("198.51.100.129");
    }
    static QString target() { return QStringLiteral("203.0.113.10"); }
    static QString target6() { return QStringLiteral("2001:db8:3::10"); }
    static int echoPort() { return 7; }
    // Answered by both resolvers, each with its own address.
    static QString testName() { return QStringLiteral("whoami.lab.example"); }
    static QString ispAnswer() { return QStringLiteral("203.0.113.101"); }
    static QString vpnAnswer() { return QStringLiteral("203.0.113.102"); }
    // The provider's web host: both resolvers answer the name and its
    // subdomains with the address.
    static QString webHost() { return QStringLiteral("provider.lab.example"); }
    static QString webAddress() { return QStringLiteral("203.0.113.80"); }
    // Names the ISP resolver answers otherwise: a subdomain of the web host
    // with "0.0.0.0" beside webAddress(), and a name with an IPv6 address alone.
    static QString mixedWebName() { return "mixed." + webHost(); }
    static QString ipv6OnlyName() { return QStringLiteral("v6only.lab.example"); }
    // The VPN servers' WireGuard port, and the address of the WireGuard link
    // in "vpn", where the VPN resolver answers too (ProviderLab makes the link).
    static int wireGuardPort() { return 51820; }
    static QString wireGuardGateway() { return QStringLiteral("203.0.113.129"); }
    // An address in "isp" for a proxy a test runs there, and its name, which
    // the ISP resolver answers.
    static QString proxyAddress() { return QStringLiteral("203.0.113.70"); }
    static QString proxyName() { return QStringLiteral("proxy.lab.example"); }
    static QString siteId() { return QStringLiteral("USA-Dallas"); }
    // That site as the configured catalogue lists it; null where it lists none.
    static KelvoranServerSite site();
    static QString user() { return QStringLiteral("kelvoran-lab"); }
    // A leading blank, a double quote and a backslash, which every layer must carry.
    static QString password() { return QStringLiteral(" lab\"pass\\word"); }

    ConfigDirectory &configDirectory();
    // The site's OpenVPN file for "udp" or "tcp", a base name in configDirectory().
    static QString openVpnConfig(const QString &protocol);
    // What that file holds: the lab's site, shaped as the provider's are.
    static QString openVpnSite(const QString &protocol);
    ApplicationDirectory &applicationDirectory();
    // The lab's CA (PEM files), which issued the OpenVPN servers' certificate.
    QString caCertificate() const;
    QString caKey() const;
    // A client certificate of that CA for user() and its key, PEM files at
    // these paths, as providers hand them out; false when openssl failed.
    bool issueClientCertificate(const QString &certificate, const QString &key) const;
    // Queries each resolver got for name (any name when empty) from the client
    // (the ISP resolver) or through the tunnels (the VPN resolver).
    int ispQueries(const QString &name = QString());
    int vpnQueries(const QString &name = QString());
    LeakProbe &leakProbe();
    // See HostSnapshot: the client namespace's links, rules, routes, firewall
    // and resolv.conf.
    static QString snapshot();
    static QString snapshotDiff(const QString &before, const QString &after);
    // Options the server of "udp" or "tcp" pushes to user() beside its own,
    // from the next connection on (none: only its own).
    bool setUserPushes(const QString &protocol, const QStringList &options);
    // Everything the OpenVPN server of "udp" or "tcp" has logged.
    QByteArray serverLog(const QString &protocol);
    // Ends the OpenVPN server of "udp" or "tcp"; its clients lose the tunnel.
    void stopServer(const QString &protocol);

    static QString openConnectServer() { return serverAddresses()[0]; }
    static int openConnectPort() { return 443; }
    static QString openConnectNetwork() { return QStringLiteral("203.0.113.192/26"); }
    // "pin-sha256:<base64>" of ocserv's public key, as openconnect shows it.
    QString openConnectPin() const;
    // Everything ocserv has logged.
    QByteArray openConnectServerLog();
    // Ends ocserv and starts it anew: its clients lose the connection and
    // their sessions.
    bool restartOpenConnectServer();
    // Kills ocserv's worker processes, as a crash would: their clients lose
    // the connection but keep their sessions. The number killed.
    int dropOpenConnectConnections();

    // Servers that scramble their link packets, as the provider runs some:
    // the scramble relay in server mode on each server address, in front of
    // the stock UDP or TCP server. addScrambledServers() starts them and adds
    // their options (same cipher, digest and key as the plain ones) to the
    // site's config5.json.
    struct ScrambledServer {
        QString protocol; // "udp" or "tcp"
        int port;
        QString method;
        QString mask;
    };
    static QList<ScrambledServer> scrambledServers();
    bool addScrambledServers();
    // What the site offers besides its servers (ObfuscationPeers calls it):
    // stunnel in front of the TCP server on a port (0: none), and ShadowSocks
    // servers (the config5.json entries, empty: none). The lab alone writes
    // the site's config5.json and configs2.csv, from these and the scrambled
    // servers, so that no offer overwrites another.
    bool offerObfuscation(int stunnelPort, const QString &shadowSocksConfigs);
    // The ISP's end of the client's outer link, where the leak probe listens.
    QString captureInterface() const;

    PeerNamespace &isp();
    PeerNamespace &vpn();
    // The lab's python helpers (echo, capture, probe), for python3 -c.
    static QByteArray tools();

private:
    bool build();
    bool step(bool ok, const QString &what);
    bool run(const QString &program, const QStringList &arguments, PeerNamespace *peer = nullptr);
    bool makeCertificates();
    bool startServers();
    bool startOpenConnectServer();
    bool fillConfigDirectory();
    QString file(const QString &name) const;
    // config5.json and configs2.csv; throws as ConfigDirectory::write.
    void writeSite();

    QList<Account> m_accounts;
    QString m_failure;
    ScratchMount m_files;
    std::unique_ptr<PeerNamespace> m_isp;
    std::unique_ptr<PeerNamespace> m_vpn;
    std::unique_ptr<ApplicationDirectory> m_application;
    std::unique_ptr<ConfigDirectory> m_config;
    std::unique_ptr<LabResolver> m_ispResolver;
    std::unique_ptr<LabResolver> m_vpnResolver;
    std::unique_ptr<LeakProbe> m_leakProbe;
    LabProcess m_echo;
    LabProcess m_udpServer;
    LabProcess m_tcpServer;
    std::unique_ptr<QTemporaryDir> m_openConnectFiles;
    LabProcess m_openConnectServer;
    QList<LabProcess> m_scrambleRelays;
    QString m_openConnectPin;
    int m_stunnelPort = 0;
    QString m_shadowSocksConfigs;
    bool m_up = false;
};

} // namespace kelvoran::test
