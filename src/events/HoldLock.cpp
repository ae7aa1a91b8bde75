/*
 * Passes one lock's release or abort on to its parent hold, at most once.
 */
#include "events/HoldLock.h"

#include "events/Hold.h"

#include <QDebug>

HoldLock::HoldLock(Hold *hold) : QObject(hold) { }

Hold *HoldLock::hold() const
{
    return static_cast<Hold *>(parent());
}

void HoldLock::abort()
{
    if (!m_active) {
        qDebug() << "HoldLock was already aborted or released";
        return;
    }
    // Cleared first, because the hold may emit a signal whose slots call this lock again.
    m_active = false;
    hold()->abortLock();
}

void HoldLock::release()
{
    if (!m_active) {
        qDebug() << "HoldLock was already aborted or released";
        return;
    }
    m_active = false;
    hold()->releaseLock();
}
