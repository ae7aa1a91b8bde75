/*
 * Turns the signals of a QProcess into log lines. Each readyRead signal leads to
 * readCompleteLines, which logs up to the last newline and leaves the rest in the stream's pending
 * buffer; the end of the process or an error leads to flush, which logs that rest too. With
 * m_keepOutput set, the same bytes also go unchanged into the stream's kept buffer. The process is
 * held by a QPointer, so the methods that use it first check that it still exists.
 */
#include "os/ProcessOutputLogger.h"

#include <QDebug>
#include <QTextStream>

namespace {

QByteArray readAll(QProcess *process, QProcess::ProcessChannel channel)
{
    return channel == QProcess::StandardOutput ? process->readAllStandardOutput()
                                               : process->readAllStandardError();
}

} // namespace

QSharedPointer<ProcessOutputLogger> ProcessOutputLogger::create(
    const QString &name, QProcess *process)
{
    // The constructor is private, which QSharedPointer::create could not reach, so the object is
    // made with new.
    return QSharedPointer<ProcessOutputLogger>(new ProcessOutputLogger(name, process, false));
}

QSharedPointer<ProcessOutputLogger> ProcessOutputLogger::createKeepingOutput(
    const QString &name, QProcess *process)
{
    return QSharedPointer<ProcessOutputLogger>(new ProcessOutputLogger(name, process, true));
}

ProcessOutputLogger::ProcessOutputLogger(const QString &name, QProcess *process, bool keepOutput)
    : m_name(name),
      m_process(process),
      m_keepOutput(keepOutput),
      m_standardOutput { QProcess::StandardOutput, QStringLiteral("stdout"), {}, {} },
      m_standardError { QProcess::StandardError, QStringLiteral("stderr"), {}, {} }
{
    // Passing this as the context ends the connections with the logger, which the process may
    // outlive. A finish or error signalled before these lines run is not heard, so the logger
    // belongs before the start.
    connect(process, &QProcess::readyReadStandardOutput, this,
        [this]() { readCompleteLines(m_standardOutput); });
    connect(process, &QProcess::readyReadStandardError, this,
        [this]() { readCompleteLines(m_standardError); });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &ProcessOutputLogger::onFinished);
    connect(process, &QProcess::errorOccurred, this, &ProcessOutputLogger::onErrorOccurred);
    connect(process, &QObject::destroyed, this, &ProcessOutputLogger::onProcessDestroyed);
}

bool ProcessOutputLogger::waitForStarted(int seconds)
{
    return m_process && m_process->waitForStarted(seconds * 1000);
}

bool ProcessOutputLogger::waitForFinished(int seconds)
{
    // A destroyed process has nothing left to wait for and counts as finished.
    if (!m_process)
        return true;
    // QProcess also answers false when the process had already ended before the call, so the state
    // decides between that case and a real time-out.
    const bool finished = m_process->waitForFinished(seconds * 1000);
    return finished || m_process->state() == QProcess::NotRunning;
}

QByteArray ProcessOutputLogger::standardOutput() const
{
    if (!m_keepOutput)
        qDebug() << "Warning, misconfiguration: stdout was not kept in memory - empty bytearray is "
                    "returned";
    // Until flush runs this holds complete lines only; an unfinished last line is still in
    // pending.
    return m_standardOutput.kept;
}

QByteArray ProcessOutputLogger::standardError() const
{
    if (!m_keepOutput)
        qDebug() << "Warning, misconfiguration: stderr was not kept in memory - empty bytearray is "
                    "returned";
    return m_standardError.kept;
}

void ProcessOutputLogger::readCompleteLines(Stream &stream)
{
    if (!m_process)
        return;
    for (;;) {
        const QByteArray received = readAll(m_process, stream.channel);
        if (received.isEmpty())
            return;
        // With "ab" pending and "c\nde" received, the buffer becomes "abc\nde" and the last
        // newline is at 3: "abc\n" is kept, "abc" is logged and "de" stays pending.
        stream.pending += received;
        const int lastNewline = stream.pending.lastIndexOf('\n');
        // A partial line waits for the rest of it.
        if (lastNewline < 0)
            return;
        if (m_keepOutput)
            stream.kept += stream.pending.left(lastNewline + 1);
        // Trimming the block drops blank lines at its ends from the log; the kept copy has them.
        logLines(stream.label, stream.pending.left(lastNewline).trimmed());
        stream.pending = stream.pending.mid(lastNewline + 1);
    }
}

void ProcessOutputLogger::flush()
{
    // Both streams are drained and kept before either is logged. Complete lines left pending when
    // they were logged, so only the unfinished rest is added to kept here.
    for (Stream *stream : { &m_standardOutput, &m_standardError }) {
        if (m_process)
            stream->pending += readAll(m_process, stream->channel);
        if (m_keepOutput)
            stream->kept += stream->pending;
    }
    for (Stream *stream : { &m_standardOutput, &m_standardError }) {
        logLines(stream->label, stream->pending);
        // Clearing matters because flush can run twice: a crash signals an error and then the
        // finish, and the second run must not repeat the rest.
        stream->pending.clear();
    }
    // An error need not end the process, so one that is still alive is noted in the log.
    if (!m_process)
        return;
    if (m_process->state() == QProcess::Running)
        qDebug() << m_name << " === the process is still running"
                 << " ===";
    else if (m_process->state() == QProcess::Starting)
        qDebug() << m_name << " === the process is still starting"
                 << " ===";
}

void ProcessOutputLogger::logLines(const QString &label, const QByteArray &block) const
{
    QTextStream lines(block);
    while (!lines.atEnd())
        qDebug() << m_name << " === " << label << " ==>> " << lines.readLine().trimmed();
}

void ProcessOutputLogger::onErrorOccurred(QProcess::ProcessError error)
{
    qDebug() << m_name << " === an error occurred: " << error << " ===";
    // A process that fails to start never signals a finish, so the error has to flush as well.
    flush();
}

void ProcessOutputLogger::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Flushing first puts the last output above the exit line in the log.
    flush();
    qDebug() << m_name << " === process finished with exit code: " << exitCode
             << ", exit status: " << exitStatus << " ===";
}

void ProcessOutputLogger::onProcessDestroyed() const
{
    // Uses the name alone: by the time destroyed is emitted, m_process is already null.
    qDebug() << m_name << " === process destroyed"
             << " ===";
}
