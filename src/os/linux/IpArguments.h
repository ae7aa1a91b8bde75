#pragma once

#include <QHostAddress>
#include <QString>

// Checks of the values that IpLink and IpRoute hand to the ip tool, which runs
// as root. The arguments never pass through a shell; these checks keep a
// malformed value (an empty name, a null address, an address of the wrong
// family, a prefix out of range) from turning into a different command on the
// wrong object.
class IpArguments {
public:
    // A link type such as "wireguard" or "bridge".
    static bool isLinkType(const QString &type);
    // A usable address of the family, without a scope id.
    static bool isAddress(
        const QHostAddress &address, QAbstractSocket::NetworkLayerProtocol family);
    // An IPv4 or IPv6 address with a prefix length in range for its family.
    static bool isNetwork(const QHostAddress &address, int prefixLength);
    static bool isMtu(int mtu);
};
