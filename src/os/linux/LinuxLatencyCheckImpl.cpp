#include "os/linux/LinuxLatencyCheckImpl.h"

#include "os/linux/ToolLocator.h"

#include <QProcess>
#include <QRegularExpression>
#include <climits>
#include <cmath>

QStringList LinuxLatencyCheckImpl::defaultPingCandidates()
{
    return { QStringLiteral("/sbin/ping"), QStringLiteral("/bin/ping"),
        QStringLiteral("/usr/sbin/ping"), QStringLiteral("/usr/bin/ping") };
}

LinuxLatencyCheckImpl::LinuxLatencyCheckImpl(const QStringList &pingCandidates)
    : m_pingCandidates(pingCandidates)
{
}

int LinuxLatencyCheckImpl::latency(const QString &host, int timeoutMicroseconds)
{
    const QString ping = ToolLocator::firstExisting(m_pingCandidates);
    if (ping.isEmpty())
        return noPingProgram;
    if (!isValidHost(host))
        return invalidHost;

    const int waitLimitMs = timeoutMicroseconds / 1000;
    QProcess process;
    process.start(ping, { QStringLiteral("-4"), QStringLiteral("-c"), QStringLiteral("1"), host },
        QIODevice::ReadWrite);
    if (!process.waitForStarted(waitLimitMs) || !process.waitForFinished(waitLimitMs)) {
        // Leave no ping running behind the check.
        process.kill();
        process.waitForFinished(1000);
        return noAnswer;
    }
    return parseRoundTripTime(process.readAllStandardOutput());
}

int LinuxLatencyCheckImpl::parseRoundTripTime(const QByteArray &pingOutput)
{
    const QByteArray timeMarker("time=");
    const int start = pingOutput.indexOf(timeMarker);
    if (start < 0)
        return noAnswer;
    const int from = start + timeMarker.size();
    const int end = pingOutput.indexOf("ms", from);
    if (end < 0)
        return noAnswer;

    // ping prints fractions of a millisecond ("time=0.119 ms") on fast links.
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("\\s*(\\d+(\\.\\d+)?)\\s*")));
    const QString text = QString::fromUtf8(pingOutput.mid(from, end - from).constData());
    const QRegularExpressionMatch match = decimal.match(text);
    if (!match.hasMatch())
        return noAnswer;
    bool ok = false;
    const double milliseconds = match.captured(1).toDouble(&ok);
    if (!ok || milliseconds > INT_MAX)
        return noAnswer;
    return static_cast<int>(std::lround(milliseconds));
}
