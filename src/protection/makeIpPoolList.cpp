/*
 * Turns address lists into pools and stacks them by preference. One template parts host names,
 * each given a pool of the type the caller picks, from literal addresses, gathered in a single
 * static pool. The connection's list is then put together from such lists and the single-address
 * pools.
 */
#include "makeIpPoolList.h"

#include "protection/DedicatedIpPool.h"
#include "protection/DnsJsonCacheIpPool.h"
#include "protection/DnsJsonConfigIpPool.h"
#include "protection/PinnedIpPool.h"
#include "protection/StaticIpPool.h"
#include "settings/BackendSettings.h"

#include <QDebug>

namespace {

template<typename HostPool>
QSharedPointer<ShuffleIpPoolList> makeIpPoolList(const QStringList &addresses)
{
    auto list = QSharedPointer<ShuffleIpPoolList>::create();
    QList<QHostAddress> literals;
    for (const QString &entry : addresses) {
        // Text that is no IP address gives a null QHostAddress, which marks the entry as a host
        // name.
        const QHostAddress literal(entry);
        if (literal.isNull())
            list->append(QSharedPointer<HostPool>::create(entry));
        else
            literals.append(literal);
    }
    list->append(QSharedPointer<StaticIpPool>::create(literals));
    return list;
}

} // namespace

QSharedPointer<ShuffleIpPoolList> makeConfigIpPoolList(const QStringList &addresses)
{
    return makeIpPoolList<DnsJsonConfigIpPool>(addresses);
}

QSharedPointer<ShuffleIpPoolList> makeCacheIpPoolList(const QStringList &addresses)
{
    return makeIpPoolList<DnsJsonCacheIpPool>(addresses);
}

void fillConnectionIpPoolList(IpPoolList &list, const QStringList &remoteHosts,
    const QString &serverSiteId, const std::optional<QHostAddress> &dedicatedIp, bool reset)
{
    list.clear();
    // Each prepend goes ahead of what is there, so the sources are added from the last to be tried
    // to the first.
    list.prepend(makeConfigIpPoolList(remoteHosts));
    if (BackendSettings().refreshLocalDnsCache())
        list.prepend(makeCacheIpPoolList(remoteHosts));
    list.prepend(QSharedPointer<PinnedIpPool>::create(serverSiteId));
    if (dedicatedIp)
        list.prepend(QSharedPointer<DedicatedIpPool>::create(*dedicatedIp));
    if (reset)
        list.reset();
    qDebug().noquote() << "IpPoolList filled: " + list.toString();
}
