#include "gui/withoutImages.h"

#include <QRegularExpression>
#include <QString>

QString withoutImages(const QString &text)
{
    static const QRegularExpression imageTag(
        QStringLiteral("<\\s*img\\b[^>]*>?"), QRegularExpression::CaseInsensitiveOption);
    return QString(text).remove(imageTag);
}
