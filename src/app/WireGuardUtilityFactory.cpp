/*
 * Ties the WireGuard utility interface to its Linux implementation.
 */
#include "app/WireGuardUtilityFactory.h"

#include "protection/linux/LinuxWireGuardImpl.h"

QSharedPointer<WireGuardUtility> createWireGuardUtility()
{
    return QSharedPointer<WireGuardUtility>(new LinuxWireGuardImpl());
}
