#pragma once

#include <QList>
#include <QWindow>

namespace kelvoran::test {

// What a running program has used so far, as /proc tells it, and which of
// its windows are its main windows, as the X server has them.
class ClientUsage {
public:
    // User and system time of the process so far; -1 when it cannot be read.
    static qint64 cpuMs(qint64 pid);
    // The most resident memory it has had; -1 when it cannot be read.
    static qint64 peakRssKb(qint64 pid);
    // The times its main thread went to sleep and was woken again (its
    // voluntary context switches); -1 when they cannot be read.
    static qint64 mainThreadWakeups(qint64 pid);
    // Its main windows, not its tray icon.
    static QList<WId> mainWindows(qint64 pid);
};

} // namespace kelvoran::test
