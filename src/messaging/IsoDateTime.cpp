#include "messaging/IsoDateTime.h"

QString dateTimeToIsoUtcString(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    return dateTime.toUTC().toString(Qt::ISODate);
}

QDateTime dateTimeFromIsoString(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODate);
}
