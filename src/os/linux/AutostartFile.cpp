/*
 * Installs and removes the desktop file that starts the program at login. The constructor only
 * works out the source and the target directory; each operation then looks at the disk afresh, so
 * no state can go stale between calls.
 */
#include "os/linux/AutostartFile.h"

#include "base/InstalledFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

AutostartFile::AutostartFile(const QString &sourceDirectory)
    : m_directory(QDir::homePath() + QStringLiteral("/.config/autostart")),
      m_source(
          QDir(sourceDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : sourceDirectory)
              .filePath(QLatin1String(InstalledFiles::startupEntry)))
{
}

bool AutostartFile::isInstalled() const
{
    return QFile::exists(targetPath());
}

bool AutostartFile::install() const
{
    if (isInstalled()) {
        // An existing entry is not copied again, so its content stays as it is; only its
        // permissions are set anew.
        restrictPermissions();
        return true;
    }
    // mkpath with "." makes the directory itself together with any missing parents.
    if (!m_directory.exists() && !m_directory.mkpath(QStringLiteral(".")))
        return false;
    if (!QFile::copy(m_source.filePath(), targetPath()))
        return false;
    // QFile::copy carries over the source's permissions, so they are set after it. A failure here
    // is only logged and the entry still counts as installed.
    restrictPermissions();
    return true;
}

bool AutostartFile::uninstall() const
{
    if (!isInstalled())
        return true;
    return QFile::remove(targetPath());
}

QString AutostartFile::directoryPath() const
{
    return m_directory.absolutePath();
}

QString AutostartFile::targetPath() const
{
    // The entry bears the source's file name, which is how isInstalled and uninstall find it
    // again.
    return m_directory.filePath(m_source.fileName());
}

void AutostartFile::restrictPermissions() const
{
    if (!QFile::setPermissions(targetPath(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        qDebug() << "Warning: startup file has not the right permissions.";
}
