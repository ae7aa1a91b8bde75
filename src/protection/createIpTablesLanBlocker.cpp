/*
 * Constructs the kill switch and turns its two iptables exceptions into a logged warning, an
 * optional failure text and a null pointer, so that callers test the result instead of catching.
 */
#include "protection/createIpTablesLanBlocker.h"

#include "protection/IpTablesCommandFailed.h"
#include "protection/IpTablesNotFound.h"

#include <QDebug>

namespace {

QSharedPointer<IpTablesLanBlocker> failed(const QString &message, QString *failure)
{
    qWarning().noquote() << "Error while creating IpTablesLanBlocker: " + message;
    if (failure)
        *failure = message;
    return {};
}

} // namespace

QSharedPointer<IpTablesLanBlocker> createIpTablesLanBlocker(const QString &interfaceName,
    const QString &remoteServer, const QStringList &allowedHosts, QString *failure,
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates,
    const LookUpAllowance &lookUps)
{
    try {
        // Success leaves the failure text as it was, so the pointer tells the outcome, not the
        // text.
        return QSharedPointer<IpTablesLanBlocker>::create(interfaceName, remoteServer, allowedHosts,
            iptablesCandidates, ip6tablesCandidates, lookUps);
    } catch (const IpTablesNotFound &error) {
        return failed(error.message(), failure);
    } catch (const IpTablesCommandFailed &error) {
        return failed(error.message(), failure);
    }
}
