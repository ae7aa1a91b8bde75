/*
 * Runs a program without making the caller wait, and cleans up after it through Qt signals. The
 * process's start sets off the kill timer; after that a normal end, an error or the time-out
 * schedules the object's deletion. The slots and the destructor share the killed flag, which tells
 * a deliberate kill from a crash. Deletion needs a running event loop, as it goes through
 * deleteLater().
 */
#include "os/FireAndForgetProcess.h"

#include <QDebug>

namespace {

// How long the destructor waits for a process that has been killed.
const int killWaitMs = 5000;

} // namespace

void FireAndForgetProcess::launch(const QString &name, int timeoutSeconds, const QString &program,
    const QStringList &arguments, const FireAndForgetSink &sink)
{
    // Owns itself: every end of the program schedules the deletion.
    auto *process = new FireAndForgetProcess(name, timeoutSeconds, program, arguments, sink);
    // The start comes after the constructor has made the connections, so an early signal from the
    // process is not missed.
    process->start();
}

FireAndForgetProcess::FireAndForgetProcess(const QString &name, int timeoutSeconds,
    const QString &program, const QStringList &arguments, const FireAndForgetSink &sink)
    : m_name(name),
      m_timeout(timeoutSeconds),
      m_program(program),
      m_arguments(arguments),
      m_sink(sink)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutSeconds * 1000);
    connect(&m_timer, &QTimer::timeout, this, &FireAndForgetProcess::processTimedout);
    // The timer hangs on the started signal, so the time spent launching does not count and a
    // failed start never sets it off.
    connect(&m_process, &QProcess::started, &m_timer, QOverload<>::of(&QTimer::start));
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &FireAndForgetProcess::processFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &FireAndForgetProcess::processError);
}

FireAndForgetProcess::~FireAndForgetProcess()
{
    // The waits below can make the process emit signals, which must not reach the slots of an
    // object being destroyed.
    m_process.disconnect();
    if (m_process.state() != QProcess::NotRunning)
        waitForEnd();
    qDebug() << "FireAndForgetProcess " << m_name << " was destructed.";
}

void FireAndForgetProcess::waitForEnd()
{
    // A program killed on time-out has no time left but may not have been
    // reaped yet: it gets the bounded wait of a kill.
    if (!m_killed) {
        // The program keeps only what is left of its time: with a 10-second limit and 4 seconds
        // used, it gets up to 6000 ms more. An inactive timer gives 0, so the kill follows at once
        // if the program is still running.
        const int remaining = m_timer.isActive() ? qMax(0, m_timer.remainingTime()) : 0;
        m_timer.stop();
        qDebug() << "FireAndForgetProcess " << m_name
                 << " in destructor, but process still running, waiting for remainig milli "
                    "seconds "
                 << remaining;
        if (m_process.waitForFinished(remaining))
            return;
        qDebug() << "FireAndForgetProcess " << m_name
                 << " in destructor, process did not terminate within remainig timeout, killing "
                    "silently...";
        m_killed = true;
        m_process.kill();
    }
    // This wait is bounded too, so a process that cannot be reaped holds up the destructor for at
    // most killWaitMs.
    if (!m_process.waitForFinished(killWaitMs))
        qDebug() << "FireAndForgetProcess " << m_name
                 << " in destructor, process was killed but is still alive, proceeding...";
}

void FireAndForgetProcess::start()
{
    qDebug() << "FireAndForgetProcess " << m_name << " executing: " << m_program << m_arguments;
    m_killed = false;
    // Nobody reads a script's output or writes its input: pipes would fill
    // the backend's memory with a chatty script's output, and close under a
    // helper the script leaves in the background when the script ends.
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(m_program, m_arguments, QIODevice::ReadOnly);
}

// A non-zero exit code is only logged and does not reach the sink.
void FireAndForgetProcess::processFinished(int exitCode)
{
    qDebug() << "FireAndForgetProcess " << m_name << " finished with exit code " << exitCode;
    m_timer.stop();
    deleteLater();
}

void FireAndForgetProcess::processTimedout()
{
    qDebug() << "FireAndForgetProcess " << m_name << " did not terminate on time, killing it....";
    // Set before the kill, because QProcess reports a killed program as crashed; processError()
    // then ignores that, and the user gets one message instead of two.
    m_killed = true;
    m_process.kill();
    // Deletion waits for the event loop, so the members used for the message below are still
    // alive.
    deleteLater();
    m_sink(QStringLiteral("%1 was killed,\nbecause it did not terminate within %2 seconds!")
               .arg(m_name)
               .arg(m_timeout),
        QStringLiteral("Path: %1").arg(m_program));
}

void FireAndForgetProcess::processError(QProcess::ProcessError error)
{
    if (m_killed) {
        qDebug() << "FireAndForgetProcess " << m_name << " failed with error " << error
                 << ", signal ignored because process was killed by timeout handler";
        return;
    }
    switch (error) {
    // QProcess emits no finished signal after a failed start, so the deletion has to be scheduled
    // here.
    case QProcess::FailedToStart:
        m_timer.stop();
        deleteLater();
        qDebug() << "FireAndForgetProcess " << m_name << " failed to start";
        m_sink(QStringLiteral("%1 failed to start.").arg(m_name),
            QStringLiteral("Path: %1").arg(m_program));
        break;
    // A finished signal follows a crash as well; the second deleteLater() it brings does no harm.
    case QProcess::Crashed:
        m_timer.stop();
        deleteLater();
        qDebug() << "FireAndForgetProcess " << m_name << " crashed";
        m_sink(QStringLiteral("%1 has crashed.").arg(m_name),
            QStringLiteral("Path: %1").arg(m_program));
        break;
    // Other errors, such as a failed read or write, do not mean that the program has ended. The
    // object and its timer stay, and a later end or the time-out cleans up.
    default:
        qDebug() << "FireAndForgetProcess " << m_name << " failed with error " << error;
        break;
    }
}
