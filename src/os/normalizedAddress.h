#pragma once

#include <QHostAddress>

// The one form of an address that comparisons use: an IPv4-mapped IPv6
// address (::ffff:198.51.100.11) is the IPv4 address the kernel sends to,
// and any text the parser reads gives its canonical form. Scope ids stay:
// fe80::1%eth0 and fe80::1%eth1 are different hosts.
QHostAddress normalizedAddress(const QHostAddress &address);
