#pragma once

#include "os/ProtectiveRoutes.h"
#include "os/linux/IpRoute.h"

#include <QStringList>

// The protective routes of the running program, reached straight through the
// ip layer, with the order of the operations kept for the test.
class IpLayerRoutes : public ProtectiveRoutes {
public:
    bool addSimpleProtectiveSplittedRoutes() override
    {
        calls.append("add IPv4");
        IpRoute().addSimpleProtectiveSplittedRoutes();
        return true;
    }
    bool removeSimpleProtectiveSplittedRoutes() override
    {
        calls.append("remove IPv4");
        IpRoute().removeSimpleProtectiveSplittedRoutes();
        return true;
    }
    bool addSimpleProtectiveSplittedIpv6Routes() override
    {
        calls.append("add IPv6");
        IpRoute().addSimpleProtectiveSplittedIpv6Routes();
        return true;
    }
    bool removeSimpleProtectiveSplittedIpv6Routes() override
    {
        calls.append("remove IPv6");
        IpRoute().removeSimpleProtectiveSplittedIpv6Routes();
        return true;
    }

    QStringList calls;
};
