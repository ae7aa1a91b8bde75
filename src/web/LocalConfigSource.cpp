#include "web/LocalConfigSource.h"

#include "web/CanNotParseConfigTxtException.h"
#include "web/ConfigTxt.h"
#include "web/ConfigZip.h"
#include "web/ConfigZipWriteException.h"
#include "web/builtInBundle.h"
#include "web/hasInstalledConfig.h"

#include <QDebug>
#include <QFile>

void LocalConfigSource::execute()
{
    qDebug() << "LocalConfigSource/execute";
    initBuiltInBundle();
    QFile index(QStringLiteral(":/config/default.txt"));
    if (!index.open(QIODevice::ReadOnly)) {
        qDebug() << "FATAL: Can not read default config.txt";
        return;
    }
    ConfigTxt configTxt(index.readAll());
    try {
        configTxt.parse();
    } catch (const CanNotParseConfigTxtException &) {
        qDebug() << "FATAL: Could not parse bundled config.txt";
        return;
    }
    if (hasInstalledConfig() && !configTxt.isNewerThanInstalled())
        return;
    QFile archive(QStringLiteral(":/config/default.zip"));
    if (!archive.open(QIODevice::ReadOnly)) {
        qDebug() << "FATAL: Could not open bundled config.zip";
        return;
    }
    // Recorded as version 0, so that any bundle of the update service counts
    // as newer.
    try {
        ConfigZip(archive.readAll(), configTxt.md5(), 0).execute();
    } catch (const ConfigZipWriteException &exception) {
        qDebug().noquote() << "FATAL: Could not parse bundled config.zip. Error: "
                + exception.message();
    }
}
