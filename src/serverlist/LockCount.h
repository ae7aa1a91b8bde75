#pragma once

#include <QAtomicInt>

// The counting behind a gate (a Remote, a Hold): the question stays open while
// any lock is out, and is answered once when the last one goes, by an abort
// when any lock asked for one on the way, else by a release.
class LockCount {
public:
    enum class Outcome { StillLocked, Release, Abort };

    void take() { m_count.ref(); }
    // Marks the gate aborted for good; the caller then releases the lock.
    void requestAbort() { m_abortRequested = true; }
    // One lock given back; says what the gate must signal now.
    Outcome release();

private:
    QAtomicInt m_count { 0 };
    bool m_abortRequested = false;
};
