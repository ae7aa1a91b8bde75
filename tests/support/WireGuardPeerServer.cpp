/*
 * Sets up a WireGuard server in a peer namespace, one step after another, during construction.
 * start() returns the text of the first step that failed, or an empty string, and isUp() rests on
 * that text alone. The keys a client needs stay in the members, while the server's private key
 * lives only in start().
 */
#include "WireGuardPeerServer.h"

#include "PeerNamespace.h"
#include "SecretFile.h"
#include "TestTime.h"
#include "ToolRun.h"

namespace kelvoran::test {

WireGuardPeerServer::WireGuardPeerServer(PeerNamespace &peer, const QString &link)
{
    m_failure = start(peer, link);
}

QString WireGuardPeerServer::start(PeerNamespace &peer, const QString &link)
{
    m_clientKey = toolOutput("wg", { "genkey" });
    const QString serverKey = toolOutput("wg", { "genkey" });
    m_sharedKey = toolOutput("wg", { "genpsk" });
    m_clientPublic = toolOutput("wg", { "pubkey" }, m_clientKey.toLatin1());
    m_serverPublic = toolOutput("wg", { "pubkey" }, serverKey.toLatin1());
    // The private keys need no check of their own: without one, pubkey gets empty input, fails and
    // leaves the public key empty.
    if (m_clientPublic.isEmpty() || m_serverPublic.isEmpty() || m_sharedKey.isEmpty())
        return QStringLiteral("no keys from wg");

    if (!peer.start("wireguard-go", { "-f", link }))
        return QStringLiteral("wireguard-go did not start");
    // The interface appears some time after the process starts, and the commands below need it to
    // exist.
    if (!QTest::qWaitFor(
            [&] {
                return peer.run("ip", { "link", "show", link }) == 0;
            },
            scaled(10000)))
        return QStringLiteral("no link ") + link;
    const SecretFile serverFile("[Interface]\nPrivateKey = " + serverKey
        + "\nListenPort = 51820\n\n[Peer]\nPublicKey = " + m_clientPublic
        + "\nPresharedKey = " + m_sharedKey + "\nAllowedIPs = 192.0.2.2/32\n");
    if (peer.run("wg", { "setconf", link, serverFile.path() }) != 0)
        return QStringLiteral("wg setconf failed");
    if (peer.run("ip", { "addr", "add", "192.0.2.1/24", "dev", link }) != 0)
        return "no address on " + link;
    if (peer.run("ip", { "link", "set", link, "up" }) != 0)
        return link + " is not up";
    return QString();
}

} // namespace kelvoran::test
