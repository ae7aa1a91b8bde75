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

QString sessionRuntimeDirectory()
{
    const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0
        || !ownedAndClosedToOthers(status))
        return {};
    return path;
}

QString userTemporaryDirectory()
{
    const QString path = QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName()
        + QLatin1Char('-') + QString::number(::geteuid());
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
    const QString session = sessionRuntimeDirectory();
    if (!session.isEmpty())
        return session;
    const QString temporary = userTemporaryDirectory();
    if (temporary.isEmpty())
        qWarning().noquote() << QStringLiteral("No private directory for local sockets: ")
                + QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName()
                + QLatin1Char('-') + QString::number(::geteuid())
                + QStringLiteral(" is not a directory of this user alone");
    return temporary;
}
