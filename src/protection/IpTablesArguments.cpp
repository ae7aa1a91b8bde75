/*
 * Parses text as an address and accepts it only when the IPv4 or the IPv6 check passes.
 */
#include "protection/IpTablesArguments.h"

#include "os/linux/IpArguments.h"

QHostAddress IpTablesArguments::hostAddress(const QString &text)
{
    const QHostAddress address(text);
    if (IpArguments::isAddress(address, QAbstractSocket::IPv4Protocol)
        || IpArguments::isAddress(address, QAbstractSocket::IPv6Protocol))
        return address;
    return QHostAddress();
}
