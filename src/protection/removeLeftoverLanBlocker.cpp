#include "protection/removeLeftoverLanBlocker.h"

#include "protection/IpTablesLanBlocker.h"
#include "protection/IpTablesNotFound.h"

#include <QDebug>

bool removeLeftoverLanBlocker(
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    if (IpTablesLanBlocker::liveGuards() > 0) {
        qDebug() << "LAN blocker: a guard is in force, no leftover rules to remove";
        return true;
    }
    try {
        const QString iptables = IpTablesCommand::locate(iptablesCandidates);
        const QString ip6tables = IpTablesCommand::locate(ip6tablesCandidates);
        if (IpTablesLanBlocker::removeEverything(iptables, ip6tables))
            return true;
        qWarning() << "LAN blocker: leftover rules could not all be removed";
    } catch (const IpTablesNotFound &error) {
        qWarning().noquote() << "Error while removing leftover LAN blocker rules: "
                + error.message();
    }
    return false;
}
