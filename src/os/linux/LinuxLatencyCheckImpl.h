#pragma once

#include "os/LatencyCheck.h"

#include <QByteArray>
#include <QStringList>

// Runs the system's ping program once, as the user the process runs as, and
// reads the round-trip time it prints.
class LinuxLatencyCheckImpl : public LatencyCheck {
    Q_OBJECT

public:
    // Where ping is looked for, in this order; the search path is never used.
    static QStringList defaultPingCandidates();

    explicit LinuxLatencyCheckImpl(const QStringList &pingCandidates = defaultPingCandidates());

    int latency(const QString &host, int timeoutMicroseconds) override;

    // The time after the first "time=" up to the next "ms", rounded to whole
    // milliseconds ("time=0.119 ms" gives 0), or noAnswer when there is none.
    static int parseRoundTripTime(const QByteArray &pingOutput);

private:
    QStringList m_pingCandidates;
};
