#pragma once

#include "os/linux/IpOutcome.h"
#include "os/linux/IpToolNotFound.h"
#include "os/linux/RouteNetlink.h"
#include "os/linux/ToolLocator.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// Thrown by IpLink when the ip tool is in none of its places.
class IpLinkNotFound : public IpToolNotFound { };

// Changes links and interface addresses over rtnetlink, as root: one request
// and its answer for each operation. Made for the one or two changes a
// caller needs; the ip tool must still be in place, as the system is checked
// for it, and its absence is thrown. Every operation answers its outcome (an
// address that is already there counts as added). A change with an invalid
// name, address, prefix length or MTU is not sent and fails.
class IpLink {
public:
    // Takes the first existing candidate; throws IpLinkNotFound when none exists.
    explicit IpLink(const QStringList &candidates = ToolLocator::ipCandidates(),
        const RouteNetlink::Exchange &exchange = RouteNetlink::exchange);

    IpOutcome setInterfaceUp(const QString &name);
    IpOutcome addLink(const QString &name, const QString &type);
    IpOutcome addWireGuardLink(const QString &name);
    IpOutcome deleteLink(const QString &name);
    IpOutcome deleteWireGuardLink(const QString &name);
    IpOutcome setMtu(const QString &name, int mtu);
    IpOutcome addAddress(const QString &name, const QHostAddress &address, int prefixLength);
    IpOutcome addAddressWithPeer(const QString &name, const QHostAddress &address, int prefixLength,
        const QHostAddress &peer);
    IpOutcome deleteAddress(const QString &name, const QHostAddress &address, int prefixLength);
    // An address added with a peer is only found again with that peer.
    IpOutcome deleteAddressWithPeer(const QString &name, const QHostAddress &address,
        int prefixLength, const QHostAddress &peer);
    // The kind the kernel gives the link ("wireguard", "tun", "veth", ...),
    // empty for a link without one (a physical device); none when there is
    // no such link.
    std::optional<QString> linkKind(const QString &name);
    IpOutcome addIpv6Address(const QString &name, const QHostAddress &address, int prefixLength);
    IpOutcome deleteIpv6Address(const QString &name, const QHostAddress &address, int prefixLength);

private:
    // Sends the request the builder makes for the link's index; a link that
    // is not there fails as ip fails it, before anything is sent.
    IpOutcome change(IpOutcome::Change change, bool argumentsValid, const QStringList &words,
        const QString &name, const std::function<NetlinkRequest(int index)> &request) const;
    IpOutcome changeAddress(bool add, const QString &name, const QHostAddress &address,
        int prefixLength, const QHostAddress &peer, bool argumentsValid) const;

    RouteNetlink::Exchange m_exchange;
};
