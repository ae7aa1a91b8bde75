#pragma once

#include "os/linux/RootToolProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one system tool as root with a finish time-out, captures its output and
// logs the run. Arguments always go as a list, never through a shell. The
// program's own effective ids are raised only for the instant of the start;
// the child itself runs fully as root (see RootToolProcess).
//
// A child that outlives its finish time-out keeps running until the runner is
// destroyed or runs again, which kills it.
class CommandRunner {
public:
    // A bare program name is looked up in the fixed system directories only.
    // The start is not waited for: the tool runs or fails at once.
    CommandRunner(const QString &program, int startTimeoutMs, int finishTimeoutMs);
    ~CommandRunner();
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;

    void run(const QStringList &arguments);
    // The same with bytes for the tool's standard input, which is closed
    // after them; they are logged like its output.
    void run(const QStringList &arguments, const QByteArray &input);
    // The same for a command whose output holds a secret (a private key, or
    // lines of a file it read and could not parse): both streams are captured
    // as usual but never written to the log.
    void runWithSecretOutput(const QStringList &arguments);
    // The same with secret bytes for the tool's standard input (a key, a
    // configuration file), which stay out of the log too.
    void runWithSecrets(const QStringList &arguments, const QByteArray &secretInput);

    // Logs the bytes of one of a tool's streams line by line, as a run logs
    // them.
    static void logStream(const QString &program, const QString &label, const QByteArray &bytes);

    bool succeeded() const;
    // 0 and a normal exit while nothing has finished.
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    // Decoded as UTF-8 up to the first NUL byte.
    QString standardOutput() const;
    QString standardError() const;

private:
    enum class OutputLogging { Logged, Hidden };

    void execute(const QStringList &arguments, OutputLogging logging, const QByteArray &input = {});
    void killLeftover();
    void collectOutput(OutputLogging logging);
    void logState() const;

    QString m_program;
    QString m_path;
    RootToolProcess m_process;
    int m_finishTimeoutMs;
    QByteArray m_standardOutput;
    QByteArray m_standardError;
    bool m_finished = false;
};
