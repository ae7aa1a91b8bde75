/*
 * Plugs the configuration bundle's loader into the shared pool and tags its text.
 */
#include "DnsJsonConfigIpPool.h"

#include "protection/DnsJson.h"

DnsJsonConfigIpPool::DnsJsonConfigIpPool(const QString &name)
    : DnsJsonIpPool(name, &DnsJson::loadConfig)
{
}

QString DnsJsonConfigIpPool::toString() const
{
    return QStringLiteral("FROM_CONFIG ") + DnsJsonIpPool::toString();
}
