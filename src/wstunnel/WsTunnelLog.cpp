/*
 * Formats coloured log lines and writes each to a standard stream with a flush, INFO to stdout and
 * ERROR to stderr.
 */
#include "wstunnel/WsTunnelLog.h"

#include <cstdio>

QByteArray WsTunnelLog::line(
    const QString &level, const QString &target, const QString &text, const QDateTime &time)
{
    // Six decimals, as the readers expect; the clock gives milliseconds.
    const QString stamp
        = time.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QStringLiteral("000Z");
    // Only the exact text INFO gets green (32); another level is drawn in red (31).
    const QByteArray colour = level == QLatin1String("INFO") ? "32" : "31";
    // The level is padded on the left to five characters, so INFO becomes " INFO" and lines up
    // with ERROR.
    return "\x1b[2m" + stamp.toLatin1() + "\x1b[0m \x1b[" + colour + "m"
        + level.rightJustified(5).toLatin1() + "\x1b[0m \x1b[2m" + target.toUtf8()
        + "\x1b[0m\x1b[2m:\x1b[0m " + text.toUtf8() + '\n';
}

void WsTunnelLog::info(const QString &target, const QString &text)
{
    const QByteArray bytes = line(QStringLiteral("INFO"), target, text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // A piped stdout is block buffered, so without the flush a waiting reader would see the line
    // late.
    std::fflush(stdout);
}

void WsTunnelLog::error(const QString &target, const QString &text)
{
    const QByteArray bytes = line(QStringLiteral("ERROR"), target, text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
