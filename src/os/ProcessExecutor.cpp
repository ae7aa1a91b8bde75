/*
 * Starts a program, waits for it in two timed steps and keeps what it printed for output(). A
 * missing file, a failed start or a time-out ends the run early and leaves the output of an
 * earlier run in place.
 */
#include "os/ProcessExecutor.h"

#include "os/ProgramStarts.h"

#include <QDebug>

ProcessExecutor::ProcessExecutor(const QFileInfo &program, const QStringList &arguments)
    : m_program(program), m_arguments(arguments)
{
}

bool ProcessExecutor::execute(int startTimeoutMs, int finishTimeoutMs)
{
    const QString path = m_program.absoluteFilePath();
    if (!m_program.exists()) {
        qDebug() << "Can not execute" << path << ", file not found";
        return false;
    }
    qDebug() << "Executing:";
    qDebug() << path << m_arguments;

    m_process.start(path, m_arguments, QIODevice::ReadWrite);
    const bool started = m_process.waitForStarted(startTimeoutMs);
    // Noted once the program runs, even if it later hangs or fails.
    if (started)
        ProgramStarts::note();
    if (!started || !m_process.waitForFinished(finishTimeoutMs)) {
        // Do not leave a hung program behind for the destructor to wait on.
        m_process.kill();
        // Gives the killed process up to a second to end.
        m_process.waitForFinished(1000);
        return false;
    }
    // Read before the exit code is judged, so a failing program's output is kept too.
    m_output = m_process.readAll();
    qDebug() << m_program.fileName() << "returned with exit code" << m_process.exitCode();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString ProcessExecutor::output() const
{
    if (m_output.isNull())
        return QString();
    return QString::fromLocal8Bit(m_output.constData());
}
