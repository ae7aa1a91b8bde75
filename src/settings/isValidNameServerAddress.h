#pragma once

#include <QString>

// A name server as the settings store it and root writes it into the
// resolver configuration: an IPv4 address in its four-number form or a plain
// IPv6 address, nothing around it. The writers and the readers of the stored
// DNS choices apply this one rule.
bool isValidNameServerAddress(const QString &address);
