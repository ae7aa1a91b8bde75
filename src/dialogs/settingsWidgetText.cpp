/*
 * Passes both arguments to Qt's translate under one fixed context.
 */
#include "dialogs/settingsWidgetText.h"

#include <QCoreApplication>

QString settingsWidgetText(const char *text, const char *disambiguation)
{
    return QCoreApplication::translate("SettingsWidget", text, disambiguation);
}
