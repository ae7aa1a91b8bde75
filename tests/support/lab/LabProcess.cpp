#include "LabProcess.h"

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
    const QDeadlineTimer deadline(milliseconds);
    while (!done(output())) {
        if (!isRunning() || deadline.hasExpired())
            return false;
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

void LabProcess::write(const QByteArray &data)
{
    if (m_process) {
        m_process->write(data);
        m_process->waitForBytesWritten(5000);
    }
}

void LabProcess::stop()
{
    if (!isRunning())
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    output();
}

} // namespace kelvoran::test
