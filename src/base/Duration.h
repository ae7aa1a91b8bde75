#pragma once

#include <QString>

// A span of time in milliseconds.
class Duration {
public:
    explicit Duration(qint64 ms);

    // "%1:%2:%3" of whole hours (not capped), minutes and seconds, each at
    // least two digits: 3723000 ms give "01:02:03", 100 hours "100:00:00".
    QString toString() const;

private:
    qint64 m_ms;
};
