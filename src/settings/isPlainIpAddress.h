#pragma once

#include <QHostAddress>
#include <QString>

// An IP address as the settings store it where root takes it (name servers,
// pinned server addresses): IPv4 in its four-number form or a plain IPv6
// address, nothing around it. QHostAddress alone would also take blanks, a
// scope id of any text, and shorthands such as "10.1" for another address.
bool isPlainIpAddress(const QString &text);

// The address of a stored text: none for an empty text, and none, with a log
// line naming where the text was stored, for one isPlainIpAddress refuses.
QHostAddress plainIpAddressFromStored(const QString &text, const QString &where);

// Whether a writer may store the address: none (stored as an empty text) or
// one whose text isPlainIpAddress takes.
bool isStorableIpAddress(const QHostAddress &address);
