#pragma once

#include <QDateTime>
#include <QString>

// Log lines in the format the handlers and stock tooling read on standard
// output: UTC time with microseconds, the level and the module, coloured.
class WsTunnelLog {
public:
    static QByteArray line(const QString &level, const QString &target, const QString &text,
        const QDateTime &time = QDateTime::currentDateTimeUtc());
    // Written and flushed at once.
    static void info(const QString &target, const QString &text);
    static void error(const QString &target, const QString &text);
};
