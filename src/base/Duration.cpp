/*
 * Splits milliseconds by integer division, dropping the remainder below a second.
 */
#include "base/Duration.h"

Duration::Duration(qint64 ms) : m_ms(ms) { }

QString Duration::toString() const
{
    const qint64 hours = m_ms / 3600000;
    // For 3723000 ms, 62 whole minutes less 60 leave 2, and 3723 seconds less 3720 leave 3.
    const qint64 minutes = m_ms / 60000 - hours * 60;
    const qint64 seconds = m_ms / 1000 - (m_ms / 60000) * 60;
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(seconds, 2, 10, zero);
}
