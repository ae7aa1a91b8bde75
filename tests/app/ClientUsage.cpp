#include "ClientUsage.h"

#include "XDriver.h"

#include <QFile>
#include <algorithm>
#include <unistd.h>

namespace kelvoran::test {

namespace {

// The number after the key in a status file of /proc, or -1.
qint64 statusValue(const QString &path, const QByteArray &key)
{
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

qint64 ClientUsage::cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's closing parenthesis; utime and stime
    // are the 14th and 15th of the whole line.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

qint64 ClientUsage::peakRssKb(qint64 pid)
{
    return statusValue(QStringLiteral("/proc/%1/status").arg(pid), "VmHWM:");
}

qint64 ClientUsage::mainThreadWakeups(qint64 pid)
{
    // The main thread's id is the process's.
    return statusValue(
        QStringLiteral("/proc/%1/task/%1/status").arg(pid), "voluntary_ctxt_switches:");
}

QList<WId> ClientUsage::mainWindows(qint64 pid)
{
    QList<WId> windows = XDriver::windowsOfProcess(pid);
    const QList<WId> named = XDriver::windowsNamed(QStringLiteral("^Kelvoran$"));
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                      [&named](WId window) { return !named.contains(window); }),
        windows.end());
    return windows;
}

} // namespace kelvoran::test
