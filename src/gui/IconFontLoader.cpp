#include "gui/IconFontLoader.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>

// The font's resources are compiled into this static library; nothing else
// refers to them, so the linker would drop them without this call.
static void registerIconFontResource()
{
    Q_INIT_RESOURCE(fontawesome);
}

IconFontLoader::IconFontLoader()
{
    registerIconFontResource();
    const QString name = QStringLiteral(":/resources/fontawesome.ttf");
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << name + QStringLiteral(" unavailable");
        return;
    }
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        qDebug().noquote() << name + QStringLiteral(" not read or empty");
    else
        QFontDatabase::addApplicationFontFromData(data);
}
