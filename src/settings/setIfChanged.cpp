#include "settings/setIfChanged.h"

void setIfChanged(QSettings &settings, const QString &key, const QVariant &value)
{
    // The file holds texts: a stored "0" is the number 0 written before.
    if (!settings.contains(key) || settings.value(key) != value)
        settings.setValue(key, value);
}
