/*
 * Remembers the tunnel programs a client started, so that those left running can be ended later.
 * Adding one rewrites the whole record, keeping the older entries that still match a live process.
 * Ending them asks with SIGTERM, kills what outlasts the grace time and removes the record. As
 * process ids are reused, an entry also holds the start time and user id, which are compared with
 * /proc before an entry is kept or its process signalled.
 */
#include "os/linux/SavedTunnelPrograms.h"

#include "os/linux/RootStateDirectory.h"
#include "os/linux/RootSwitch.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString recordName = QStringLiteral("tunnel-programs");

struct Entry {
    pid_t pid = 0;
    quint64 startTime = 0;
    uid_t uid = 0;

    // Gives for example "1234 567890 1000". The single blanks and plain digits matter, as parse
    // refuses other spellings.
    QByteArray line() const
    {
        return QByteArray::number(pid) + ' ' + QByteArray::number(startTime) + ' '
            + QByteArray::number(uid) + '\n';
    }
};

// Empty when the process is gone or the file cannot be opened, which the callers turn into no
// value.
QByteArray procFile(pid_t pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The 22nd field of /proc/<pid>/stat, counted after the command name, which
// is in parentheses and may hold blanks and parentheses itself.
std::optional<quint64> startTimeOf(pid_t pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const int end = stat.lastIndexOf(')');
    if (end < 0)
        return std::nullopt;
    // Skipping the parenthesis and the blank after it makes field 3 index 0, so field 22 is index
    // 19. A line that is too short gives an empty value there, which fails the conversion.
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    bool ok = false;
    const quint64 startTime = fields.value(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(startTime) : std::nullopt;
}

std::optional<uid_t> realUidOf(pid_t pid)
{
    const QList<QByteArray> lines = procFile(pid, "status").split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("Uid:")) {
            bool ok = false;
            // The line holds the real, effective, saved and file system ids, parted by tabs: "1000
            // 0 0 0" once simplified, of which the first is taken.
            const uint uid = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
            if (ok)
                return uid_t(uid);
        }
    }
    return std::nullopt;
}

// Nothing for a line that is not three plain numbers naming an ordinary
// process id: no group, no "all", not this process.
std::optional<Entry> parse(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 3)
        return std::nullopt;
    bool pidOk = false, timeOk = false, uidOk = false;
    Entry entry;
    const int pid = fields.at(0).toInt(&pidOk);
    entry.startTime = fields.at(1).toULongLong(&timeOk);
    const uint uid = fields.at(2).toUInt(&uidOk);
    // Writing the numbers out again and comparing refuses spellings such as "0042" that the
    // conversion would accept.
    if (!pidOk || !timeOk || !uidOk || pid <= 1 || pid == getpid()
        || fields.at(0) != QByteArray::number(pid) || fields.at(2) != QByteArray::number(uid))
        return std::nullopt;
    entry.pid = pid;
    entry.uid = uid;
    return entry;
}

QList<Entry> readEntries()
{
    QList<Entry> entries;
    const QList<QByteArray> lines
        = RootStateDirectory::read(RootStateDirectory::Kind::Boot, recordName)
              .value_or(QByteArray())
              .split('\n');
    // A missing record and the line feed at the end of a record both show up as an empty line,
    // which is no malformed one.
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        if (const std::optional<Entry> entry = parse(line))
            entries.append(*entry);
        else
            qWarning() << "Tunnel programs record: ignoring a malformed line";
    }
    return entries;
}

// Whether the process behind pid is still the one the entry recorded.
bool stillRecorded(const Entry &entry)
{
    const std::optional<uid_t> uid = realUidOf(entry.pid);
    // A process that has ended has no start time and so never matches. The real user id may be
    // root's as well as the recorded one: for an entry with 1000, both 0 and 1000 pass and 1001
    // does not.
    return startTimeOf(entry.pid) == entry.startTime && uid && (*uid == 0 || *uid == entry.uid);
}

int openProcess(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

// Through the descriptor taken before the check: a process that ended
// meanwhile cannot have its id given to another one that gets the signal.
bool sendSignal(int pidfd, int signalNumber)
{
    const bool raised = raiseEffectiveIds();
    const bool sent = syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0) == 0;
    if (raised)
        lowerEffectiveIds();
    return sent;
}

// A process descriptor becomes readable when its process ends, also for a process that is not a
// child of this one. A time of 0 only looks.
bool hasEnded(int pidfd, int milliseconds)
{
    pollfd item { pidfd, POLLIN, 0 };
    return ::poll(&item, 1, milliseconds) > 0;
}

} // namespace

bool SavedTunnelPrograms::add(qint64 pid, QString *problem)
{
    Entry started;
    started.pid = pid_t(pid);
    started.uid = getuid();
    const std::optional<quint64> startTime = startTimeOf(started.pid);
    // A program that has ended already needs no record.
    if (pid > 1 && !startTime && !QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
        return true;
    // Process ids up to 1 are refused here as in parse, and without a start time the entry could
    // never be matched again.
    if (pid <= 1 || !startTime) {
        qWarning() << "Tunnel programs record: process" << pid << "cannot be recorded";
        *problem = QStringLiteral("the process %1 cannot be looked at").arg(pid);
        return false;
    }
    started.startTime = *startTime;
    QByteArray content;
    const QList<Entry> entries = readEntries();
    for (const Entry &entry : entries) {
        // An older entry with the same id is replaced by the new line, so an id stands in the
        // record once. Entries whose process has ended drop out here.
        if (entry.pid != started.pid && stillRecorded(entry))
            content += entry.line();
    }
    return RootStateDirectory::write(
        RootStateDirectory::Kind::Boot, recordName, content + started.line(), problem);
}

// True when each program that was signalled has been seen to end; entries that no longer match do
// not count against it.
bool SavedTunnelPrograms::endAll(int graceMs)
{
    QList<int> running;
    const QList<Entry> entries = readEntries();
    for (const Entry &entry : entries) {
        const int pidfd = openProcess(entry.pid);
        if (pidfd < 0)
            continue;
        if (stillRecorded(entry) && sendSignal(pidfd, SIGTERM)) {
            qDebug() << "Ending the tunnel program" << entry.pid << "a client left running";
            // The list keeps the descriptor open from here on; the second loop closes it.
            running.append(pidfd);
        } else {
            ::close(pidfd);
        }
    }
    bool ended = true;
    // One deadline serves all programs: with 2000 ms, if the first takes 1500 to end, the second
    // has 500 left.
    const QDeadlineTimer deadline(graceMs);
    for (const int pidfd : qAsConst(running)) {
        if (!hasEnded(pidfd, int(deadline.remainingTime()))) {
            qWarning() << "Killing a tunnel program that did not end";
            sendSignal(pidfd, SIGKILL);
            // After the kill each program gets the full grace time anew, so the call can last
            // longer than graceMs.
            ended &= hasEnded(pidfd, graceMs);
        }
        ::close(pidfd);
    }
    // The record goes even when a program did not end, so the result is what tells the caller.
    RootStateDirectory::remove(RootStateDirectory::Kind::Boot, recordName);
    return ended;
}
