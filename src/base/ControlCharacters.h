#pragma once

#include <QChar>
#include <QString>
#include <optional>

// Control characters are the UTF-16 code units U+0000-U+001F, U+007F and
// U+0080-U+009F; surrogate halves are not.
bool isControlCharacter(QChar unit);
bool containsControlCharacters(const QString &value);
// Drops the control characters, then trims white space at both ends.
QString removeControlCharacters(const QString &value);

// The value for a double-quoted argument of the OpenVPN management interface:
// backslashes and double quotes escaped with a backslash, nothing else changed.
// Credentials are sent as typed, leading and trailing blanks included; a value
// with a control character cannot be sent faithfully (a line break would end
// the command), so it gives no result and the caller reports the error.
std::optional<QString> escapeForManagement(const QString &value);
