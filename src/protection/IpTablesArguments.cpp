#include "protection/IpTablesArguments.h"

#include "os/linux/IpArguments.h"

bool IpTablesArguments::isInterfaceName(const QString &name)
{
    return IpArguments::isInterfaceName(name) && !name.startsWith(QLatin1Char('-'))
        && !name.contains(QLatin1Char('+')) && !name.contains(QLatin1Char('!'));
}

QHostAddress IpTablesArguments::hostAddress(const QString &text)
{
    const QHostAddress address(text);
    if (IpArguments::isAddress(address, QAbstractSocket::IPv4Protocol)
        || IpArguments::isAddress(address, QAbstractSocket::IPv6Protocol))
        return address;
    return QHostAddress();
}
