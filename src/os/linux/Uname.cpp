/*
 * Runs uname as a child process, waits for it in two steps, start and finish, and copies what it
 * printed to the debug log line by line. Either wait running out ends run with UnameFailed. After
 * a finish time-out the child is still alive, so both the next run and the destructor begin by
 * killing it.
 */
#include "os/linux/Uname.h"

#include <QDebug>
#include <QTextStream>

namespace {

const QString info
    = QStringLiteral("Please check that uname utility is correctly installed in your system.");

} // namespace

UnameFailed::UnameFailed(const QString &message, const QString &info)
    : m_message(QStringLiteral("uname Failed: ") + message), m_info(info)
{
}

Uname::Uname(
    const QString &options, const QString &program, int startTimeoutMs, int finishTimeoutMs)
    : m_options(options),
      m_program(program),
      m_startTimeoutMs(startTimeoutMs),
      m_finishTimeoutMs(finishTimeoutMs)
{
}

Uname::~Uname()
{
    killLeftover();
}

void Uname::run()
{
    // A QProcess that is still running refuses another start, so the earlier child has to be gone
    // first.
    killLeftover();
    m_standardOutput.clear();
    m_standardError.clear();

    // The letters go as one argument: "srvmpio" becomes "-srvmpio".
    const QStringList arguments { QStringLiteral("-") + m_options };
    qDebug() << "Starting uname " << arguments.join(QLatin1Char(' '));
    // Found in the fixed system directories, never through the search path.
    m_process.start(m_program, arguments, QIODevice::ReadWrite);
    // An empty program path, which ToolLocator::find gives when it finds nothing, fails here too.
    if (!m_process.waitForStarted(m_startTimeoutMs)) {
        qDebug() << "uname failed to start, exit code: " << m_process.exitCode()
                 << ", exit status: " << m_process.exitStatus();
        throw UnameFailed(QStringLiteral("The program uname failed to start."), info);
    }
    // The child sees the end of its input at once and cannot wait for any.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(m_finishTimeoutMs)) {
        qDebug() << "uname did not finish in time, it will be killed, exit code: "
                 << m_process.exitCode() << ", exit status: " << m_process.exitStatus();
        // Logs what the child has printed so far, before the exception leaves; its state is then
        // usually still Running.
        collectOutput();
        throw UnameFailed(QStringLiteral("The program uname failed to finish."), info);
    }
    collectOutput();
}

void Uname::killLeftover()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits for the killed child, so that the process object is back to NotRunning and can be
        // reused or destroyed.
        m_process.waitForFinished();
    }
}

void Uname::collectOutput()
{
    m_standardOutput = m_process.readAllStandardOutput();
    m_standardError = m_process.readAllStandardError();
    logStream(QStringLiteral("stdout"), m_standardOutput);
    logStream(QStringLiteral("stderr"), m_standardError);
    switch (m_process.state()) {
    case QProcess::Running:
        qDebug() << "uname === the process is still running"
                 << " ===";
        break;
    case QProcess::Starting:
        qDebug() << "uname === the process is still starting"
                 << " ===";
        break;
    case QProcess::NotRunning:
        qDebug() << "uname === exit code: " << m_process.exitCode()
                 << ", exit status: " << m_process.exitStatus() << " ===";
        break;
    }
}

void Uname::logStream(const QString &label, const QByteArray &bytes) const
{
    if (bytes.isEmpty()) {
        qDebug() << "uname === " << label << " ==>> [empty]"
                 << " ===";
        return;
    }
    qDebug() << "uname === " << label << " ==>> [init]"
             << " ===";
    QTextStream lines(bytes);
    while (!lines.atEnd())
        qDebug() << "uname === " << label << " ==>> " << lines.readLine().trimmed();
    qDebug() << "uname === " << label << " ==>> [end]"
             << " ===";
}
