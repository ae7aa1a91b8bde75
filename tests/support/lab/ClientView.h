#pragma once

#include <QString>
#include <QStringList>

namespace kelvoran::test {

// What the client's namespace shows a test, read as the machine's own
// programs and its administrator read it.
class ClientView {
public:
    // The rules of both tables, as root sees them.
    static QString firewallRules();
    // The "nameserver" lines of /etc/resolv.conf.
    static QStringList nameServers();
    // The first IPv4 address name resolves to, looked up the way any program
    // on the machine does.
    static QString lookUp(const QString &name);
    // The IPv4 black-hole and IPv6 unreachable routes.
    static QStringList blackHoleRoutes();
    // "name mtu" of every link.
    static QStringList linkMtus();
};

} // namespace kelvoran::test
