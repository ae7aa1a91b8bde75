#include "os/linux/onTerminationSignal.h"

#include "os/linux/MachineLock.h"
#include "os/linux/RootStateDirectory.h"
#include "os/linux/SignalSafeLog.h"
#include "os/linux/vpnProcessId.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What the handler works from. An empty path stands for an executable that
// cannot be named.
struct Restart {
    char executablePath[PATH_MAX] = "";
    char executableName[NAME_MAX + 1] = "";
    char executeLine[PATH_MAX + 32] = "";
    int descriptorLimit = 1024;
};
Restart restart;

// Who may touch restart: the installation writes it while Preparing; the
// first handler to find it Ready takes it for good (Restarting), and every
// later one, in whatever thread, waits for that restart to replace the
// process.
enum State : int { Unprepared, Preparing, Ready, Restarting };
std::atomic<int> state { Unprepared };
// The client's own process: a child between its fork and its exec still runs
// the client's handlers, and must not restart in its place.
std::atomic<pid_t> clientProcess { 0 };
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
    "read in signal context");

QString &restartTarget()
{
    static QString target;
    return target;
}

bool copyInto(char *target, size_t size, const QByteArray &text)
{
    if (text.size() >= int(size) || text.contains('\0')) {
        target[0] = '\0';
        return false;
    }
    std::memcpy(target, text.constData(), size_t(text.size()) + 1);
    return true;
}

// The kernel's name of the running executable. Qt's application path goes
// through the directories as the user, who may not enter them, and then
// answers the /proc link, which would still run a deleted executable.
QByteArray executableFilePath()
{
    char target[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", target, sizeof(target));
    if (length <= 0 || length == ssize_t(sizeof(target)))
        return QFile::encodeName(QCoreApplication::applicationFilePath());
    return QByteArray(target, int(length));
}

// Everything that allocates or takes a lock is done here, before a handler
// may wait for the installation: a handler interrupts its thread anywhere,
// inside the allocator too.
Restart preparedRestart()
{
    Restart prepared;
    const QByteArray path
        = restartTarget().isEmpty() ? executableFilePath() : QFile::encodeName(restartTarget());
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!path.startsWith('/') || name.isEmpty()
        || !copyInto(prepared.executableName, sizeof(prepared.executableName), name)
        || !copyInto(prepared.executablePath, sizeof(prepared.executablePath), path))
        prepared.executablePath[0] = '\0';
    copyInto(prepared.executeLine, sizeof(prepared.executeLine), "Execute " + path + " --cleanup");
    prepared.descriptorLimit = int(qBound(1024L, sysconf(_SC_OPEN_MAX), 1L << 20));
    return prepared;
}

// The actions the fault handler found in place (the sanitizers' handlers, or
// the default), which a real fault is handed to. Each is written before the
// fault handler replaces it, and never replaced by the handler itself.
struct sigaction previousFaultActions[NSIG];

// Every signal that can end the client through the clean-up, sent or not.
bool endsTheClient(int signalNumber)
{
    return restartsIntoCleanUp(signalNumber) || restartsIntoCleanUpWhenSent(signalNumber);
}

sigset_t signalSet(bool (*member)(int))
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (member(signalNumber))
            sigaddset(&set, signalNumber);
    }
    return set;
}

// Every signal the client handles: none of them interrupts a handler of
// another, nor the installation. A real fault while they are blocked still
// ends the process: the kernel gives it its default action then.
sigset_t handledSignalSet()
{
    return signalSet([](int signalNumber) {
        return endsTheClient(signalNumber) || endsOnlyAWrite(signalNumber);
    });
}

// A handler, not SIG_IGN, in the client: an exec resets it, so the programs
// the client starts get the default.
void onWriteSignal(int) { }

struct sigaction writeFailedAction()
{
    struct sigaction writeFailed { };
    writeFailed.sa_handler = &onWriteSignal;
    writeFailed.sa_flags = SA_RESTART;
    return writeFailed;
}

// Another thread restarts the process: this one keeps still until the exec
// ends it with every other thread.
[[noreturn]] void waitForTheRestart()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    for (;;)
        pause();
}

// The signal's default action, and the signal unblocked in this thread.
void restoreDefault(int signalNumber)
{
    struct sigaction byDefault { };
    byDefault.sa_handler = SIG_DFL;
    sigaction(signalNumber, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

// What the signal would have done without the client's handler.
[[noreturn]] void endAsSignalled(int signalNumber)
{
    restoreDefault(signalNumber);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

// A real fault goes where it went before the client's handler came: to the
// handler then in place, or to the default action, which ends the process
// with a core dump once the faulting instruction runs again. After SIGTRAP
// and SIGSYS it would not run again (the breakpoint or the refused system
// call is behind it), so they are raised anew.
void passFaultOn(int signalNumber, siginfo_t *info, void *context)
{
    const struct sigaction &previous = previousFaultActions[signalNumber];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signalNumber, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL
        && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signalNumber);
        return;
    }
    restoreDefault(signalNumber);
    if (signalNumber == SIGTRAP || signalNumber == SIGSYS)
        raise(signalNumber);
}

// A fault's signal: sent by a process, it ends the client like SIGTERM.
void onFaultSignal(int signalNumber, siginfo_t *info, void *context)
{
    if (endsThroughCleanUp(signalNumber, info->si_code))
        onTerminationSignal(signalNumber);
    passFaultOn(signalNumber, info, context);
}

bool isFaultHandler(const struct sigaction &action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &onFaultSignal;
}

// Root as in switchToRoot, then root as real user id too, so that the
// clean-up run mode starts as root through and through: raw system calls,
// which change this thread alone. The C library's wrappers would signal every
// other thread and wait for each, which a thread interrupted by this handler,
// or by a second one, may never answer. No Qt log lines: a signal landing in
// the middle of a log write would wait for the log's lock for ever.
void becomeRoot()
{
    const long uidResult = syscall(SYS_setresuid, uid_t(-1), uid_t(0), uid_t(-1));
    if (uidResult != 0)
        SignalSafeLog::write('W', "seteuid() failed, returned code: ", uidResult);
    const long gidResult = syscall(SYS_setresgid, gid_t(-1), gid_t(0), gid_t(-1));
    if (gidResult != 0)
        SignalSafeLog::write('W', "setegid() failed, returned code: ", gidResult);
    const uid_t effective = geteuid();
    const long result = syscall(SYS_setreuid, effective, effective);
    if (result != 0)
        SignalSafeLog::write('W', "setreuid() failed, returned code: ", result);
}

// Whatever a library opened without close-on-exec must not reach the
// clean-up run mode, which runs as root. Marked rather than closed, so the
// log still takes a failed exec's line.
void closeInheritedDescriptors()
{
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (int fd = 3; fd < restart.descriptorLimit; ++fd)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Takes the restart for this thread, or waits for the thread that took it:
// one thread restarts; a signal in any other thread, or a later one in this
// thread's own, finds it at work and waits for the exec.
void claimRestart()
{
    for (int expected = Ready; !state.compare_exchange_weak(expected, Restarting);
         expected = Ready) {
        if (expected == Restarting)
            waitForTheRestart();
        sched_yield();
    }
}

// Claimed: the rest of the restart, with every handled signal blocked in
// this thread.
[[noreturn]] void restartClaimed()
{
    // The clean-up after a hang that nothing below can end (a write to a log
    // pipe nobody reads, a step of the clean-up itself) is ended by SIGALRM,
    // which the exec keeps: the machine lock is not held for ever. From here
    // on its default ends the process, in whichever thread it comes.
    alarm(restartBoundSeconds);
    restoreDefault(SIGALRM);

    becomeRoot();
    SignalSafeLog::write('D', "Exiting gracefully...");

    const pid_t tunnel = runningVpnProcess();
    if (tunnel != 0) {
        SignalSafeLog::write('D', "Kill VPN process");
        kill(tunnel, SIGKILL);
    }

    if (restart.executablePath[0] != '\0' && access(restart.executablePath, F_OK) == 0) {
        SignalSafeLog::write('D', restart.executeLine);
        // Ignored from here on, in the clean-up run mode too: a signal still
        // pending is dropped, and a second or third one sent to end the
        // client (a terminal's SIGHUP after a SIGTERM) cannot end its
        // clean-up (nor, through the group, the tools it runs). None is
        // blocked, so the clean-up stops on SIGALRM, its bound.
        struct sigaction ignored { };
        ignored.sa_handler = SIG_IGN;
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            if (signalNumber != SIGALRM
                && (endsTheClient(signalNumber) || endsOnlyAWrite(signalNumber)))
                sigaction(signalNumber, &ignored, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        closeInheritedDescriptors();
        // The machine lock goes across with root's directories, so no other
        // user's start slips in before the clean-up has run, and the
        // clean-up finds the records beside that lock.
        RootStateDirectory::handOver(MachineLock::descriptor());
        execl(restart.executablePath, restart.executableName, "--cleanup",
            static_cast<char *>(nullptr));
        SignalSafeLog::write('W', "Execute Error: ", errno);
        _exit(EXIT_FAILURE);
    }

    SignalSafeLog::write('D', "Error: exact path of Kelvoran unknown.");
    SignalSafeLog::write('D', "Try to kill itself ", getpid());
    kill(getpid(), SIGKILL);
    SignalSafeLog::write('D', "Kill Error: ", errno);
    // Root is this thread's real id by now: nothing may go on.
    _exit(EXIT_FAILURE);
}

} // namespace

bool restartsIntoCleanUp(int signalNumber)
{
    switch (signalNumber) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGABRT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGTERM:
    case SIGSTKFLT:
    case SIGXCPU:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGPWR:
        return true;
    default:
        return signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX;
    }
}

bool restartsIntoCleanUpWhenSent(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS:
        return true;
    default:
        return false;
    }
}

bool endsThroughCleanUp(int signalNumber, int signalCode)
{
    return restartsIntoCleanUp(signalNumber)
        || (restartsIntoCleanUpWhenSent(signalNumber) && signalCode <= 0);
}

bool endsOnlyAWrite(int signalNumber)
{
    return signalNumber == SIGPIPE || signalNumber == SIGXFSZ;
}

void installTerminationSignalHandler()
{
    const Restart prepared = preparedRestart();
    const SignalSafeLog::Zone zone = SignalSafeLog::localZone();
    clientProcess.store(getpid());

    // No handler in this thread while it writes what the handlers read; one
    // in another thread waits for the few copies below.
    const sigset_t handled = handledSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &handled, &previous);
    for (int current = state.load();; current = state.load()) {
        if (current == Restarting)
            waitForTheRestart();
        if (current != Preparing && state.compare_exchange_weak(current, Preparing))
            break;
    }
    restart = prepared;
    SignalSafeLog::setZone(zone);
    RootStateDirectory::prepareHandOver();
    state.store(Ready);

    struct sigaction action { };
    action.sa_handler = &onTerminationSignal;
    action.sa_mask = handled;
    action.sa_flags = SA_RESTART;
    const struct sigaction writeFailed = writeFailedAction();
    // On the alternate stack where the thread has one (the sanitizers give
    // each thread one), so that an overflowing stack still gets its report.
    struct sigaction fault { };
    fault.sa_sigaction = &onFaultSignal;
    fault.sa_mask = handled;
    fault.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (restartsIntoCleanUp(signalNumber)) {
            sigaction(signalNumber, &action, nullptr);
        } else if (restartsIntoCleanUpWhenSent(signalNumber)) {
            struct sigaction current { };
            sigaction(signalNumber, nullptr, &current);
            if (!isFaultHandler(current))
                previousFaultActions[signalNumber] = current;
            sigaction(signalNumber, &fault, nullptr);
        } else if (endsOnlyAWrite(signalNumber)) {
            sigaction(signalNumber, &writeFailed, nullptr);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    unblockTerminationSignals();
}

void keepWriteSignalsFromEnding()
{
    const struct sigaction writeFailed = writeFailedAction();
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (endsOnlyAWrite(signalNumber))
            sigaction(signalNumber, &writeFailed, nullptr);
    }
}

void unblockTerminationSignals()
{
    const sigset_t ending = signalSet(&endsTheClient);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

void setTerminationRestartTarget(const QString &executable)
{
    restartTarget() = executable.isEmpty() ? QString() : QFileInfo(executable).absoluteFilePath();
}

void onTerminationSignal(int signalNumber)
{
    if (getpid() != clientProcess.load())
        endAsSignalled(signalNumber);
    claimRestart();
    restartClaimed();
}

void restartIntoCleanUp(const char *reason)
{
    if (state.load() == Unprepared || getpid() != clientProcess.load())
        return;
    // A signal now must not run its handler in this thread, which would
    // wait for the restart this thread is about to make.
    const sigset_t handled = handledSignalSet();
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    claimRestart();
    SignalSafeLog::write('W', reason);
    restartClaimed();
}
