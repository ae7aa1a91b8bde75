#include "protection/createIpTablesLanBlocker.h"

#include "protection/IpTablesNotFound.h"

#include <QDebug>

QSharedPointer<IpTablesLanBlocker> createIpTablesLanBlocker(const QString &interfaceName,
    const QString &remoteServer, const QStringList &iptablesCandidates,
    const QStringList &ip6tablesCandidates)
{
    try {
        return QSharedPointer<IpTablesLanBlocker>::create(
            interfaceName, remoteServer, iptablesCandidates, ip6tablesCandidates);
    } catch (const IpTablesNotFound &error) {
        qWarning().noquote() << "Error while creating IpTablesLanBlocker: " + error.message();
        return {};
    }
}
