#include "base/UserFile.h"

#include "base/ThreadEffectiveIds.h"
#include "base/UsersOwnIds.h"

#include <QDebug>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What is read at a time, on the heap: a thread's stack may be as small as
// its user's limit makes it.
constexpr int readChunk = 64 * 1024;

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString tooLarge(qint64 size, qint64 bound)
{
    return QStringLiteral("it holds %1 bytes, more than the %2 bytes it may hold")
        .arg(size)
        .arg(bound);
}

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a FIFO (a named pipe), not a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a directory, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}

// Why the open failed, in words she can act on; empty when nothing is there.
QString openFailure(int directory, const QByteArray &name, bool followLinks, int error)
{
    if (error == ENOENT)
        return QString();
    if (error == ELOOP && !followLinks)
        return QStringLiteral("it is a symbolic link");
    // A FIFO without a reader, a socket, a directory opened for writing.
    struct stat status { };
    if ((error == ENXIO || error == EISDIR || error == EOPNOTSUPP)
        && ::fstatat(directory, name.constData(), &status, followLinks ? 0 : AT_SYMLINK_NOFOLLOW)
            == 0
        && !S_ISREG(status.st_mode))
        return kindOf(status.st_mode);
    return systemWords(error);
}

} // namespace

int UserFile::open(const QString &path, const Rules &rules, QString *problem)
{
    problem->clear();
    const bool root = rules.owner == Owner::Root;
    // Where the thread's ids were raised, the last step is never a link:
    // what a line logged as root opens must be the file at the name itself.
    const bool followLinks = rules.followLinks && !root && !ThreadEffectiveIds::areRaised();
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK
        | (rules.access == Access::Read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT);
    if (!followLinks)
        flags |= O_NOFOLLOW;
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    {
        std::optional<UsersOwnIds> users;
        if (!root)
            users.emplace();
        if (users && !users->taken()) {
            *problem = QStringLiteral("the user's own ids could not be taken to open it: ")
                + systemWords(errno);
            return -1;
        }
        fd = ::openat(rules.directory, name.constData(), flags, 0600);
        if (fd < 0)
            *problem = openFailure(rules.directory, name, followLinks, errno);
    }
    if (fd < 0)
        return -1;
    *problem = UserFile::problem(fd, rules);
    if (problem->isEmpty())
        return fd;
    ::close(fd);
    return -1;
}

QString UserFile::problem(int descriptor, const Rules &rules)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return systemWords(errno);
    if (!S_ISREG(status.st_mode))
        return kindOf(status.st_mode);
    if (rules.owner == Owner::User && status.st_uid != ::getuid())
        return QStringLiteral("it belongs to the user with id %1, not to you").arg(status.st_uid);
    if (rules.owner == Owner::Root && status.st_uid != 0)
        return QStringLiteral("it belongs to the user with id %1, not to root").arg(status.st_uid);
    // A second name of the file may be one another owner's file has
    // elsewhere: what is written to it must not reach that one.
    if (rules.owner != Owner::Anyone && status.st_nlink > 1)
        return QStringLiteral("it has %1 hard links, so it may be another's file")
            .arg(status.st_nlink);
    if (status.st_size > rules.bound)
        return tooLarge(status.st_size, rules.bound);
    return QString();
}

std::optional<QByteArray> UserFile::readAll(int descriptor, qint64 bound, QString *problem)
{
    problem->clear();
    QByteArray content;
    // On the heap: the caller's stack may be as small as the user's limit.
    std::vector<char> chunk(readChunk);
    // A file that grows while it is read is cut at one byte past the bound.
    while (content.size() <= bound) {
        const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
        const int error = errno;
        if (got < 0 && error == EINTR)
            continue;
        if (got < 0) {
            *problem = systemWords(error);
            return std::nullopt;
        }
        if (got == 0)
            return content;
        content.append(chunk.data(), int(got));
    }
    *problem = tooLarge(content.size(), bound);
    return std::nullopt;
}

std::optional<QByteArray> UserFile::read(const QString &path, QString *problem, const Rules &rules)
{
    const int fd = open(path, rules, problem);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> content = readAll(fd, rules.bound, problem);
    ::close(fd);
    return content;
}

std::optional<QByteArray> UserFile::read(const QString &path, QString *problem)
{
    return read(path, problem, Rules());
}

std::optional<QByteArray> UserFile::readOrWarn(const QString &path)
{
    QString problem;
    std::optional<QByteArray> content = read(path, &problem);
    if (!problem.isEmpty())
        qWarning().noquote() << path + QStringLiteral(": ") + problem;
    return content;
}
