/*
 * Defines control characters by code value and builds a test, a filter and an escaper on that one
 * rule.
 */
#include "base/ControlCharacters.h"

#include <algorithm>

bool isControlCharacter(QChar unit)
{
    const ushort code = unit.unicode();
    return code <= 0x1F || (code >= 0x7F && code <= 0x9F);
}

bool containsControlCharacters(const QString &value)
{
    return std::any_of(value.cbegin(), value.cend(), isControlCharacter);
}

QString removeControlCharacters(const QString &value)
{
    QString kept;
    kept.reserve(value.size());
    for (const QChar unit : value) {
        if (!isControlCharacter(unit))
            kept.append(unit);
    }
    // Trimmed after the filter, so blanks that stood behind a leading control character go too.
    return kept.trimmed();
}

std::optional<QString> escapeForManagement(const QString &value)
{
    if (containsControlCharacters(value))
        return std::nullopt;
    QString escaped;
    // Room for some backslashes: 80 units reserve 90, and a value with more escapes just grows the
    // string.
    escaped.reserve(value.size() + value.size() / 8);
    for (const QChar unit : value) {
        if (unit == QLatin1Char('\\') || unit == QLatin1Char('"'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(unit);
    }
    return escaped;
}
