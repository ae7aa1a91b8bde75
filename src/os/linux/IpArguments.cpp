/*
 * Checks values meant for ip commands: link types, addresses, networks and MTUs. The checks are
 * independent, change nothing and only answer yes or no, so refusing a value is up to the caller.
 */
#include "os/linux/IpArguments.h"

#include <QRegularExpression>

namespace {

// The smallest MTU that IPv4 allows; the largest an ip link can carry.
const int minimumMtu = 68;
const int maximumMtu = 65535;

} // namespace

bool IpArguments::isLinkType(const QString &type)
{
    // Anchoring makes the whole text match: "wireguard" passes, while an empty text, "-d" or "a b"
    // does not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9_]+")));
    return pattern.match(type).hasMatch();
}

bool IpArguments::isAddress(
    const QHostAddress &address, QAbstractSocket::NetworkLayerProtocol family)
{
    // An address with a scope, such as fe80::1%eth0, is refused even when the family fits.
    return address.protocol() == family && address.scopeId().isEmpty();
}

bool IpArguments::isNetwork(const QHostAddress &address, int prefixLength)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return prefixLength >= 0 && prefixLength <= 32;
    case QAbstractSocket::IPv6Protocol:
        return address.scopeId().isEmpty() && prefixLength >= 0 && prefixLength <= 128;
    default:
        return false;
    }
}

bool IpArguments::isMtu(int mtu)
{
    return mtu >= minimumMtu && mtu <= maximumMtu;
}
