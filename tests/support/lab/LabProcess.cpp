/*
 * Wraps a shared QProcess and gathers what it prints, so that waits and failure reports see the
 * whole output and not just the newest part. Reading goes through output(), which drains the
 * process into m_output, and the waits call it in a loop. Copies share the process but not the
 * buffer: what one copy has drained is missing from the others.
 */
#include "LabProcess.h"
#include "TestTime.h"

#include <QDeadlineTimer>

namespace kelvoran::test {

LabProcess::LabProcess(QSharedPointer<QProcess> process) : m_process(std::move(process)) { }

bool LabProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 LabProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QByteArray LabProcess::output()
{
    if (m_process)
        m_output += m_process->readAll();
    return m_output;
}

bool LabProcess::waitFor(const QByteArray &text, int milliseconds)
{
    return waitUntil(
        [&text](const QByteArray &output) { return output.contains(text); }, milliseconds);
}

bool LabProcess::waitUntil(const std::function<bool(const QByteArray &)> &done, int milliseconds)
{
    const QDeadlineTimer deadline(kelvoran::test::scaled(milliseconds));
    // The output is tested before the process state, so text printed just before an exit still
    // counts.
    while (!done(output())) {
        if (!isRunning() || deadline.hasExpired())
            return false;
        // A negative time would mean no limit and 0 would not wait, so at least 1 ms is passed.
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

QString LabProcess::whyNotReady()
{
    if (!m_process)
        return QStringLiteral("never started");
    const QByteArray printed = output();
    QString state;
    if (isRunning())
        state = QStringLiteral("still running, not ready in time");
    else if (m_process->error() == QProcess::FailedToStart)
        state = QStringLiteral("failed to start: ") + m_process->errorString();
    else if (m_process->exitStatus() == QProcess::CrashExit)
        state = QStringLiteral("ended by a signal");
    else
        state = QStringLiteral("exited with code %1").arg(m_process->exitCode());
    const QList<QByteArray> lines = printed.trimmed().split('\n');
    // Splitting an empty text still gives one item, so that case is told apart; of 40 lines,
    // mid(25) keeps 15.
    const QByteArray last = printed.trimmed().isEmpty()
        ? QByteArray("(nothing printed)")
        : lines.mid(qMax(0, lines.size() - 15)).join('\n');
    return state + QStringLiteral("; last lines:\n") + QString::fromUtf8(last);
}

void LabProcess::write(const QByteArray &data)
{
    if (m_process) {
        m_process->write(data);
        m_process->waitForBytesWritten(kelvoran::test::scaled(5000));
    }
}

void LabProcess::stop()
{
    if (!isRunning())
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(kelvoran::test::scaled(3000))) {
        m_process->kill();
        m_process->waitForFinished(kelvoran::test::scaled(3000));
    }
    // Keeps what was printed while the process was ending.
    output();
}

} // namespace kelvoran::test
