/*
 * Gives the address pools their shared text forms and the test for an address that can be
 * connected to.
 */
#include "IpPoolInterface.h"

QString IpPoolInterface::typeName(int type)
{
    switch (type) {
    case POOL_LIST:
        return QStringLiteral("POOL_LIST");
    case LOCAL_LOOKUP:
        return QStringLiteral("LOCAL_LOOKUP");
    case STATIC_IP:
        return QStringLiteral("STATIC_IP");
    case PINNED_STATIC_IP:
        return QStringLiteral("PINNED_STATIC_IP");
    case DEDICATED_STATIC_IP:
        return QStringLiteral("DEDICATED_STATIC_IP");
    }
    return QStringLiteral("UNKNOWN");
}

QString IpPoolInterface::addressListText(const QList<QHostAddress> &addresses, int firstIndex) const
{
    QString text = QStringLiteral("Type: ") + typeName() + QStringLiteral("\n");
    for (int i = 0; i < addresses.size(); ++i)
        text += QStringLiteral("Ip %1 : %2\n").arg(i).arg(addresses[i].toString());
    // firstIndex is read only when there is an address, and must then lie within the list; an
    // empty pool prints its type line alone.
    if (!addresses.isEmpty())
        text += QStringLiteral("First Ip %1 at position %2\n")
                    .arg(addresses[firstIndex].toString())
                    .arg(firstIndex);
    return text;
}

bool isUsableIpAddress(const QHostAddress &address)
{
    // Qt has separate dual-stack, IPv4 and IPv6 wildcard addresses, so each is ruled out by
    // itself.
    return !address.isNull() && address != QHostAddress(QHostAddress::Any)
        && address != QHostAddress(QHostAddress::AnyIPv4)
        && address != QHostAddress(QHostAddress::AnyIPv6)
        && address.toString() != QLatin1String("0.0.0.0");
}
