#pragma once

#include <QDateTime>
#include <QString>

// Date-times in messages: UTC, ISO 8601 with seconds and "Z"
// (2024-05-01T13:20:05Z); an invalid date-time is the empty text.
QString dateTimeToIsoUtcString(const QDateTime &dateTime);
// An empty or unreadable text gives an invalid date-time.
QDateTime dateTimeFromIsoString(const QString &text);
