#pragma once

#include "os/ProtectiveRoutes.h"
#include "os/linux/IpRoute.h"

#include <QStringList>

// The protective routes of the running program, reached straight through the
// ip layer, with the order of the operations kept for the test.
class IpLayerRoutes : public ProtectiveRoutes {
public:
    void addSimpleProtectiveSplittedRoutes() override
    {
        calls.append("add IPv4");
        IpRoute().addSimpleProtectiveSplittedRoutes();
    }
    void removeSimpleProtectiveSplittedRoutes() override
    {
        calls.append("remove IPv4");
        IpRoute().removeSimpleProtectiveSplittedRoutes();
    }
    void addSimpleProtectiveSplittedIpv6Routes() override
    {
        calls.append("add IPv6");
        IpRoute().addSimpleProtectiveSplittedIpv6Routes();
    }
    void removeSimpleProtectiveSplittedIpv6Routes() override
    {
        calls.append("remove IPv6");
        IpRoute().removeSimpleProtectiveSplittedIpv6Routes();
    }

    QStringList calls;
};
