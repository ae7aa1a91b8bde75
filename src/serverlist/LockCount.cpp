/*
 * Gives back one lock and works out from the remaining count and the abort mark what the gate must
 * signal.
 */
#include "serverlist/LockCount.h"

LockCount::Outcome LockCount::release()
{
    // deref() returns false only at zero, so just the last lock gets as far as the abort mark.
    if (m_count.deref())
        return Outcome::StillLocked;
    return m_abortRequested ? Outcome::Abort : Outcome::Release;
}
