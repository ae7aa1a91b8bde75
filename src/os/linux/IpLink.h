#pragma once

#include "os/linux/IpOutcome.h"
#include "os/linux/IpToolNotFound.h"
#include "os/linux/ToolLocator.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// Thrown by IpLink when the ip tool is in none of its places.
class IpLinkNotFound : public IpToolNotFound { };

// Changes links and interface addresses through the ip tool, as root. Made for
// the one or two commands a caller needs, so the tool is looked up each time.
// A missing tool is thrown; every operation answers its outcome (an address
// that is already there counts as added). A command with an invalid name,
// address, prefix length or MTU is not run and fails.
class IpLink {
public:
    // Takes the first existing candidate; throws IpLinkNotFound when none exists.
    explicit IpLink(const QStringList &candidates = ToolLocator::ipCandidates());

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
    IpOutcome run(
        IpOutcome::Change change, bool argumentsValid, const QStringList &arguments) const;

    QString m_program;
};
