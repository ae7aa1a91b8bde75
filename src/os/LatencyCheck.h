#pragma once

#include <QObject>
#include <QString>

// Measures the round-trip time to one host.
class LatencyCheck : public QObject {
    Q_OBJECT

public:
    // Results of latency() other than a round-trip time (0 or more).
    static constexpr int noPingProgram = -1;
    static constexpr int invalidHost = -2;
    static constexpr int noAnswer = -10;

    // The round-trip time in whole milliseconds, or one of the results above.
    // Waits up to the time-out for the measurement to start and as long again
    // for it to end.
    virtual int latency(const QString &host, int timeoutMicroseconds) = 0;

    // A host is handed to a program as its last argument: one that starts
    // with "-" would be read as an option instead.
    static bool isValidHost(const QString &host);
};
