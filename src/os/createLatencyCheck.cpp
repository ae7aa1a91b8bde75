/*
 * Returns a new LinuxLatencyCheckImpl on each call, typed as the interface.
 */
#include "os/createLatencyCheck.h"

#include "os/linux/LinuxLatencyCheckImpl.h"

QSharedPointer<LatencyCheck> createLatencyCheck()
{
    return QSharedPointer<LinuxLatencyCheckImpl>::create();
}
