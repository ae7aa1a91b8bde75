#pragma once

#include <QStringList>
#include <sys/resource.h>

// sudo and pkexec hand the invoking user's resource limits (ulimit -f, -n,
// -u, -t and the rest) to the client, and the client hands them to every
// root step, root record and root tool, its children: a file-size limit below
// the size of the saved resolv.conf record would leave the machine's name
// servers changed for every user, a limit of one process would stall the
// client before its first root step. At the start, while still root, the
// client raises the limits that decide whether such work can finish to at
// least root's own; an exec keeps them, so the clean-up run mode a signal
// restarts into has them too. The programs that run as the user alone get the
// user's own limits back, so that an administrator's limits on the user still
// hold there.
//
// Raised: CPU time and real-time CPU time (their SIGXCPU and SIGKILL end a
// step, and the time counts on across the exec into the clean-up), file size,
// data, address space, stack, open files, and processes (counted per real
// user id, which stays the user's: Qt's threads, the look-ups' thread and
// every child are counted against it). Left as they come: core size (it
// decides no step, and a process that changed its ids writes no core unless
// the administrator allows it), locked memory (root's tools lock beyond any
// limit, and the client needs none to finish a step), pending signals (a
// signal sent by kill still arrives beyond it, and nothing here queues signals
// or arms timers that need one), file locks and resident set (not enforced by
// Linux), message queues (none used), nice and real-time priority (they only
// bound raising one's own priority, which nothing here does).
class ResourceLimits {
public:
    // What raiseToRootsOwn did, for the log once it is in place.
    struct Report {
        // Each limit changed, from and to: "file size 5000/5000 ->
        // unlimited/unlimited" (soft/hard).
        QStringList raised;
        // Each limit still below root's own: a hard limit rises only with
        // CAP_SYS_RESOURCE, which root may lack in a container.
        QStringList belowRootsOwn;
        // One plain line for each limit still below what the client needs
        // to run at all, naming it, its value, the need and where it is
        // raised: under one, the client would stall before its window.
        QStringList tooLowToRun;

        // One line for each list that is not empty: what was raised, and as
        // a warning what stays below root's own, since root's work may fail
        // under it.
        void log() const;
    };

    // Root's own value of a raised limit: the kernel's default, what its
    // first process gets (for processes, half the machine's thread limit).
    static rlimit rootsOwn(int resource);

    // What the limit becomes: soft and hard each at least root's own. Where
    // the hard limit may not rise, it stays, and the soft one rises as far as
    // it allows.
    static rlimit raised(const rlimit &current, const rlimit &root, bool hardMayRise);

    // Raises the process's limits and keeps what they were for
    // restoreUsersOwn. Call first, before any thread exists: the C library
    // sizes the stacks of new threads from the stack limit it found at the
    // start, and is told the new one.
    static Report raiseToRootsOwn();

    // In a child that runs as the user alone, between its fork and its exec:
    // the limits raiseToRootsOwn found, back. Async-signal-safe.
    static void restoreUsersOwn();
};
