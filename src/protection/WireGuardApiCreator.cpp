/*
 * Keeps the process-wide creator in one shared pointer that is never null, as install() replaces a
 * null argument with a new default.
 */
#include "protection/WireGuardApiCreator.h"

#include "protection/PendingWireGuardApiCreator.h"

namespace {

QSharedPointer<WireGuardApiCreator> &current()
{
    // Made on first use, whichever caller comes first.
    static QSharedPointer<WireGuardApiCreator> creator
        = QSharedPointer<PendingWireGuardApiCreator>::create();
    return creator;
}

} // namespace

WireGuardApiCreator &WireGuardApiCreator::installed()
{
    return *current();
}

void WireGuardApiCreator::install(const QSharedPointer<WireGuardApiCreator> &creator)
{
    current() = creator ? creator : QSharedPointer<PendingWireGuardApiCreator>::create();
}
