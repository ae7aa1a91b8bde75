#pragma once

#include <QHostAddress>
#include <QString>

// Checks of the values that the firewall guards hand to iptables, which runs
// as root. A value that fails is left out of the rules; the guard then rejects
// that traffic like any other, which is the safe side for a kill switch.
class IpTablesArguments {
public:
    // The address that a host rule may name: an IPv4 or IPv6 address without a
    // scope id, never a host name (iptables would look names up through DNS).
    // A null address for anything else.
    static QHostAddress hostAddress(const QString &text);
};
