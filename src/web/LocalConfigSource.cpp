/*
 * Logs the call and a warning; it installs nothing.
 */
#include "web/LocalConfigSource.h"

#include <QDebug>

void LocalConfigSource::execute()
{
    qDebug() << "LocalConfigSource/execute";
    qWarning() << "LocalConfigSource/execute: not built yet, nothing installed";
}
