/*
 * Finds a directory for local sockets: the user's runtime directory if it passes the ownership
 * check, else a name under the temporary root that is made on demand. Both names contain the
 * effective user id. When neither works, path() warns and returns an empty string, while require()
 * goes on to throw; both take their wording from temporaryNameProblem(), which looks at the name
 * afresh. The roots are process-wide statics that setRoots() overwrites, so it must run before the
 * lookups it is meant to affect.
 */
#include "app/PrivateRuntimeDirectory.h"

#include "base/RunnableException.h"
#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ownedAndClosedToOthers(const struct stat &status)
{
    // Only write access by others disqualifies a directory: mode 0755 passes, 0775 does not.
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString &userRuntimeRoot()
{
    static QString root = QStringLiteral("/run/user");
    return root;
}

QString &temporaryRoot()
{
    static QString root = QStringLiteral("/tmp");
    return root;
}

QString userRuntimeDirectory()
{
    const QString path = userRuntimeRoot() + QLatin1Char('/') + QString::number(::geteuid());
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0
        || !ownedAndClosedToOthers(status))
        return {};
    return path;
}

QString userTemporaryName()
{
    return temporaryRoot() + QLatin1Char('/') + QCoreApplication::applicationName()
        + QLatin1Char('-') + QString::number(::geteuid());
}

// Why the temporary name cannot be the user's directory.
QString temporaryNameProblem()
{
    const QString path = userTemporaryName();
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return path + QStringLiteral(" cannot be made: ") + QString::fromLocal8Bit(strerror(errno));
    // Tested before the owner and the type, because lstat describes the link itself and not what
    // it points to.
    if (S_ISLNK(status.st_mode))
        return path + QStringLiteral(" is a link");
    if (status.st_uid != ::geteuid()) {
        const passwd *owner = ::getpwuid(status.st_uid);
        return path + QStringLiteral(" belongs to ")
            + (owner ? QString::fromLocal8Bit(owner->pw_name) + QLatin1Char(' ') : QString())
            + QStringLiteral("(uid %1)").arg(status.st_uid);
    }
    if (!S_ISDIR(status.st_mode))
        return path + QStringLiteral(" is not a directory");
    // What is left once the name is a real directory of this user: tightening its mode failed.
    return path + QStringLiteral(" cannot be closed to other users");
}

QString userTemporaryDirectory()
{
    const QString path = userTemporaryName();
    const QByteArray nativePath = QFile::encodeName(path);
    // An existing name is no failure, since an earlier start normally made the directory; the
    // checks below decide whether it can be used.
    if (::mkdir(nativePath.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Whoever made the name first must be this user, and it must be a real
    // directory: anything else could be another user's trap.
    struct stat status { };
    // With lstat a link fails the directory test even when it leads to a directory this user owns.
    if (::lstat(nativePath.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid())
        return {};
    // A directory found at 0755 leaves 055 under the mask and is tightened to 0700; one already at
    // 0700 leaves 0 and is not touched.
    if ((status.st_mode & 077) != 0 && ::chmod(nativePath.constData(), 0700) != 0)
        return {};
    return path;
}

} // namespace

QString PrivateRuntimeDirectory::path()
{
    const QString runtime = userRuntimeDirectory();
    if (!runtime.isEmpty())
        return runtime;
    const QString temporary = userTemporaryDirectory();
    if (temporary.isEmpty())
        qWarning().noquote() << QStringLiteral("No private directory for local sockets: ")
                + temporaryNameProblem();
    return temporary;
}

QString PrivateRuntimeDirectory::require()
{
    const QString directory = path();
    if (directory.isEmpty())
        throw RunnableException(QStringLiteral("Kelvoran cannot start: it has no private "
                                               "directory for its local sockets, because ")
                + temporaryNameProblem()
                + QStringLiteral(". Remove it, or start Kelvoran in a login session that has ")
                + userRuntimeRoot() + QLatin1Char('/') + QString::number(::geteuid())
                + QLatin1Char('.'),
            1);
    return directory;
}

void PrivateRuntimeDirectory::setRoots(const QString &userRuntime, const QString &temporary)
{
    userRuntimeRoot() = userRuntime;
    temporaryRoot() = temporary;
}
