#pragma once

#include <QString>

// Whether a text is an IPv6 address in its plain text form, as inet_pton
// reads it: hexadecimal groups and colons, perhaps ending in a dotted quad.
// No scope id ("%eth0"), no brackets, no blanks: QHostAddress forgives blanks
// and takes any text after "%" as the scope, which would then travel with the
// address into a file or command line.
bool isIpv6Address(const QString &text);
