#include "os/linux/ResourceLimits.h"

#include <QDebug>
#include <QFile>
#include <algorithm>
#include <pthread.h>

namespace {

struct Limit {
    int resource;
    const char *name;
    // What the client needs to run at all, where a lower limit stalls it
    // rather than failing one step with a reason; 0 where any will do.
    rlim_t needed;
    // Where a needed limit is set, for the person to raise it: the shell's
    // option that shows it, and its names in limits.conf and in systemd.
    const char *ulimitOption = "";
    const char *limitsItem = "";
    const char *systemdName = "";
};

// The limits raised, in the order /proc/<pid>/limits lists them. Processes:
// Qt's threads (the window system's, the documents' loader, the look-ups',
// the network's) and the tools run at once, which are counted with them.
// Open files: the window system's connection and fonts, the sockets of the
// messaging, the network and the netlink, and three pipes for each tool.
// Address space: the program's libraries, a stack for each thread and the
// allocator's reserve for each. Stack: the window's libraries (the fonts'
// configuration, the documents' engine) recurse deeply, and a start with a
// stack of 64 KiB faults in them. A write past a file-size limit fails on its
// own, with its reason, and ends nothing.
const Limit raisedLimits[] = {
    { RLIMIT_CPU, "CPU time", 0 },
    { RLIMIT_FSIZE, "file size", 0 },
    { RLIMIT_DATA, "data size", 0 },
    { RLIMIT_STACK, "stack size", 1024 * 1024, "-s", "stack", "LimitSTACK" },
    { RLIMIT_NPROC, "processes", 64, "-u", "nproc", "LimitNPROC" },
    { RLIMIT_NOFILE, "open files", 256, "-n", "nofile", "LimitNOFILE" },
    { RLIMIT_AS, "address space", rlim_t(2) * 1024 * 1024 * 1024, "-v", "as", "LimitAS" },
    { RLIMIT_RTTIME, "real-time CPU time", 0 },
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

// The hard limit, which root could not raise, comes from where the session
// was started, and is raised there.
QString tooLowToRun(const Limit &limit, rlim_t value)
{
    return QStringLiteral("the limit of %1 is %2 and cannot be raised here, but the client needs "
                          "at least %3. Its hard limit (ulimit -H %4) is set by the "
                          "administrator, in /etc/security/limits.conf (%5), with systemd's %6= "
                          "or in the container's settings, and can only be raised there.")
        .arg(QLatin1String(limit.name), text(value), text(limit.needed),
            QLatin1String(limit.ulimitOption), QLatin1String(limit.limitsItem),
            QLatin1String(limit.systemdName));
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
        if (now.rlim_cur < limit.needed)
            report.tooLowToRun << tooLowToRun(limit, now.rlim_cur);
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
