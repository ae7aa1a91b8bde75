#include "web/hasInstalledConfig.h"

#include <QDir>
#include <QSettings>

bool hasInstalledConfig()
{
    QSettings settings;
    const QString directory = settings.value(QStringLiteral("config/configDir")).toString();
    return !directory.isEmpty() && QDir(directory).exists();
}
