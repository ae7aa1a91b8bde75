/*
 * Constructs the outside-DNS guard and reports either iptables exception as a warning, an optional
 * failure text and a null pointer; an exception of another type still reaches the caller.
 */
#include "protection/createIpTablesOutsideDNSBlocker.h"

#include "protection/IpTablesCommandFailed.h"
#include "protection/IpTablesNotFound.h"

#include <QDebug>

namespace {

QSharedPointer<IpTablesOutsideDNSBlocker> failed(const QString &message, QString *failure)
{
    qWarning().noquote() << "Error while creating IpTablesOutsideDNSBlocker: " + message;
    // A caller that passes no place for the text still gets the warning and the null result.
    if (failure)
        *failure = message;
    return {};
}

} // namespace

QSharedPointer<IpTablesOutsideDNSBlocker> createIpTablesOutsideDNSBlocker(
    const QString &interfaceName, const QString &remoteServer, const QStringList &allowedHosts,
    QString *failure, const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    try {
        return QSharedPointer<IpTablesOutsideDNSBlocker>::create(
            interfaceName, remoteServer, allowedHosts, iptablesCandidates, ip6tablesCandidates);
    } catch (const IpTablesNotFound &error) {
        return failed(error.message(), failure);
    } catch (const IpTablesCommandFailed &error) {
        return failed(error.message(), failure);
    }
}
