/*
 * Judges a saved record by its kind: one that is no link passes at once, while a link's target is
 * made absolute, resolved through realpath and then tested for file type, name, directory and
 * ownership. The first test that fails supplies the returned text. The later tests work on the
 * canonical path, so links within the target cannot hide where it ends.
 */
#include "protection/linux/resolvConfRecordProblem.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Where resolver services keep the file /etc/resolv.conf links to.
const QStringList resolverDirectories { QStringLiteral("/run/systemd/resolve"),
    QStringLiteral("/usr/lib/systemd"), QStringLiteral("/lib/systemd"),
    QStringLiteral("/run/resolvconf"), QStringLiteral("/etc/resolvconf/run"),
    QStringLiteral("/run/NetworkManager"), QStringLiteral("/run/connman"),
    QStringLiteral("/run/netconfig") };

QString canonicalPath(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return QString();
    return QFile::decodeName(resolved);
}

bool isResolverDirectory(const QString &canonicalDirectory)
{
    for (const QString &directory : resolverDirectories) {
        const QString canonical = canonicalPath(directory);
        // A listed directory may itself lie behind a link, as /lib does where it points to
        // usr/lib, so both sides are compared in canonical form. One that cannot be resolved is
        // compared as written.
        if (canonicalDirectory == (canonical.isEmpty() ? directory : canonical))
            return true;
    }
    return false;
}

// The directory and every one above it must be root's alone.
QString directoryChainProblem(const QString &canonicalDirectory)
{
    QString path = canonicalDirectory;
    while (true) {
        struct stat status;
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return QStringLiteral("cannot look at ") + path;
        if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return path + QStringLiteral(" can be changed by others than root");
        if (path == QLatin1String("/"))
            return QString();
        // From /run/systemd/resolve the walk goes to /run/systemd and then /run, whose last slash
        // is at 0, so / comes next and ends the loop once it has passed too.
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
    // With linkDirectory /etc, the target ../run/resolvconf/resolv.conf becomes
    // /etc/../run/resolvconf/resolv.conf, which realpath reduces.
    const QString absolute
        = target.startsWith(QLatin1Char('/')) ? target : linkDirectory + QLatin1Char('/') + target;
    const QString canonical = canonicalPath(absolute);
    struct stat status;
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &status) != 0
        || !S_ISREG(status.st_mode))
        return QStringLiteral("the link target is no regular file");
    const QFileInfo file(canonical);
    if (!file.fileName().endsWith(QLatin1String("resolv.conf"))
        || !isResolverDirectory(file.path()))
        return QStringLiteral("the link target is no resolver's file: ") + canonical;
    return directoryChainProblem(file.path());
}

} // namespace

QString resolvConfRecordProblem(const ResolvConfRecord &record, const QString &linkDirectory)
{
    if (record.isSymlink)
        return linkProblem(record.symlinkTarget, linkDirectory);
    return QString();
}
