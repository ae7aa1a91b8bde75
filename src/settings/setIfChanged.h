#pragma once

#include <QSettings>

// Sets key only where its stored value differs: QSettings writes its whole
// file at the next sync after any setValue, even of the value it holds, and
// a start that only confirms what the user's file says leaves it untouched.
void setIfChanged(QSettings &settings, const QString &key, const QVariant &value);
