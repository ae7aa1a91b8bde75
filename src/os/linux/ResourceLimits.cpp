#include "os/linux/ResourceLimits.h"

#include <QDebug>
#include <QFile>
#include <algorithm>
#include <pthread.h>

namespace {

struct Limit {
    int resource;
    const char *name;
};

// The limits raised, in the order /proc/<pid>/limits lists them.
const Limit raisedLimits[] = {
    { RLIMIT_CPU, "CPU time" },
    { RLIMIT_FSIZE, "file size" },
    { RLIMIT_DATA, "data size" },
    { RLIMIT_STACK, "stack size" },
    { RLIMIT_NPROC, "processes" },
    { RLIMIT_NOFILE, "open files" },
    { RLIMIT_AS, "address space" },
    { RLIMIT_RTTIME, "real-time CPU time" },
};

// What the raised limits were at the start: written once, before any thread
// or child exists, and read in children between their fork and their exec.
struct Kept {
    bool known = false;
    rlimit value {};
};
Kept usersOwn[RLIM_NLIMITS];
bool usersOwnTaken = false;

QString text(rlim_t value)
{
    return value == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(value);
}

QString text(const rlimit &limit)
{
    return text(limit.rlim_cur) + '/' + text(limit.rlim_max);
}

bool operator==(const rlimit &left, const rlimit &right)
{
    return left.rlim_cur == right.rlim_cur && left.rlim_max == right.rlim_max;
}

// Threads made from now on get stacks of the raised limit: the C library
// took their size from the limit it found at the start, which may have been
// far too small for Qt's threads.
void sizeNewThreadStacks(rlim_t stack)
{
    pthread_attr_t attributes;
    if (stack == RLIM_INFINITY || pthread_getattr_default_np(&attributes) != 0)
        return;
    size_t size = 0;
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && size < stack
        && pthread_attr_setstacksize(&attributes, size_t(stack)) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

// The kernel gives its first process half the machine's thread limit as its
// limit of processes; the thread limit can be read by anyone and changed by
// root alone.
rlim_t rootsProcessLimit()
{
    QFile threadsMax(QStringLiteral("/proc/sys/kernel/threads-max"));
    bool ok = false;
    const qulonglong threads = threadsMax.open(QIODevice::ReadOnly)
        ? threadsMax.readAll().trimmed().toULongLong(&ok)
        : 0;
    return ok && threads >= 2 ? rlim_t(threads / 2) : RLIM_INFINITY;
}

} // namespace

rlimit ResourceLimits::rootsOwn(int resource)
{
    switch (resource) {
    case RLIMIT_STACK:
        return { 8 * 1024 * 1024, RLIM_INFINITY };
    case RLIMIT_NOFILE:
        return { 1024, 4096 };
    case RLIMIT_NPROC: {
        const rlim_t processes = rootsProcessLimit();
        return { processes, processes };
    }
    default:
        return { RLIM_INFINITY, RLIM_INFINITY };
    }
}

rlimit ResourceLimits::raised(const rlimit &current, const rlimit &root, bool hardMayRise)
{
    // No limit is the largest value.
    const rlim_t hard = hardMayRise ? std::max(current.rlim_max, root.rlim_max) : current.rlim_max;
    return { std::min(std::max(current.rlim_cur, root.rlim_cur), hard), hard };
}

ResourceLimits::Report ResourceLimits::raiseToRootsOwn()
{
    Report report;
    for (const Limit &limit : raisedLimits) {
        rlimit current {};
        if (getrlimit(limit.resource, &current) != 0)
            continue;
        if (!usersOwnTaken)
            usersOwn[limit.resource] = { true, current };
        const rlimit root = rootsOwn(limit.resource);
        rlimit now = raised(current, root, true);
        if (!(now == current) && setrlimit(limit.resource, &now) != 0) {
            now = raised(current, root, false);
            if (setrlimit(limit.resource, &now) != 0)
                now = current;
        }
        const QString name = QString::fromLatin1(limit.name) + ' ';
        if (!(now == current))
            report.raised << name + text(current) + QStringLiteral(" -> ") + text(now);
        if (now.rlim_cur < root.rlim_cur || now.rlim_max < root.rlim_max)
            report.belowRootsOwn << name + text(now) + QStringLiteral(" (root's own ") + text(root)
                    + ')';
        if (limit.resource == RLIMIT_STACK && !(now == current))
            sizeNewThreadStacks(now.rlim_cur);
    }
    usersOwnTaken = true;
    return report;
}

void ResourceLimits::restoreUsersOwn()
{
    // Lowering a limit needs no privilege; setrlimit is one system call.
    for (const Limit &limit : raisedLimits) {
        if (usersOwn[limit.resource].known)
            setrlimit(limit.resource, &usersOwn[limit.resource].value);
    }
}

void ResourceLimits::Report::log() const
{
    if (!raised.isEmpty())
        qInfo().noquote() << "Resource limits raised to root's own (soft/hard):"
                          << raised.join(QStringLiteral(", "));
    if (!belowRootsOwn.isEmpty())
        qWarning().noquote()
            << "Resource limits below root's own that could not be raised, under which root's "
               "work may fail:"
            << belowRootsOwn.join(QStringLiteral(", "));
}
