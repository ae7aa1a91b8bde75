/*
 * Serves one fixed address as an IP pool: hasUsableIp judges the stored address, and getIp returns
 * it on every call without using it up.
 */
#include "DedicatedIpPool.h"

#include <QDebug>

DedicatedIpPool::DedicatedIpPool(const QHostAddress &address)
    : IpPoolInterface(DEDICATED_STATIC_IP), m_address(address)
{
    // A null address is only logged and still stored, so getIp can return null.
    if (m_address.isNull())
        qWarning()
            << "DedicatedIpPool Warning misconfiguration: invalid IP inserted in dedicated list.";
}

bool DedicatedIpPool::hasUsableIp() const
{
    return isUsableIpAddress(m_address);
}

QHostAddress DedicatedIpPool::getIp() const
{
    qDebug() << "DedicatedIpPool: get Ip";
    if (m_address.isNull())
        qWarning() << "DedicatedIpPool Warning: IpPool list is empty";
    return m_address;
}

QString DedicatedIpPool::toString() const
{
    return QStringLiteral("Type: ") + typeName() + QStringLiteral("\nIp  : ") + m_address.toString()
        + QStringLiteral("\n");
}
