/*
 * Answers a null guard, ignoring both arguments, unless a subclass overrides it.
 */
#include "os/NetworkProtectionFactory.h"

QSharedPointer<LanBlokerAbstract> NetworkProtectionFactory::createAttemptGuard(
    const QStringList &, const LookUpAllowance &)
{
    return {};
}
