/*
 * Hands the outside-DNS blocker's own kind and liveGuards() to the clean-up in IpTablesGuard and
 * returns its result unchanged.
 */
#include "protection/removeLeftoverOutsideDnsBlocker.h"

#include "protection/IpTablesOutsideDNSBlocker.h"

bool removeLeftoverOutsideDnsBlocker(
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    return IpTablesGuard::removeLeftovers(IpTablesOutsideDNSBlocker::kind(),
        IpTablesOutsideDNSBlocker::liveGuards(), iptablesCandidates, ip6tablesCandidates);
}
