/*
 * Answers an IP pool's questions from the address pinned for one site; only the site's id is kept
 * between calls.
 */
#include "PinnedIpPool.h"

#include "settings/Settings.h"

#include <QDebug>

PinnedIpPool::PinnedIpPool(const QString &serverSiteId)
    : IpPoolInterface(PINNED_STATIC_IP), m_serverSiteId(serverSiteId)
{
}

bool PinnedIpPool::hasUsableIp() const
{
    Settings settings;
    return settings.isPinnedIpEnabled(m_serverSiteId)
        && isUsableIpAddress(settings.pinnedIp(m_serverSiteId));
}

QHostAddress PinnedIpPool::getIp() const
{
    qDebug() << "PinnedIpPool: get Ip";
    Settings settings;
    const QHostAddress pinned = settings.pinnedIp(m_serverSiteId);
    // A null address counts as no pin even when pinning is enabled. Whether the address is usable
    // is not tested here but in hasUsableIp().
    if (settings.isPinnedIpEnabled(m_serverSiteId) && !pinned.isNull())
        return pinned;
    qWarning() << "PinnedIpPool Warning: no valid PinnedIp";
    return QHostAddress();
}

QString PinnedIpPool::toString() const
{
    return QStringLiteral("Type: ") + typeName() + QStringLiteral("\n");
}
