#pragma once

#include <QString>

namespace kelvoran::test {

// What the client may change on a machine, read in the test's namespace by
// the same tool that guards the real machine around the suite: links with
// their kinds, IPv4 and IPv6 rules and routes of every table, iptables and
// ip6tables rules, and /etc/resolv.conf (link target, owner, mode, text).
class HostSnapshot {
public:
    static QString take();
    // The machine's own root state (/run/kelvoran, /var/lib/kelvoran: every
    // entry with its mode, owner and content's hash), read as the machine
    // sees it, outside the sandbox: no test may change it.
    static QString machineRootState();
    // A unified diff, empty when both are the same.
    static QString diff(const QString &before, const QString &after);
};

} // namespace kelvoran::test
