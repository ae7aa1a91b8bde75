/*
 * Holds a list of routes that callers narrow and sort in place, then read from the front. What
 * counts as first depends on the calls made before: without sortByMetric it is the first entry in
 * the order given.
 */
#include "os/Routes4.h"

#include <QDebug>
#include <algorithm>

// An empty list gives "Routes4::getFirstRoute failed. Info: The list is empty".
Routes4Exception::Routes4Exception(const QString &operation, const QString &info)
    : m_message(QStringLiteral("%1 failed. Info: %2").arg(operation, info))
{
}

Routes4::Routes4(const QList<Route4Entry> &entries) : m_entries(entries)
{
    for (const Route4Entry &entry : m_entries)
        qDebug() << entry.toString();
}

bool Routes4::hasDefaultRoute() const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
        [](const Route4Entry &entry) { return entry.isDefaultRoute(); });
}

void Routes4::keepOnlyDefaultRoutes()
{
    // remove_if moves the default routes to the front in their old order; erase then cuts off the
    // leftover tail.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [](const Route4Entry &entry) { return !entry.isDefaultRoute(); }),
        m_entries.end());
}

void Routes4::sortByMetric()
{
    // The lowest metric comes first, as the kernel prefers it: metrics 600, 100, 0 become 0, 100,
    // 600.
    std::stable_sort(m_entries.begin(), m_entries.end(),
        [](const Route4Entry &a, const Route4Entry &b) { return a.metric() < b.metric(); });
}

Route4Entry Routes4::getFirstRoute() const
{
    if (m_entries.isEmpty())
        throw Routes4Exception(
            QStringLiteral("Routes4::getFirstRoute"), QStringLiteral("The list is empty"));
    return m_entries.first();
}

QHostAddress Routes4::getFirstGateway() const
{
    // A null address does not prove that the list is empty, since a device route has no gateway
    // either.
    return m_entries.isEmpty() ? QHostAddress() : m_entries.first().gateway();
}

QString Routes4::getFirstInterfaceName() const
{
    return m_entries.isEmpty() ? QString() : m_entries.first().iface();
}
