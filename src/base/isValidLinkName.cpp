/*
 * Checks a link name's length in UTF-8 bytes first, then reserved names, the first character and
 * forbidden characters.
 */
#include "base/isValidLinkName.h"

#include <algorithm>

namespace {

const int maximumLinkNameBytes = 15;

bool isForbiddenInLinkName(QChar character)
{
    return character == QLatin1Char('/') || character == QLatin1Char(':')
        || character == QLatin1Char('+') || character == QLatin1Char('!') || character.isSpace()
        || character.category() == QChar::Other_Control;
}

} // namespace

bool isValidLinkName(const QString &name)
{
    // Bytes count, not characters: eight two-byte letters such as "é" make 16 and are refused.
    const int bytes = name.toUtf8().size();
    return bytes >= 1 && bytes <= maximumLinkNameBytes && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.startsWith(QLatin1Char('-'))
        && std::none_of(name.cbegin(), name.cend(), isForbiddenInLinkName);
}
