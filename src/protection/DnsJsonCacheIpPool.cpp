/*
 * Plugs the local cache's loader into the shared pool and tags its text.
 */
#include "DnsJsonCacheIpPool.h"

#include "protection/DnsJson.h"

DnsJsonCacheIpPool::DnsJsonCacheIpPool(const QString &name)
    : DnsJsonIpPool(name, &DnsJson::loadLocal)
{
}

QString DnsJsonCacheIpPool::toString() const
{
    return QStringLiteral("FROM_CACHE ") + DnsJsonIpPool::toString();
}
