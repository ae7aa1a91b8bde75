#pragma once

#include <QString>

// Whether a network link name may be handed to the kernel, ip, iptables and wg
// as it stands: 1 to 15 bytes (the kernel keeps 16 with the closing zero),
// not "." or "..", without "/" (wg turns the name into a socket path), white
// space or control characters, without ":" (an alias to ip), "+" (a wildcard
// to iptables; "+" alone is every link) or "!" (a negation to iptables), and
// not beginning with "-", which a tool could read as an option.
bool isValidLinkName(const QString &name);
