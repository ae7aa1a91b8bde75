/*
 * Maps the name of a tunnel kind to connection preferences that point at the lab's own servers.
 * The three kinds that carry OpenVPN inside another tunnel share wrapped(); the others are built
 * in preferences() or by EngineLab. Kinds are matched by string, so a new one needs an entry in
 * names(), a branch in preferences() and its executables in programs().
 */
#include "TunnelKinds.h"

#include "EngineLab.h"
#include "NetworkLab.h"
#include "ObfuscationPeers.h"
#include "ProviderLab.h"

#include "base/InstalledFiles.h"
#include "model/ConnectVia.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "model/WireGuardConnectionPreferences.h"
#include "serverlist/ServerCatalogue.h"

namespace kelvoran::test {

namespace {

ServerSiteDetails labSite()
{
    return toServerSiteDetails(NetworkLab::site());
}

// For the three outer tunnels that carry OpenVPN over TCP. The last two arguments are the outer
// tunnel's port, and each is 0 unless the mode is its own: SecureTunnelShadowSocks gives the
// shadowsocks port and 0, SecureTunnelSTunnel gives 0 and 0.
QSharedPointer<ConnectionPreferences> wrapped(SecureTunnelMode mode)
{
    return QSharedPointer<OpenVpnConnectionPreferences>::create(labSite(), ConnectVia::tcp(),
        QStringLiteral("AES-256-GCM"), QStringLiteral("SHA512"), NetworkLab::tcpPort(),
        QList<int> { NetworkLab::tcpPort() }, mode,
        mode == SecureTunnelShadowSocks ? ObfuscationPeers::shadowSocksPort() : 0,
        mode == SecureTunnelWsTunnel ? ObfuscationPeers::wsTunnelPort() : 0);
}

} // namespace

QStringList TunnelKinds::names()
{
    return { QStringLiteral("stunnel"), QStringLiteral("shadowsocks"), QStringLiteral("wstunnel"),
        QStringLiteral("scramble"), QStringLiteral("openconnect"), QStringLiteral("wireguard") };
}

QSharedPointer<ConnectionPreferences> TunnelKinds::preferences(const QString &kind)
{
    if (kind == QLatin1String("stunnel"))
        return wrapped(SecureTunnelSTunnel);
    if (kind == QLatin1String("shadowsocks"))
        return wrapped(SecureTunnelShadowSocks);
    if (kind == QLatin1String("wstunnel"))
        return wrapped(SecureTunnelWsTunnel);
    if (kind == QLatin1String("scramble")) {
        for (const NetworkLab::ScrambledServer &server : NetworkLab::scrambledServers()) {
            // A server without a method is skipped. If none has one, the loop ends, no later name
            // matches and the caller gets null, as for an unknown kind.
            if (!server.method.isEmpty())
                return EngineLab::openVpnPreferences(server.protocol, server.port);
        }
    }
    if (kind == QLatin1String("openconnect"))
        return QSharedPointer<OpenConnectConnectionPreferences>::create(
            labSite(), ConnectVia::udp());
    // WireGuard gets the port of the provider lab's API instead of a VPN server's port.
    if (kind == QLatin1String("wireguard"))
        return QSharedPointer<WireGuardConnectionPreferences>::create(
            labSite(), ProviderLab::apiPort());
    return {};
}

QStringList TunnelKinds::programs()
{
    // The launchers run under their own names until they become the tunnel
    // program; the installed wrappers may be copies or links.
    return { QStringLiteral("openvpn"), QStringLiteral("openconnect"),
        QStringLiteral("wireguard-go"), QStringLiteral("stunnel4"),
        QLatin1String(InstalledFiles::stunnel542), QLatin1String(InstalledFiles::ssLocal),
        QLatin1String(InstalledFiles::wsTunnel), QLatin1String(InstalledFiles::scrambleRelay) };
}

} // namespace kelvoran::test
