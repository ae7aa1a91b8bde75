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
    // A unified diff, empty when both are the same.
    static QString diff(const QString &before, const QString &after);
};

} // namespace kelvoran::test
