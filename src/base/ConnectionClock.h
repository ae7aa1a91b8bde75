#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// Counts connected time over several running intervals.
class ConnectionClock {
public:
    using Now = std::function<QDateTime()>;

    // The time source is injectable so that tests need not wait.
    explicit ConnectionClock(Now now = &QDateTime::currentDateTime);

    bool isRunning() const;
    void start();
    void stop();
    void reset();
    qint64 runningMs() const;
    qint64 elapsedMs() const;
    // Hours, minutes and seconds of elapsedMs(), e.g. "01:02:03"; hours are not capped.
    QString toString() const;

    // Whole seconds from t to now; negative for a time in the future.
    static qint64 elapsedSecondsSince(const QDateTime &t);

private:
    Now m_now;
    qint64 m_accumulated = 0;
    QDateTime m_startTime;
};
