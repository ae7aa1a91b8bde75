/*
 * Finds the user's local data location, makes or tightens the logs directory under it, and returns
 * a QDir that has entered it.
 */
#include "logging/privateLogDirectory.h"

#include "logging/FileMessageHandlerException.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>

QDir privateLogDirectory()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (location.isEmpty())
        throw FileMessageHandlerException(
            QStringLiteral("Can't write to QStandardPaths::DataLocation"));
    const QString path = location + QStringLiteral("/logs");
    // mkdir and chmod take the path as bytes in the file system's encoding.
    const QByteArray nativePath = QFile::encodeName(path);
    // Made 0700 from the start; an existing directory is tightened as well.
    if (!QDir().mkpath(location) || (::mkdir(nativePath.constData(), 0700) != 0 && errno != EEXIST)
        || !QFileInfo(path).isDir())
        throw FileMessageHandlerException(QStringLiteral("Can't create ") + path);
    ::chmod(nativePath.constData(), 0700);
    // A default QDir stands for the working directory; cd with an absolute path replaces it.
    QDir directory;
    if (!directory.cd(path))
        throw FileMessageHandlerException(QStringLiteral("Can't go into ") + path);
    return directory;
}
