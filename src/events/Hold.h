#pragma once

#include "serverlist/LockCount.h"

#include <QObject>

class HoldLock;

// The program's start hold, held open while lifecycle handlers still need
// time. Every handler that needs it takes a lock; once the last lock is gone
// the hold emits release(), or abort() when any lock was aborted.
class Hold : public QObject {
    Q_OBJECT

public:
    // number: the position among the holds of one management connection, from 0.
    Hold(int number, QObject *parent);
    ~Hold() override;

    // A new lock owned by this hold.
    HoldLock *lock();
    // The first hold of the management connection.
    bool isFirst() const { return m_number == 0; }
    // Called by HoldLock only.
    void releaseLock();
    void abortLock();

signals:
    void abort();
    void release();

private:
    const int m_number;
    LockCount m_locks;
};
