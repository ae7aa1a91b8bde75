#pragma once

#include "base/AbstractRunnable.h"

#include <QString>

// Pings one host once and prints the round-trip time in milliseconds on
// standard output. An exit code keeps only 8 bits, too few for a time, so it
// only tells success from the kinds of failure below.
class LatencyCheckRunnable : public AbstractRunnable {
public:
    static constexpr int timeoutMicroseconds = 5000000;

    static constexpr int noAnswerExitCode = 1;
    static constexpr int invalidHostExitCode = 2;
    static constexpr int noPingProgramExitCode = 3;

    explicit LatencyCheckRunnable(const QString &host);

    int run() override;
    // A host it refuses ends the run before anything is asked.
    bool onlyPrints() const override;

    QString host() const { return m_host; }

private:
    QString m_host;
};
