/*
 * Loads style sheet text from Qt resources and picks between two files by the GUI theme, which is
 * asked for anew at each call.
 */
#include "gui/StyleSheet.h"

#include "settings/GuiSettings.h"

#include <QFile>

QString StyleSheet::read(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Without a NUL, indexOf gives -1 and the whole content counts.
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

QString StyleSheet::forDialog(const QString &classicResource)
{
    return byTheme(classicResource, QStringLiteral(":/resources/ModernDialogs.qss"));
}

QString StyleSheet::byTheme(const QString &classicResource, const QString &modernResource)
{
    return read(GuiSettings().showTheme() == 1 ? classicResource : modernResource);
}
