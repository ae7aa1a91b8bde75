#include "app/PrivateRuntimeDirectory.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ownedAndClosedToOthers(const struct stat &status)
{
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

QString userTemporaryDirectory()
{
    const QString path = userTemporaryName();
    const QByteArray nativePath = QFile::encodeName(path);
    if (::mkdir(nativePath.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Whoever made the name first must be this user, and it must be a real
    // directory: anything else could be another user's trap.
    struct stat status { };
    if (::lstat(nativePath.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid())
        return {};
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
                + userTemporaryName() + QStringLiteral(" is not a directory of this user alone");
    return temporary;
}

void PrivateRuntimeDirectory::setRoots(const QString &userRuntime, const QString &temporary)
{
    userRuntimeRoot() = userRuntime;
    temporaryRoot() = temporary;
}
