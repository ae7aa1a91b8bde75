#pragma once

#include <QList>

// The WireGuard block of a site record: the ports the user may choose and the
// fixed port of a dedicated site.
class WireGuardDetails {
public:
    WireGuardDetails() = default;
    WireGuardDetails(const QList<int> &ports, int port) : m_ports(ports), m_port(port) { }

    QList<int> ports() const { return m_ports; }
    int port() const { return m_port; }

private:
    QList<int> m_ports { 1443 };
    int m_port = 0;
};
