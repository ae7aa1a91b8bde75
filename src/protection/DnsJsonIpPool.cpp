/*
 * Loads one host's addresses through the given loader and offers the one at m_firstIndex: the
 * first after construction or reload(), a random one after reset(). getIp() just reads that index.
 */
#include "DnsJsonIpPool.h"

#include "protection/DnsJson.h"

#include <QDebug>
#include <QtGlobal>

#include <utility>

DnsJsonIpPool::DnsJsonIpPool(const QString &name, Loader loader)
    : IpPoolInterface(LOCAL_LOOKUP), m_name(name), m_loader(std::move(loader))
{
    reload();
}

bool DnsJsonIpPool::hasUsableIp() const
{
    return !m_addresses.isEmpty() && isUsableIpAddress(getIp());
}

QHostAddress DnsJsonIpPool::getIp() const
{
    if (m_addresses.isEmpty()) {
        qWarning() << "DnsJsonIpPool Warning: IpPool list is empty";
        return QHostAddress();
    }
    const QHostAddress address = m_addresses[m_firstIndex];
    qDebug() << "DnsJsonIpPool: getFirstIp" << address;
    return address;
}

void DnsJsonIpPool::reload()
{
    m_addresses = DnsJson::hostAddresses(m_loader(), m_name);
    m_firstIndex = 0;
}

void DnsJsonIpPool::reset()
{
    reload();
    // An empty list keeps index 0, since a modulo by its size would divide by zero.
    if (!m_addresses.isEmpty())
        m_firstIndex = qrand() % m_addresses.size();
}

QString DnsJsonIpPool::toString() const
{
    return addressListText(m_addresses, m_firstIndex);
}
