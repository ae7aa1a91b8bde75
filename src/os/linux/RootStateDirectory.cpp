/*
 * Keeps small records of root's in two directories, one for the current boot and one that outlasts
 * it. Reading, writing and removing check the name, raise the ids for a short block and reach the
 * directory through a descriptor that descriptorAsRoot opens once and keeps in a shared table.
 * Records start with the boot id where it is known, which lets a read drop a boot record left from
 * an earlier boot. Across an exec, prepareHandOver and then handOver leave the descriptors and a
 * lock at fixed numbers, and the first descriptorAsRoot of the new image takes them up. Only after
 * that can handedOverLock return the lock.
 */
#include "os/linux/RootStateDirectory.h"

#include "base/AtomicFileWriter.h"
#include "base/UserFile.h"
#include "os/linux/RootSwitch.h"

#include <QDebug>
#include <QFile>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 maximumRecordSize = 1024 * 1024;
const QByteArray bootPrefix = QByteArrayLiteral("boot-id ");
const char bootIdPath[] = "/proc/sys/kernel/random/boot_id";

// A descriptor of -1 means not opened yet; once stored, later calls reuse it, so callers must not
// close it.
struct Place {
    const char *path;
    // Read by the termination handler, so lock-free.
    std::atomic<int> descriptor;
};
static_assert(std::atomic<int>::is_always_lock_free);

// The order matters: place() maps Boot to the first entry, and handOver puts entry n at base + n,
// where takeHandOver expects it.
Place places[] = { { "/run/kelvoran", { -1 } }, { "/var/lib/kelvoran", { -1 } } };

Place &place(RootStateDirectory::Kind kind)
{
    return places[kind == RootStateDirectory::Kind::Boot ? 0 : 1];
}

// The restart hands the run directory, the persistent one and the lock over
// at three numbers the new image knows without being told: just below the
// descriptor limit, which the exec keeps, where nothing else lies in practice.
int handOverBase = -1;
std::atomic<int> handedLock { -1 };

int handOverSlot()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    const rlim_t top = limit.rlim_cur < 1024 ? limit.rlim_cur : 1024;
    // Three numbers are for the hand-over and the five above leave room for its temporary copies:
    // a limit of 256 gives 248 to 250, with copies from 251. A limit of 4096 counts as 1024 and
    // gives 1016.
    return top >= 16 ? int(top) - 8 : -1;
}

// A plain file name, so a record never lies outside the directory.
bool isRecordName(const QString &name)
{
    // Refusing a leading dot rules out "." and ".." along with hidden names; a slash fails the
    // character test below.
    if (name.isEmpty() || name.size() > 64 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        // isLetterOrNumber accepts letters of every script, so the bound of 128 is what keeps
        // names to ASCII.
        const bool plain = c.unicode() < 128
            && (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.')
                || c == QLatin1Char('_'));
        if (!plain)
            return false;
    }
    return true;
}

// Reads errno, so it must be called straight after the failing call, before a close or a change of
// ids can overwrite it.
QString failure(const QString &what, const QString &name)
{
    return what.arg(name, QString::fromLocal8Bit(std::strerror(errno)));
}

// The result passes through untouched: a problem may be logged and the call still count as a
// success.
bool reportedAs(const QString &problem, bool result)
{
    if (!problem.isEmpty())
        qWarning().noquote() << "Root state: " + problem;
    return result;
}

// Compares the owner with the effective id, so it holds for root only while the ids are raised.
// Any group or other bit fails: 0750 & 077 is 050. A number with nothing open behind it fails in
// fstat.
bool isRootsAlone(int fd)
{
    struct stat status { };
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 077) == 0;
}

// Once per process, before either directory is opened by its path: what the
// restart into the clean-up run mode handed over. Nothing of it reaches a
// child.
void takeHandOver()
{
    static bool looked = false;
    if (looked)
        return;
    looked = true;
    const int base = handOverSlot();
    if (base < 0 || !isRootsAlone(base))
        return;
    // handOver had to leave close-on-exec off for the descriptors to survive the exec; it is set
    // again here.
    for (int fd = base; fd < base + 3; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    place(RootStateDirectory::Kind::Boot).descriptor.store(base);
    if (isRootsAlone(base + 1))
        place(RootStateDirectory::Kind::Persistent).descriptor.store(base + 1);
    else
        ::close(base + 1);
    handedLock.store(base + 2);
}

std::optional<QByteArray> readRecord(int directory, const QString &name, QString *problem)
{
    UserFile::Rules rules;
    rules.owner = UserFile::Owner::Root;
    rules.bound = maximumRecordSize;
    rules.directory = directory;
    QString why;
    const int fd = UserFile::open(name, rules, &why);
    std::optional<QByteArray> content;
    if (fd >= 0) {
        content = UserFile::readAll(fd, maximumRecordSize, &why);
        ::close(fd);
    }
    // Only a reason given by UserFile makes a problem, so content may be missing without a
    // warning.
    if (!why.isEmpty())
        *problem = QStringLiteral("the record %1 is not read: %2").arg(name, why);
    return content;
}

// Empty when the kernel does not tell.
QByteArray currentBoot()
{
    QFile file(QString::fromLatin1(bootIdPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray id = file.read(64).trimmed();
    // Anything but hexadecimal digits and dashes counts as an unknown boot, so it can neither
    // enter a record nor condemn one.
    for (const char c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-')
            return {};
    }
    return id;
}

// The boot a record names, and its content without that line; no boot for
// a record written before records named one.
QByteArray takeBoot(QByteArray *record)
{
    if (!record->startsWith(bootPrefix))
        return {};
    const int end = record->indexOf('\n');
    // For "boot-id 12ab" followed by a newline and "x", the prefix is 8 long and end is 12, so
    // boot is the 4 characters "12ab" and the record becomes "x".
    const QByteArray boot = record->mid(bootPrefix.size(), end - bootPrefix.size());
    *record = end < 0 ? QByteArray() : record->mid(end + 1);
    return boot;
}

} // namespace

QString RootStateDirectory::path(Kind kind)
{
    return QString::fromLatin1(place(kind).path);
}

// Needs the effective ids raised already, for the open as well as for the ownership checks.
int RootStateDirectory::descriptorAsRoot(Kind kind, QString *problem)
{
    takeHandOver();
    Place &wanted = place(kind);
    if (wanted.descriptor.load() >= 0)
        return wanted.descriptor.load();
    const QString path = QString::fromLatin1(wanted.path);
    // A directory that exists already is fine here, since the checks below apply to it just as to
    // a new one.
    if (::mkdir(wanted.path, 0700) != 0 && errno != EEXIST) {
        *problem = failure(QStringLiteral("cannot make %1: %2"), path);
        return -1;
    }
    // O_NOFOLLOW refuses a symbolic link in the directory's place, and the checks then look at the
    // opened descriptor, so what was checked is what gets used.
    const int fd = ::open(wanted.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *problem = failure(QStringLiteral("cannot open %1: %2"), path);
        return -1;
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        *problem = failure(QStringLiteral("cannot look at %1: %2"), path);
        ::close(fd);
        return -1;
    }
    if (!isRootsAlone(fd)) {
        *problem = path
            + QStringLiteral(
                " is not root's alone: it has owner %1 and mode %2, where owner %3 and "
                "mode 0700 are needed; nothing is kept there")
                  .arg(status.st_uid)
                  .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'))
                  .arg(::geteuid());
        ::close(fd);
        return -1;
    }
    wanted.descriptor.store(fd);
    return fd;
}

std::optional<QByteArray> RootStateDirectory::read(Kind kind, const QString &name)
{
    if (!isRecordName(name))
        return std::nullopt;
    QString problem;
    std::optional<QByteArray> content;
    {
        // The ids are raised for this block alone; logging, and the remove below with its own
        // RootIds, come after it ends.
        RootIds root;
        const int directory = descriptorAsRoot(kind, &problem);
        if (directory >= 0)
            content = readRecord(directory, name, &problem);
    }
    reportedAs(problem, false);
    if (!content)
        return std::nullopt;
    const QByteArray boot = takeBoot(&*content);
    const QByteArray now = currentBoot();
    // Only two known and different boots discard a record. If either is unknown the record is
    // kept, and a persistent one is returned whatever its boot.
    if (kind == Kind::Boot && !boot.isEmpty() && !now.isEmpty() && boot != now) {
        qWarning().noquote() << "Root state: the record " + name
                + " is of an earlier boot; it is removed unread";
        remove(kind, name);
        return std::nullopt;
    }
    return content;
}

bool RootStateDirectory::write(
    Kind kind, const QString &name, const QByteArray &content, QString *why)
{
    if (!isRecordName(name)) {
        if (why)
            *why = QStringLiteral("%1 is no record name").arg(name);
        return false;
    }
    const QByteArray boot = currentBoot();
    const QByteArray record = boot.isEmpty() ? content : bootPrefix + boot + '\n' + content;
    AtomicFileWriter writer(path(kind) + QLatin1Char('/') + name, 0600);
    QString problem;
    AtomicFileWriter::Result result = AtomicFileWriter::Result::NotWritten;
    {
        RootIds root;
        const int directory = descriptorAsRoot(kind, &problem);
        if (directory >= 0) {
            writer.setDirectory(directory);
            result = writer.write(record);
        }
    }
    if (problem.isEmpty() && result != AtomicFileWriter::Result::Written)
        problem = writer.errorString();
    // NotSynced counts as written: the caller gets true and why stays as it was, while any error
    // text of the writer is still logged.
    const bool written = result == AtomicFileWriter::Result::Written
        || result == AtomicFileWriter::Result::NotSynced;
    if (why && !written)
        *why = problem;
    return reportedAs(problem, written);
}

bool RootStateDirectory::remove(Kind kind, const QString &name)
{
    if (!isRecordName(name))
        return false;
    QString problem;
    {
        RootIds root;
        const int directory = descriptorAsRoot(kind, &problem);
        // A record that is already gone counts as removed, so removing twice succeeds.
        if (directory >= 0 && ::unlinkat(directory, QFile::encodeName(name).constData(), 0) != 0
            && errno != ENOENT)
            problem = failure(QStringLiteral("cannot remove the record %1: %2"), name);
    }
    return reportedAs(problem, problem.isEmpty());
}

// Must run before handOver, which does nothing without the base. With the limit looked up here,
// handOver is left with atomic loads, fcntl, dup2 and close, all usable in a signal handler.
void RootStateDirectory::prepareHandOver()
{
    handOverBase = handOverSlot();
}

void RootStateDirectory::handOver(int lock)
{
    const int base = handOverBase;
    const int given[] = { places[0].descriptor.load(), places[1].descriptor.load(), lock };
    // The run directory and the lock are required; the persistent directory may be missing.
    if (base < 0 || given[0] < 0 || lock < 0)
        return;
    // Copies first, above the three numbers, so that no placement closes a
    // descriptor another one still needs; they go with the exec.
    int copies[3];
    for (int index = 0; index < 3; ++index)
        copies[index] = given[index] >= 0 ? ::fcntl(given[index], F_DUPFD_CLOEXEC, base + 3) : -1;
    // If the lock itself lay at base, placing the run directory there would close it, but its copy
    // lives on. dup2 leaves close-on-exec off, so the placed numbers pass the exec. A number
    // without a copy is closed, so the new image cannot take a stray descriptor for a handed one.
    for (int index = 0; index < 3; ++index) {
        if (copies[index] >= 0)
            ::dup2(copies[index], base + index);
        else
            ::close(base + index);
    }
}

int RootStateDirectory::handedOverLock()
{
    // The exchange gives the lock away once: the first caller owns the descriptor and later ones
    // get -1.
    return handedLock.exchange(-1);
}
