/*
 * Looks in the settings file for keys that once held root's recovery records and names those it
 * finds in one log line.
 */
#include "protection/LegacyRootRecords.h"

#include <QDebug>

void LegacyRootRecords::reportIgnored()
{
    TopLevelScope topLevel(store());
    QStringList found;
    for (const QString &key :
        { QStringLiteral("dns/current-dns-stack"), QStringLiteral("host-routes"),
            QStringLiteral("preferences/wireGuardInterfaceName") }) {
        if (store().contains(key))
            found.append(key);
    }
    // This one is a group with entries below it rather than a key with a value, so it is looked
    // for among the child groups.
    if (store().childGroups().contains(QStringLiteral("saved-resolv-conf")))
        found.append(QStringLiteral("saved-resolv-conf"));
    if (found.isEmpty())
        return;
    const QString keys = found.join(QStringLiteral(", "));
    qInfo().noquote()
        << "Ignoring the recovery records of an earlier version in the settings file (" + keys
            + "): root keeps its own";
}
