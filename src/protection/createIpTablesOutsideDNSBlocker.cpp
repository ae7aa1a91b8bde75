#include "protection/createIpTablesOutsideDNSBlocker.h"

#include "protection/IpTablesNotFound.h"

#include <QDebug>

QSharedPointer<IpTablesOutsideDNSBlocker> createIpTablesOutsideDNSBlocker(
    const QString &interfaceName, const QString &remoteServer,
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    try {
        return QSharedPointer<IpTablesOutsideDNSBlocker>::create(
            interfaceName, remoteServer, iptablesCandidates, ip6tablesCandidates);
    } catch (const IpTablesNotFound &error) {
        qWarning().noquote() << "Error while creating IpTablesOutsideDNSBlocker: "
                + error.message();
        return {};
    }
}
