/*
 * Drains one channel of the launcher's process per call, logs it line by line and remembers the
 * latest standard-error line that carries the refusal prefix. Whether the launcher refused is
 * decided by the exit code alone; the remembered line only supplies the wording. Standard error
 * therefore has to be read before the reason is asked for.
 */
#include "os/LauncherOutput.h"

#include <QDebug>

namespace {

// The exit codes with which a launcher refuses to start its program.
constexpr int firstLauncherRefusal = 64;
constexpr int lastLauncherRefusal = 71;

} // namespace

LauncherOutput::LauncherOutput(
    QProcess &process, const QByteArray &refusalPrefix, const QString &name, EmptyLines emptyLines)
    : m_process(process),
      m_refusalPrefix(refusalPrefix),
      m_standardOutputPrefix(name + QStringLiteral(" STDOUT: ")),
      m_standardErrorPrefix(name + QStringLiteral(" STDERR: ")),
      m_emptyLines(emptyLines)
{
}

void LauncherOutput::readStandardOutput()
{
    read(QProcess::StandardOutput, m_standardOutputPrefix);
}

void LauncherOutput::readStandardError()
{
    read(QProcess::StandardError, m_standardErrorPrefix);
}

void LauncherOutput::forgetRefusal()
{
    m_refusal.clear();
}

bool LauncherOutput::refused() const
{
    // An exit code means nothing after a crash, so the exit status is tested first. Both bounds
    // count: 64 and 71 are refusals, 63 and 72 are not.
    return m_process.exitStatus() == QProcess::NormalExit
        && m_process.exitCode() >= firstLauncherRefusal
        && m_process.exitCode() <= lastLauncherRefusal;
}

QString LauncherOutput::refusalReason() const
{
    return m_refusal.isEmpty()
        ? QStringLiteral("The launcher refused with exit code %1").arg(m_process.exitCode())
        : m_refusal;
}

void LauncherOutput::read(QProcess::ProcessChannel channel, const QString &prefix)
{
    m_process.setReadChannel(channel);
    const QList<QByteArray> lines = m_process.readAll().split('\n');
    // Reading "a\nb\n" gives "a", "b" and an empty piece.
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() && m_emptyLines == EmptyLines::Skipped)
            continue;
        // A later refusal line replaces an earlier one.
        if (channel == QProcess::StandardError && trimmed.startsWith(m_refusalPrefix))
            m_refusal = QString::fromLocal8Bit(trimmed.mid(m_refusalPrefix.size()));
        qDebug().noquote() << prefix + QString::fromLocal8Bit(trimmed);
    }
}
