/*
 * Asks its members in list order and passes on the first usable address, choosing anew at every
 * call. A reset reaches all members, also those behind the one that answers; an empty list gives a
 * null address.
 */
#include "IpPoolList.h"

bool IpPoolList::hasUsableIp() const
{
    for (const auto &member : m_members) {
        if (member->hasUsableIp())
            return true;
    }
    return false;
}

QHostAddress IpPoolList::getIp() const
{
    for (const auto &member : m_members) {
        if (member->hasUsableIp())
            return member->getIp();
    }
    return QHostAddress();
}

void IpPoolList::reset()
{
    for (const auto &member : m_members)
        member->reset();
}

QString IpPoolList::toString() const
{
    QString text = QStringLiteral("List Starting\n");
    for (int i = 0; i < m_members.size(); ++i)
        text += QStringLiteral("List %1 : \n").arg(i) + m_members[i]->toString();
    return text + QStringLiteral("List Complete\n");
}
