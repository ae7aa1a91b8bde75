/*
 * Rewrites an IPv4-mapped IPv6 address as plain IPv4 after testing its first twelve bytes, and
 * returns other addresses unchanged.
 */
#include "os/normalizedAddress.h"

QHostAddress normalizedAddress(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return address;
    }
    if (bytes[10] != 0xff || bytes[11] != 0xff)
        return address;
    // Bytes 198, 51, 100, 11 become 0xC633640B, the host-order number QHostAddress expects.
    return QHostAddress((quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16)
        | (quint32(bytes[14]) << 8) | quint32(bytes[15]));
}
