/*
 * Counts the locks taken on a start hold and turns the outcome of the last one into a signal.
 */
#include "events/Hold.h"

#include "events/HoldLock.h"

#include <QDebug>

Hold::Hold(int number, QObject *parent) : QObject(parent), m_number(number)
{
    qDebug() << "Hold created";
}

Hold::~Hold()
{
    qDebug() << "Hold destroyed";
}

HoldLock *Hold::lock()
{
    qDebug() << "Hold: creating a new HoldLock";
    m_locks.take();
    return new HoldLock(this);
}

void Hold::releaseLock()
{
    qDebug() << "Hold: releasing a HoldLock";
    const LockCount::Outcome outcome = m_locks.release();
    if (outcome == LockCount::Outcome::Abort)
        emit abort();
    else if (outcome == LockCount::Outcome::Release)
        emit release();
}

void Hold::abortLock()
{
    // Recorded before the lock is given back, so the count already knows of the abort when it
    // decides the outcome.
    m_locks.requestAbort();
    releaseLock();
}
