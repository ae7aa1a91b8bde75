#pragma once

#include <QHostAddress>
#include <QString>

// Turns IPv4 prefix lengths into dotted masks and back.
class NetmaskConverter {
public:
    // Prefix lengths outside 0 to 32 are clamped into that range.
    QHostAddress prefixLengthToNetmask(int prefixLength) const;
    // The prefix length 0 to 32, or 33 when the text is not a usable mask:
    // a dotted quad whose ones run unbroken from the top bit.
    int netmaskToPrefixLength(const QString &netmask) const;

    static constexpr int invalidPrefixLength = 33;
};
