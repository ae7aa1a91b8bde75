#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// What a tunnel program's launcher prints: each line of the process's output
// goes to the debug log after "<name> STDOUT: " or "<name> STDERR: ", and a
// standard-error line after the launcher's own prefix is its reason for
// refusing the start. The process is not owned and must outlive this.
class LauncherOutput {
public:
    // Whether blank lines, the empty rest after a read's last newline among
    // them, are logged too.
    enum class EmptyLines { Logged, Skipped };

    LauncherOutput(QProcess &process, const QByteArray &refusalPrefix, const QString &name,
        EmptyLines emptyLines);

    // Reads all the channel has now.
    void readStandardOutput();
    void readStandardError();

    // A new run starts without the last one's refusal.
    void forgetRefusal();
    // The ended process is the launcher refusing: it started nothing.
    bool refused() const;
    // The launcher's reason, or the refusal's exit code where it gave none.
    QString refusalReason() const;

private:
    void read(QProcess::ProcessChannel channel, const QString &prefix);

    QProcess &m_process;
    QByteArray m_refusalPrefix;
    QString m_standardOutputPrefix;
    QString m_standardErrorPrefix;
    EmptyLines m_emptyLines;
    QString m_refusal;
};
