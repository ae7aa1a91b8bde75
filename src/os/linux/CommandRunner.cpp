/*
 * Runs a tool through one RootToolProcess and keeps the result of the latest run. The public run
 * methods differ only in input and in what may be logged; all of them go through execute, which
 * kills a leftover child, resets the results, starts the tool, waits for it and collects its
 * output. The accessors then answer from m_finished, m_process and the two captured buffers until
 * the next run resets them.
 */
#include "os/linux/CommandRunner.h"

#include "os/linux/ToolLocator.h"

#include <QDebug>
#include <QDir>
#include <QTextStream>

namespace {

// The bytes "eth0\0rest" decode to "eth0"; without a NUL the whole array is decoded.
QString decodeUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

const int leftoverKillWaitMs = 5000;

} // namespace

// The second parameter, the start time-out, has no name because nothing here waits for the start.
// An absolute path is used as given, with no lookup.
CommandRunner::CommandRunner(const QString &program, int, int finishTimeoutMs)
    : m_program(program),
      m_path(QDir::isAbsolutePath(program) ? program : ToolLocator::find(program)),
      m_finishTimeoutMs(finishTimeoutMs)
{
}

CommandRunner::~CommandRunner()
{
    killLeftover();
}

void CommandRunner::run(const QStringList &arguments)
{
    execute(arguments, OutputLogging::Logged);
}

void CommandRunner::run(const QStringList &arguments, const QByteArray &input)
{
    execute(arguments, OutputLogging::Logged, input);
}

void CommandRunner::runWithSecretOutput(const QStringList &arguments)
{
    execute(arguments, OutputLogging::Hidden);
}

void CommandRunner::runWithSecrets(const QStringList &arguments, const QByteArray &secretInput)
{
    execute(arguments, OutputLogging::Hidden, secretInput);
}

void CommandRunner::execute(
    const QStringList &arguments, OutputLogging logging, const QByteArray &input)
{
    // This comes first because m_process is reused: a child that outlived the last run must be
    // gone before the next start.
    killLeftover();
    m_standardOutput.clear();
    m_standardError.clear();
    // Reset before the start, so that a run that fails early cannot report the previous run's
    // success.
    m_finished = false;
    // The arguments are logged for the secret runs too, so a secret has to go through the input,
    // never through the arguments.
    qDebug() << "Starting " << m_program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!input.isEmpty() && logging == OutputLogging::Logged)
        logStream(m_program, QStringLiteral("stdin"), input);

    // A tool that is not in the fixed places is never looked for elsewhere.
    if (m_path.isEmpty() || !m_process.start(m_path, arguments)) {
        // With m_finished still false these read 0 and a normal exit; callers must ask
        // succeeded(), not compare the exit code with 0.
        qDebug() << m_program << " failed to start, exit code: " << exitCode()
                 << ", exit status: " << exitStatus();
        return;
    }
    m_finished = m_process.finish(input, m_finishTimeoutMs);
    if (!m_finished) {
        qDebug() << m_program
                 << " did not finish in time, it will be killed, exit code: " << exitCode()
                 << ", exit status: " << exitStatus();
    }
    // Runs after a time-out as well, so the output captured up to then can still be read.
    collectOutput(logging);
}

void CommandRunner::killLeftover()
{
    m_process.kill(leftoverKillWaitMs);
}

bool CommandRunner::succeeded() const
{
    // m_finished has to be tested too: after a time-out there is no exit code that could tell
    // success from failure.
    return m_finished && m_process.exitStatus() == QProcess::NormalExit
        && m_process.exitCode() == 0;
}

int CommandRunner::exitCode() const
{
    return m_finished ? m_process.exitCode() : 0;
}

QProcess::ExitStatus CommandRunner::exitStatus() const
{
    return m_finished ? m_process.exitStatus() : QProcess::NormalExit;
}

QString CommandRunner::standardOutput() const
{
    return decodeUpToNul(m_standardOutput);
}

QString CommandRunner::standardError() const
{
    return decodeUpToNul(m_standardError);
}

void CommandRunner::collectOutput(OutputLogging logging)
{
    m_standardOutput = m_process.standardOutput();
    m_standardError = m_process.standardError();
    if (logging == OutputLogging::Hidden) {
        // The same mark is written for an empty stream, so the log does not even tell whether
        // there was output.
        for (const char *label : { "stdout", "stderr" })
            qDebug() << m_program << " === " << QString::fromLatin1(label) << " ==>> [hidden]"
                     << " ===";
    } else {
        logStream(m_program, QStringLiteral("stdout"), m_standardOutput);
        logStream(m_program, QStringLiteral("stderr"), m_standardError);
    }
    logState();
}

void CommandRunner::logStream(
    const QString &program, const QString &label, const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        qDebug() << program << " === " << label << " ==>> [empty]"
                 << " ===";
        return;
    }
    qDebug() << program << " === " << label << " ==>> [init]"
             << " ===";
    QTextStream stream(bytes);
    // Lines are trimmed for the log only; the captured bytes keep their indentation.
    while (!stream.atEnd())
        qDebug() << program << " === " << label << " ==>> " << stream.readLine().trimmed();
    qDebug() << program << " === " << label << " ==>> [end]"
             << " ===";
}

void CommandRunner::logState() const
{
    // A child that ran past its time-out may still be alive here and has no exit code yet.
    if (m_process.isRunning()) {
        qDebug() << m_program << " === the process is still running"
                 << " ===";
        return;
    }
    qDebug() << m_program << " === exit code: " << m_process.exitCode()
             << ", exit status: " << m_process.exitStatus() << " ===";
}
