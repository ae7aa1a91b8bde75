/*
 * Asks the platform's latency check for one time and sorts the result by its sign: zero or more is
 * a time to print, a negative value is a kind of failure. Each failure gets its own message on
 * standard error and its own exit code, so a script can read standard output as a bare number.
 */
#include "utilityrunmodes/LatencyCheckRunnable.h"

#include "logging/ConsoleOutput.h"
#include "os/LatencyCheck.h"
#include "os/createLatencyCheck.h"

LatencyCheckRunnable::LatencyCheckRunnable(const QString &host) : m_host(host) { }

bool LatencyCheckRunnable::onlyPrints() const
{
    return !LatencyCheck::isValidHost(m_host);
}

int LatencyCheckRunnable::run()
{
    const int latency = createLatencyCheck()->latency(m_host, timeoutMicroseconds);
    // Zero counts as an answer and is printed as "0".
    if (latency >= 0) {
        printToStandardOutput(QString::number(latency));
        return 0;
    }
    switch (latency) {
    case LatencyCheck::noPingProgram:
        printToStandardError(
            QStringLiteral("No ping program in /sbin, /bin, /usr/sbin or /usr/bin, "
                           "and no ICMP socket could be opened."));
        return noPingProgramExitCode;
    case LatencyCheck::invalidHost:
        printToStandardError(QStringLiteral("Not a host name or address: \"%1\"").arg(m_host));
        return invalidHostExitCode;
    // Takes the remaining negative results together, so a failure code without a case of its own
    // is reported as no answer.
    default:
        printToStandardError(QStringLiteral("No answer from \"%1\".").arg(m_host));
        return noAnswerExitCode;
    }
}
