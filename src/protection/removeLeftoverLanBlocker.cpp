/*
 * Hands the LAN blocker's own kind and liveGuards() to the clean-up in IpTablesGuard and returns
 * its result.
 */
#include "protection/removeLeftoverLanBlocker.h"

#include "protection/IpTablesLanBlocker.h"

bool removeLeftoverLanBlocker(
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    return IpTablesGuard::removeLeftovers(IpTablesLanBlocker::kind(),
        IpTablesLanBlocker::liveGuards(), iptablesCandidates, ip6tablesCandidates);
}
