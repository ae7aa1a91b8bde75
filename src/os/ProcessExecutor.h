#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

// Runs one program synchronously with the program's current ids (no switch to
// root) and keeps its standard output. The output is never logged: callers
// use it for secrets such as a new WireGuard private key.
class ProcessExecutor {
public:
    ProcessExecutor(const QFileInfo &program, const QStringList &arguments);
    ProcessExecutor(const ProcessExecutor &) = delete;
    ProcessExecutor &operator=(const ProcessExecutor &) = delete;

    // True when the program started and finished within the time-outs and
    // exited normally with code 0.
    bool execute(int startTimeoutMs, int finishTimeoutMs);

    // The standard output of the last run, up to its first NUL byte; a null
    // text when no output was ever read.
    QString output() const;

private:
    QFileInfo m_program;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_output;
};
