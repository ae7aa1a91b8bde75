#include "protection/removeLeftoverOutsideDnsBlocker.h"

#include "protection/IpTablesNotFound.h"
#include "protection/IpTablesOutsideDNSBlocker.h"

#include <QDebug>

bool removeLeftoverOutsideDnsBlocker(
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    if (IpTablesOutsideDNSBlocker::liveGuards() > 0) {
        qDebug() << "DNS outside blocker: a guard is in force, no leftover rules to remove";
        return true;
    }
    try {
        const QString iptables = IpTablesCommand::locate(iptablesCandidates);
        const QString ip6tables = IpTablesCommand::locate(ip6tablesCandidates);
        if (IpTablesOutsideDNSBlocker::removeEverything(iptables, ip6tables))
            return true;
        qWarning() << "DNS outside blocker: leftover rules could not all be removed";
    } catch (const IpTablesNotFound &error) {
        qWarning().noquote() << "Error while removing leftover DNS outside blocker rules: "
                + error.message();
    }
    return false;
}
