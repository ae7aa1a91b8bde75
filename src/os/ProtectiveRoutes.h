#pragma once

// The routes that keep traffic from leaving the machine outside a tunnel: two
// /1 blackhole routes for IPv4 and two /1 unreachable routes for IPv6. Each
// operation reports its own failures and never throws; adding routes that
// exist or removing routes that are gone changes nothing.
class ProtectiveRoutes {
public:
    virtual void addSimpleProtectiveSplittedRoutes() = 0;
    virtual void removeSimpleProtectiveSplittedRoutes() = 0;
    virtual void addSimpleProtectiveSplittedIpv6Routes() = 0;
    virtual void removeSimpleProtectiveSplittedIpv6Routes() = 0;

protected:
    ~ProtectiveRoutes() = default;
};
