#include "base/UserFile.h"

#include <QDebug>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemWords()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString tooLarge(qint64 size, qint64 bound)
{
    return QStringLiteral("it holds %1 bytes, more than the %2 bytes it may hold")
        .arg(size)
        .arg(bound);
}

} // namespace

int UserFile::open(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(),
        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

QString UserFile::problem(int descriptor, qint64 bound)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return systemWords();
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    if (status.st_size > bound)
        return tooLarge(status.st_size, bound);
    return QString();
}

std::optional<QByteArray> UserFile::read(const QString &path, QString *problem, qint64 bound)
{
    const int fd = open(path);
    if (fd < 0) {
        *problem = errno == ELOOP ? QStringLiteral("it is a symbolic link") : QString();
        return std::nullopt;
    }
    *problem = UserFile::problem(fd, bound);
    QByteArray content;
    // A file that grows while it is read is cut at one byte past the bound.
    while (problem->isEmpty() && content.size() <= bound) {
        char buffer[65536];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            *problem = systemWords();
        if (got <= 0)
            break;
        content.append(buffer, int(got));
    }
    ::close(fd);
    if (problem->isEmpty() && content.size() > bound)
        *problem = tooLarge(content.size(), bound);
    if (!problem->isEmpty())
        return std::nullopt;
    return content;
}

std::optional<QByteArray> UserFile::readOrWarn(const QString &path)
{
    QString problem;
    std::optional<QByteArray> content = read(path, &problem);
    if (!problem.isEmpty())
        qWarning().noquote() << path + QStringLiteral(": ") + problem;
    return content;
}
