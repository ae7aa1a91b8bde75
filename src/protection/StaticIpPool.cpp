/*
 * Holds a fixed list of addresses and answers with the one at m_firstIndex, which stays the same
 * until reset() draws again.
 */
#include "StaticIpPool.h"

#include <QDebug>
#include <QtGlobal>

StaticIpPool::StaticIpPool(const QList<QHostAddress> &addresses) : IpPoolInterface(STATIC_IP)
{
    for (const QHostAddress &address : addresses) {
        // Null addresses are left out, so the list can be empty even when the caller passed some.
        if (address.isNull()) {
            qWarning()
                << "StaticIpPool Warning misconfiguration: wrong IP inserted in static list.";
            continue;
        }
        m_addresses.append(address);
    }
}

bool StaticIpPool::hasUsableIp() const
{
    return !m_addresses.isEmpty() && isUsableIpAddress(getIp());
}

QHostAddress StaticIpPool::getIp() const
{
    qDebug() << "StaticIpPool: get Ip";
    if (m_addresses.isEmpty()) {
        qWarning() << "StaticIpPool Warning: IpPool list is empty";
        return QHostAddress();
    }
    return m_addresses[m_firstIndex];
}

void StaticIpPool::reset()
{
    // The remainder runs from 0 to size - 1, so three addresses give 0, 1 or 2 and the index stays
    // in range. An empty list is passed over, as it would mean a division by zero.
    if (!m_addresses.isEmpty())
        m_firstIndex = qrand() % m_addresses.size();
}

QString StaticIpPool::toString() const
{
    return addressListText(m_addresses, m_firstIndex);
}
