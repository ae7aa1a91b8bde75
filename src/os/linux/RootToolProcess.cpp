#include "os/linux/RootToolProcess.h"

#include "os/ProgramStarts.h"
#include "os/linux/RootChildProcess.h"
#include "os/linux/RootSwitch.h"
#include "os/linux/onTerminationSignal.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const size_t childStackSize = 64 * 1024;
const int killWaitMs = 5000;

// What the child needs, all of it made before the start.
struct ChildSetup {
    const char *path;
    char *const *arguments;
    char *const *environment;
    const gid_t *groups;
    size_t groupCount;
    int streams[3];
    // Set by the child when the tool could not be executed; the parent reads
    // it once the child has executed the tool or ended.
    int execError;
};

// Runs in the child on a stack of its own, in the client's memory, while the
// client's thread waits. Only raw system calls and the plainest libc
// wrappers: no allocation, no locks, nothing a sanitizer would check against
// the client's state. The user id comes first, since the group changes need
// root; a failed change leaves the tool to fail as the user would.
__attribute__((no_sanitize("address", "undefined"))) int runChild(void *argument)
{
    ChildSetup *setup = static_cast<ChildSetup *>(argument);
    if (syscall(SYS_setresuid, 0, 0, 0) == 0
        && syscall(SYS_setgroups, setup->groupCount, setup->groups) == 0)
        syscall(SYS_setresgid, 0, 0, 0);
    // The client's handlers would run in its memory; the tool starts with
    // every signal at its default and none blocked. Termination signals the
    // client ignores stay ignored, as an exec keeps them: the clean-up after
    // a termination signal ignores those sent to end the client, and its
    // tools, which share its process group, must not end on them either (a
    // real fault still ends a tool: the kernel gives it the default then).
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        struct sigaction current = {};
        if ((restartsIntoCleanUp(signalNumber) || restartsIntoCleanUpWhenSent(signalNumber))
            && sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            sigaction(signalNumber, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int stream = 0; stream < 3; ++stream) {
        if (dup2(setup->streams[stream], stream) < 0) {
            setup->execError = errno;
            _exit(127);
        }
    }
    execve(setup->path, setup->arguments, setup->environment);
    setup->execError = errno;
    _exit(127);
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Pipes: a tool may open its standard input again by name (/dev/stdin),
// which a socket would refuse.
bool makeStreams(int input[2], int output[2], int error[2])
{
    return pipe2(input, O_CLOEXEC) == 0 && pipe2(output, O_CLOEXEC) == 0
        && pipe2(error, O_CLOEXEC) == 0;
}

// Writing to a tool that closed its input fails with EPIPE; the SIGPIPE it
// raises is held back for this thread and taken, never delivered.
ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const ssize_t count = ::write(fd, data, size);
    const int writeError = errno;
    if (count < 0 && writeError == EPIPE && !alreadyPending) {
        const timespec now { 0, 0 };
        while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return count;
}

} // namespace

RootToolProcess::RootToolProcess() : m_rootGroups(RootChildProcess::rootGroups())
{
    for (const QString &variable : RootChildProcess::cleanEnvironment().toStringList())
        m_environment.append(variable.toLocal8Bit());
}

RootToolProcess::~RootToolProcess()
{
    // One that does not end even then is left for the client's own end.
    kill(killWaitMs);
    closeFds();
    closeFd(m_pidFd);
}

bool RootToolProcess::start(const QString &path, const QStringList &arguments)
{
    closeFds();
    m_output[0].clear();
    m_output[1].clear();
    m_exitStatus = QProcess::NormalExit;
    m_exitCode = 0;

    const QByteArray encodedPath = QFile::encodeName(path);
    QList<QByteArray> encoded { encodedPath };
    for (const QString &argument : arguments)
        encoded.append(argument.toLocal8Bit());
    std::vector<char *> argumentPointers;
    for (QByteArray &argument : encoded)
        argumentPointers.push_back(argument.data());
    argumentPointers.push_back(nullptr);
    std::vector<char *> environmentPointers;
    for (QByteArray &variable : m_environment)
        environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);

    int input[2] = { -1, -1 };
    int output[2] = { -1, -1 };
    int error[2] = { -1, -1 };
    void *stack = mmap(nullptr, childStackSize, PROT_READ | PROT_WRITE,
        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED || !makeStreams(input, output, error)) {
        for (int *fd : { &input[0], &input[1], &output[0], &output[1], &error[0], &error[1] })
            closeFd(*fd);
        if (stack != MAP_FAILED)
            munmap(stack, childStackSize);
        return false;
    }
    ChildSetup setup { encodedPath.constData(), argumentPointers.data(), environmentPointers.data(),
        m_rootGroups.data(), m_rootGroups.size(), { input[0], output[1], error[1] }, 0 };

    // No handler of the client may run in the child before its exec.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Nothing but the start happens while the ids are raised.
    raiseEffectiveIds();
    int pidFd = -1;
    const pid_t pid = clone(runChild, static_cast<char *>(stack) + childStackSize,
        CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &setup, &pidFd);
    lowerEffectiveIds();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    munmap(stack, childStackSize);
    for (int *fd : { &input[0], &output[1], &error[1] })
        closeFd(*fd);

    m_input = input[1];
    m_outputFds[0] = output[0];
    m_outputFds[1] = error[0];
    if (pid > 0) {
        m_pid = pid;
        m_pidFd = pidFd;
    }
    if (pid <= 0 || setup.execError != 0) {
        reap(-1);
        closeFds();
        return false;
    }
    for (const int fd : { m_input, m_outputFds[0], m_outputFds[1] })
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    ProgramStarts::note();
    return true;
}

bool RootToolProcess::finish(const QByteArray &input, int timeoutMs)
{
    transfer(input, InputEnd::Close, [](const QByteArray &) { return false; }, timeoutMs);
    closeFd(m_input);
    return m_pid <= 0;
}

bool RootToolProcess::exchange(const QByteArray &input,
    const std::function<bool(const QByteArray &)> &answered, int timeoutMs)
{
    return transfer(input, InputEnd::KeepOpen, answered, timeoutMs);
}

bool RootToolProcess::transfer(const QByteArray &input, InputEnd end,
    const std::function<bool(const QByteArray &)> &answered, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    int written = 0;
    while (m_pid > 0) {
        if (written >= input.size()) {
            if (answered(m_output[0]))
                return true;
            if (end == InputEnd::Close)
                closeFd(m_input);
        }
        const bool writing = m_input >= 0 && written < input.size();
        pollfd fds[4] = { { m_pidFd, POLLIN, 0 }, { m_outputFds[0], POLLIN, 0 },
            { m_outputFds[1], POLLIN, 0 }, { writing ? m_input : -1, POLLOUT, 0 } };
        const int ready = poll(fds, 4, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (fds[3].revents != 0) {
            const ssize_t count = writeWithoutSigpipe(
                m_input, input.constData() + written, size_t(input.size() - written));
            if (count > 0)
                written += int(count);
            else if (errno != EAGAIN && errno != EINTR)
                closeFd(m_input);
        }
        readAvailable();
        // What the tool wrote before its end is in the pipes by now.
        if (fds[0].revents != 0 && reap(0))
            readAvailable();
    }
    return false;
}

void RootToolProcess::dropWholeLines()
{
    for (QByteArray &output : m_output)
        output.remove(0, output.lastIndexOf('\n') + 1);
}

bool RootToolProcess::readAvailable()
{
    char buffer[4096];
    for (int stream = 0; stream < 2; ++stream) {
        while (m_outputFds[stream] >= 0) {
            const ssize_t count = ::read(m_outputFds[stream], buffer, sizeof buffer);
            if (count > 0) {
                m_output[stream].append(buffer, int(count));
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                closeFd(m_outputFds[stream]);
            } else if (errno == EAGAIN) {
                break;
            }
        }
    }
    return m_outputFds[0] >= 0 || m_outputFds[1] >= 0;
}

void RootToolProcess::kill(int waitMs)
{
    if (m_pid <= 0)
        return;
    // The tool runs fully as root, so only root may signal it.
    raiseEffectiveIds();
    ::kill(m_pid, SIGKILL);
    lowerEffectiveIds();
    reap(waitMs);
}

bool RootToolProcess::reap(int waitMs)
{
    if (m_pid <= 0)
        return true;
    pollfd ended { m_pidFd, POLLIN, 0 };
    if (m_pidFd >= 0 && waitMs != 0)
        poll(&ended, 1, waitMs);
    siginfo_t info = {};
    const int options = WEXITED | (waitMs < 0 || m_pidFd < 0 ? 0 : WNOHANG);
    if (waitid(P_PID, id_t(m_pid), &info, options) != 0 || info.si_pid == 0)
        return false;
    m_exitStatus = info.si_code == CLD_EXITED ? QProcess::NormalExit : QProcess::CrashExit;
    m_exitCode = info.si_status;
    m_pid = -1;
    closeFd(m_pidFd);
    return true;
}

void RootToolProcess::closeFds()
{
    for (int *fd : { &m_input, &m_outputFds[0], &m_outputFds[1] })
        closeFd(*fd);
    if (m_pid <= 0)
        closeFd(m_pidFd);
}
