#pragma once

#include <QString>

// The form of the account's next due date, both as the account service sends
// it and as the settings dialog shows it.
inline const QString dateFormat = QStringLiteral("yyyy-MM-dd");
