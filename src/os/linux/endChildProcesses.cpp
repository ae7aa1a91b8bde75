/*
 * Finds the direct children of this process in /proc, asks them to end with SIGTERM and polls
 * until they are gone or the grace time is over. Those left get SIGKILL and are waited for. The
 * number returned is that of the children found at the start, however they ended.
 */
#include "os/linux/endChildProcesses.h"

#include "os/linux/RootSwitch.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The parent's id from /proc/<pid>/stat: the fourth field, counted after
// the command name, which is in parentheses and may hold blanks.
pid_t parentOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The last parenthesis is sought because the command name may itself contain one.
    const int end = line.lastIndexOf(')');
    if (end < 0)
        return -1;
    // Skips the parenthesis and the blank after it: "42 (a b) S 7 1" leaves "S", "7", "1", and the
    // parent is 7.
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields.at(1).toInt()) : -1;
}

QList<pid_t> children()
{
    QList<pid_t> found;
    const pid_t self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && parentOf(entry) == self)
            found.append(pid);
    }
    return found;
}

// Reaps those of the children that have ended; answers those still running.
QList<pid_t> reap(const QList<pid_t> &running)
{
    QList<pid_t> left;
    for (const pid_t pid : running) {
        // Zero means the child is still running; an ended child gives its id and a failed call -1,
        // and both leave the list.
        if (waitpid(pid, nullptr, WNOHANG) == 0)
            left.append(pid);
    }
    return left;
}

void signalAll(const QList<pid_t> &pids, int signalNumber)
{
    // They run as root, started so by the client.
    const bool raised = raiseEffectiveIds();
    for (const pid_t pid : pids)
        kill(pid, signalNumber);
    if (raised)
        lowerEffectiveIds();
}

} // namespace

int endChildProcesses(int graceMs)
{
    QList<pid_t> running = children();
    if (running.isEmpty())
        return 0;
    const int count = running.size();
    qDebug() << "Ending" << count << "programs the client left running";
    signalAll(running, SIGTERM);
    const QDeadlineTimer deadline(graceMs);
    // Reaps before looking at the deadline, so children already gone are noticed even with no
    // grace time.
    while (!(running = reap(running)).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    if (!running.isEmpty()) {
        qWarning() << "Killing" << running.size() << "programs that did not end";
        signalAll(running, SIGKILL);
        for (const pid_t pid : running)
            waitpid(pid, nullptr, 0);
    }
    return count;
}
