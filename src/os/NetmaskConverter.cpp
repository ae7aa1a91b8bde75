#include "os/NetmaskConverter.h"

#include <QtAlgorithms>
#include <QtGlobal>

#include <arpa/inet.h>

QHostAddress NetmaskConverter::prefixLengthToNetmask(int prefixLength) const
{
    const int bits = qBound(0, prefixLength, 32);
    const quint64 value = Q_UINT64_C(0xFFFFFFFF) << (32 - bits);
    const QString dotted = QStringLiteral("%1.%2.%3.%4")
                               .arg((value >> 24) & 0xFF)
                               .arg((value >> 16) & 0xFF)
                               .arg((value >> 8) & 0xFF)
                               .arg(value & 0xFF);
    return QHostAddress(dotted);
}

int NetmaskConverter::netmaskToPrefixLength(const QString &netmask) const
{
    in_addr address {};
    if (inet_pton(AF_INET, netmask.toLatin1().constData(), &address) != 1)
        return invalidPrefixLength;
    const quint32 mask = ntohl(address.s_addr);
    // A run of ones from the top bit: the host bits below it, plus one, are
    // a power of two (or zero for /0).
    const quint32 hostBits = ~mask;
    if ((hostBits & (hostBits + 1)) != 0)
        return invalidPrefixLength;
    return int(qPopulationCount(mask));
}
