#include "gui/withoutImages.h"

#include <QRegularExpression>
#include <QString>

QString withoutImages(const QString &text)
{
    static const QRegularExpression imageTag(
        QStringLiteral("<\\s*img\\b[^>]*>?"), QRegularExpression::CaseInsensitiveOption);
    // Removing one tag can join the text around it into another:
    // "<im<img>g src=...>".
    QString shown = text;
    int before = 0;
    do {
        before = shown.size();
        shown.remove(imageTag);
    } while (shown.size() != before);
    return shown;
}
