/*
 * Deletes the recorded configuration directory if it is the program's own, then clears the record.
 * Without a record, or when it names no directory, nothing is touched, the settings included.
 */
#include "web/removeInstalledConfig.h"

#include "settings/Settings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

void removeInstalledConfig()
{
    Settings settings;
    const QString recorded = settings.hasConfigDir() ? settings.configDir().path() : QString();
    if (recorded.isEmpty() || !QFileInfo(recorded).isDir())
        return;
    // The record is only a settings value: whatever it names, only our own
    // directory is ever deleted.
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QFileInfo ours(location + QStringLiteral("/configs"));
    // Canonical paths resolve links and "..", so another spelling of our directory still matches;
    // a link standing in its place is left alone.
    if (!location.isEmpty() && ours.isDir() && !ours.isSymLink()
        && QFileInfo(recorded).canonicalFilePath() == ours.canonicalFilePath())
        QDir(ours.absoluteFilePath()).removeRecursively();
    else
        qDebug().noquote() << "removeInstalledConfig: not deleting" << recorded
                           << "- it is not this program's configuration directory";
    // Also done when the directory was not deleted, so a foreign path does not stay recorded.
    settings.forgetInstalledConfig();
}
