/*
 * Emits the owner's errorMessage signal for the first non-empty failure, whose text ends the
 * message, and stays silent for the rest of the object's life.
 */
#include "protection/linux/UnguardedIpv6Notice.h"

#include "os/OsAbstraction.h"

UnguardedIpv6Notice::UnguardedIpv6Notice(OsAbstraction *owner) : m_owner(owner) { }

void UnguardedIpv6Notice::tell(const QString &failure)
{
    if (failure.isEmpty() || m_told)
        return;
    // Set before the emit, so a directly connected slot that calls back in finds it set.
    m_told = true;
    emit m_owner->errorMessage(QStringLiteral("IPv6 traffic is not guarded"),
        QStringLiteral("The IPv6 firewall cannot be set on this machine, so the kill switch and "
                       "the DNS leak protection guard IPv4 traffic only: ")
            + failure);
}
