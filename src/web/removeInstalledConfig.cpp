#include "web/removeInstalledConfig.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

void removeInstalledConfig()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("config"));
    const QString recorded = settings.value(QStringLiteral("configDir")).toString();
    if (recorded.isEmpty() || !QFileInfo(recorded).isDir()) {
        settings.endGroup();
        return;
    }
    // The record is only a settings value: whatever it names, only our own
    // directory is ever deleted.
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QFileInfo ours(location + QStringLiteral("/configs"));
    if (!location.isEmpty() && ours.isDir() && !ours.isSymLink()
        && QFileInfo(recorded).canonicalFilePath() == ours.canonicalFilePath())
        QDir(ours.absoluteFilePath()).removeRecursively();
    else
        qDebug().noquote() << "removeInstalledConfig: not deleting" << recorded
                           << "- it is not this program's configuration directory";
    for (const char *key : { "configDir", "version", "md5sum" })
        settings.remove(QLatin1String(key));
    settings.endGroup();
    settings.sync();
}
