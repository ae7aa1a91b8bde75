/*
 * Matches the whole text against four dot-separated numbers from 0 to 255, none with a leading
 * zero.
 */
#include "base/isDottedQuad.h"

#include <QRegularExpression>

bool isDottedQuad(const QString &text)
{
    static const QRegularExpression dottedQuad(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
                       "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")));
    return dottedQuad.match(text).hasMatch();
}
