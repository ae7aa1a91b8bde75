#pragma once

// The routes that keep traffic from leaving the machine outside a tunnel: two
// /1 blackhole routes for IPv4 and two /1 unreachable routes for IPv6. Each
// operation reports its own failures and never throws; it answers whether its
// routes are in place afterwards (gone, for the removals). Adding routes that
// exist or removing routes that are gone changes nothing and succeeds.
class ProtectiveRoutes {
public:
    virtual bool addSimpleProtectiveSplittedRoutes() = 0;
    virtual bool removeSimpleProtectiveSplittedRoutes() = 0;
    virtual bool addSimpleProtectiveSplittedIpv6Routes() = 0;
    virtual bool removeSimpleProtectiveSplittedIpv6Routes() = 0;

protected:
    ~ProtectiveRoutes() = default;
};
