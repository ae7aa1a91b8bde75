#include "protection/linux/resolvConfRecordProblem.h"

#include <QByteArrayList>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr int maximumContentSize = 64 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isResolverLine(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    int start = 0;
    while (start < line.size() && isBlank(line.at(start)))
        ++start;
    if (start == line.size() || line.at(start) == '#' || line.at(start) == ';')
        return true;
    int end = start;
    while (end < line.size() && !isBlank(line.at(end)))
        ++end;
    static const QByteArrayList keywords { "nameserver", "search", "domain", "options",
        "sortlist" };
    return keywords.contains(line.mid(start, end - start));
}

QString contentProblem(const QByteArray &content)
{
    if (content.size() > maximumContentSize)
        return QStringLiteral("the content is over 64 KiB");
    if (content.contains('\0'))
        return QStringLiteral("the content holds a NUL byte");
    for (const QByteArray &line : content.split('\n')) {
        if (!isResolverLine(line))
            return QStringLiteral("the content holds a line no resolver file has: ")
                + QString::fromUtf8(line.left(80));
    }
    return QString();
}

QString canonicalPath(const QString &path, int *error)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved)) {
        *error = errno;
        return QString();
    }
    return QFile::decodeName(resolved);
}

// The directory and every one above it must be root's alone.
QString directoryChainProblem(const QString &canonicalDirectory)
{
    QString path = canonicalDirectory;
    while (true) {
        struct stat status;
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return QStringLiteral("cannot look at ") + path;
        if (!S_ISDIR(status.st_mode))
            return path + QStringLiteral(" is no directory");
        if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return path + QStringLiteral(" can be changed by others than root");
        if (path == QLatin1String("/"))
            return QString();
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
}

QString linkProblem(const QString &target, const QString &linkDirectory)
{
    if (target.isEmpty())
        return QStringLiteral("the link target is empty");
    if (target.contains(QLatin1Char('\n')) || target.contains(QLatin1Char('\r'))
        || target.contains(QChar()))
        return QStringLiteral("the link target holds a line break");
    const QString absolute
        = target.startsWith(QLatin1Char('/')) ? target : linkDirectory + QLatin1Char('/') + target;
    // Component by component as the kernel walks it, so ".." and links on
    // the way are taken where they really lead.
    const QStringList components = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix = QStringLiteral("/");
    for (int index = 0; index < components.size(); ++index) {
        int error = 0;
        const QString canonical = canonicalPath(prefix, &error);
        if (canonical.isEmpty()) {
            // What does not exist can only be made in the directory above,
            // which has passed.
            if (error == ENOENT || error == ENOTDIR)
                return QString();
            return QStringLiteral("cannot look at ") + prefix;
        }
        const QString problem = directoryChainProblem(canonical);
        if (!problem.isEmpty())
            return problem;
        if (index + 1 == components.size())
            break;
        prefix += (prefix.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
            + components.at(index);
    }
    return QString();
}

} // namespace

QString resolvConfRecordProblem(const ResolvConfRecord &record, const QString &linkDirectory)
{
    if (record.isSymlink)
        return linkProblem(record.symlinkTarget, linkDirectory);
    if (record.fileExists)
        return contentProblem(record.content);
    return QString();
}
