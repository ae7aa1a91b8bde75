#include "ShuffleIpPoolList.h"

#include <QtGlobal>

void ShuffleIpPoolList::reset()
{
    // Draws from the process-wide generator seeded once at start.
    for (int i = 1; i < m_members.size(); ++i) {
        const int j = qrand() % (i + 1);
        if (j != i)
            m_members.swapItemsAt(i, j);
    }
    IpPoolList::reset();
}

QString ShuffleIpPoolList::toString() const
{
    return QStringLiteral("Shuffle ") + IpPoolList::toString();
}
