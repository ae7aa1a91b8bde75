#pragma once

#include <QString>

class OsAbstraction;

// Tells the user, once for a tunnel interface, that its guards hold IPv4
// only: the LAN and the DNS guard each find the IPv6 firewall missing, and
// reconnects make them again, but one message says it all.
class UnguardedIpv6Notice {
public:
    explicit UnguardedIpv6Notice(OsAbstraction *owner);

    // Nothing when failure is empty (IPv6 is guarded) or the user was told.
    void tell(const QString &failure);

private:
    OsAbstraction *m_owner;
    bool m_told = false;
};
