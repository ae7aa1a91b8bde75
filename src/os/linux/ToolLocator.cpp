/*
 * Turns a tool's bare name into full paths in fixed directories and picks the first that exists;
 * an empty result means none was found.
 */
#include "os/linux/ToolLocator.h"

#include <QFile>

QStringList ToolLocator::candidates(const QString &name)
{
    // A name with a directory part would escape the fixed places.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    QStringList paths;
    for (const char *directory : { "/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/" })
        paths.append(QLatin1String(directory) + name);
    return paths;
}

QString ToolLocator::firstExisting(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        // Only existence is tested, not whether the file may be executed.
        if (QFile::exists(candidate))
            return candidate;
    }
    return QString();
}

QString ToolLocator::find(const QString &name)
{
    return firstExisting(candidates(name));
}

QStringList ToolLocator::ipCandidates()
{
    return { QStringLiteral("/sbin/ip"), QStringLiteral("/bin/ip") };
}
