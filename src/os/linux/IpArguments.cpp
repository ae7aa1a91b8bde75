#include "os/linux/IpArguments.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// The kernel keeps link names in 16 bytes with the closing zero.
const int maximumInterfaceNameBytes = 15;
// The smallest MTU that IPv4 allows; the largest an ip link can carry.
const int minimumMtu = 68;
const int maximumMtu = 65535;

bool isForbiddenInName(QChar character)
{
    return character == QLatin1Char('/') || character == QLatin1Char(':') || character.isSpace()
        || character.category() == QChar::Other_Control;
}

} // namespace

bool IpArguments::isInterfaceName(const QString &name)
{
    const int bytes = name.toUtf8().size();
    return bytes >= 1 && bytes <= maximumInterfaceNameBytes && name != QLatin1String(".")
        && name != QLatin1String("..")
        && std::none_of(name.cbegin(), name.cend(), isForbiddenInName);
}

bool IpArguments::isLinkType(const QString &type)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]+$"));
    return pattern.match(type).hasMatch();
}

bool IpArguments::isAddress(
    const QHostAddress &address, QAbstractSocket::NetworkLayerProtocol family)
{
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
