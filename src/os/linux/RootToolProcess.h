#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>
#include <vector>

// One run of a system tool fully as root (see RootChildProcess), started the
// way posix_spawn starts a program: from a child that shares the client's
// memory until it executes the tool. A fork would copy the page tables of the
// whole client for every command, which is most of a short command's cost on
// a busy machine. The child makes itself root with raw system calls only:
// glibc's wrappers would change the ids of the client's own threads.
class RootToolProcess {
public:
    // Looks up root's groups and builds the environment now, so that the
    // child needs nothing but system calls.
    RootToolProcess();
    // Kills a tool that still runs.
    ~RootToolProcess();
    RootToolProcess(const RootToolProcess &) = delete;
    RootToolProcess &operator=(const RootToolProcess &) = delete;

    // Starts the tool with three pipes for its standard streams; false, with
    // nothing running, when it could not be executed.
    bool start(const QString &path, const QStringList &arguments);
    // Hands the input to the tool and closes its standard input, then takes
    // both output streams until the tool ends or the time-out passes. True
    // when it ended.
    bool finish(const QByteArray &input, int timeoutMs);
    // Hands the input to a tool that reads on, keeping its standard input
    // open, then takes both output streams until answered(standard output
    // so far) holds, the tool ends or the time-out passes. True when
    // answered; the tool still runs then.
    bool exchange(const QByteArray &input, const std::function<bool(const QByteArray &)> &answered,
        int timeoutMs);
    // Forgets the whole lines taken from both streams so far; a line still
    // being written stays.
    void dropWholeLines();
    // Kills a tool that still runs and waits up to the time for its end.
    void kill(int waitMs);

    bool isRunning() const { return m_pid > 0; }
    // Takes the end status of a tool that ended, without waiting; true when
    // it has ended (or never ran).
    bool hasEnded() { return reap(0); }
    // As QProcess tells them: a crash gives the signal as the code.
    QProcess::ExitStatus exitStatus() const { return m_exitStatus; }
    int exitCode() const { return m_exitCode; }
    QByteArray standardOutput() const { return m_output[0]; }
    QByteArray standardError() const { return m_output[1]; }

private:
    enum class InputEnd { Close, KeepOpen };

    // Writes the input, closing the tool's standard input after it or not,
    // and reads both streams until answered holds (true), the tool ends or
    // the time-out passes.
    bool transfer(const QByteArray &input, InputEnd end,
        const std::function<bool(const QByteArray &)> &answered, int timeoutMs);
    void closeFds();
    // Reads what both streams hold without blocking; false at the end of both.
    bool readAvailable();
    // Takes the tool's end status, waiting up to the time; true when it ended.
    bool reap(int waitMs);

    std::vector<gid_t> m_rootGroups;
    QList<QByteArray> m_environment;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_input = -1;
    int m_outputFds[2] = { -1, -1 };
    QByteArray m_output[2];
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
    int m_exitCode = 0;
};
