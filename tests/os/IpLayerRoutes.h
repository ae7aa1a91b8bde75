#pragma once

#include "NamespaceSandbox.h"

#include "os/ProtectiveRoutes.h"
#include "os/linux/IpRoute.h"

#include <QStringList>

// The protective routes of the running program, reached straight through the
// ip layer (with the given ip program), with the order of the operations kept
// for the test. Each operation answers what the kernel's tables hold afterwards.
class IpLayerRoutes : public ProtectiveRoutes {
public:
    explicit IpLayerRoutes(const QStringList &ipCandidates = ToolLocator::ipCandidates())
        : m_ipCandidates(ipCandidates)
    {
    }

    bool addSimpleProtectiveSplittedRoutes() override
    {
        calls.append("add IPv4");
        IpRoute(m_ipCandidates).addSimpleProtectiveSplittedRoutes();
        return countInKernel({ "route", "show", "type", "blackhole" }) == 2;
    }
    bool removeSimpleProtectiveSplittedRoutes() override
    {
        calls.append("remove IPv4");
        IpRoute(m_ipCandidates).removeSimpleProtectiveSplittedRoutes();
        return countInKernel({ "route", "show", "type", "blackhole" }) == 0;
    }
    bool addSimpleProtectiveSplittedIpv6Routes() override
    {
        calls.append("add IPv6");
        IpRoute(m_ipCandidates).addSimpleProtectiveSplittedIpv6Routes();
        return countInKernel({ "-6", "route", "show", "type", "unreachable" }) == 2;
    }
    bool removeSimpleProtectiveSplittedIpv6Routes() override
    {
        calls.append("remove IPv6");
        IpRoute(m_ipCandidates).removeSimpleProtectiveSplittedIpv6Routes();
        return countInKernel({ "-6", "route", "show", "type", "unreachable" }) == 0;
    }

    QStringList calls;

private:
    static int countInKernel(const QStringList &query)
    {
        QString output;
        kelvoran::test::NamespaceSandbox::run("ip", query, &output);
        return output.split('\n', Qt::SkipEmptyParts).size();
    }

    QStringList m_ipCandidates;
};
