#include "os/NetmaskConverter.h"

#include <QStringList>
#include <QtGlobal>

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
    const QStringList parts = netmask.split(QLatin1Char('.'));
    if (parts.size() < 4)
        return invalidPrefixLength;
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) + parts.at(i).toUInt();
    if (value == 0)
        return 0;
    // The ones must form one run that ends at the highest set bit.
    int ones = 0;
    bool seenOne = false;
    for (; value != 0; value >>= 1) {
        if (value & 1) {
            ++ones;
            seenOne = true;
        } else if (seenOne) {
            return invalidPrefixLength;
        }
    }
    return ones;
}
