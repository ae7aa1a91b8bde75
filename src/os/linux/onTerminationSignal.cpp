#include "os/linux/onTerminationSignal.h"

#include "os/linux/MachineLock.h"
#include "os/linux/RootStateDirectory.h"
#include "os/linux/SignalSafeLog.h"
#include "os/linux/vpnProcessId.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int terminationSignals[] = { SIGINT, SIGTERM, SIGABRT, SIGQUIT };

// Prepared by installTerminationSignalHandler while the signals are blocked;
// an empty path stands for an executable that cannot be named.
char executablePath[PATH_MAX] = "";
char executableName[NAME_MAX + 1] = "";
char executeLine[PATH_MAX + 32] = "";
int descriptorLimit = 1024;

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

void prepare()
{
    const QByteArray path
        = restartTarget().isEmpty() ? executableFilePath() : QFile::encodeName(restartTarget());
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!path.startsWith('/') || name.isEmpty()
        || !copyInto(executableName, sizeof(executableName), name)
        || !copyInto(executablePath, sizeof(executablePath), path))
        executablePath[0] = '\0';
    copyInto(executeLine, sizeof(executeLine), "Execute " + path + " --cleanup");
    descriptorLimit = int(qBound(1024L, sysconf(_SC_OPEN_MAX), 1L << 20));
    SignalSafeLog::prepare();
    RootStateDirectory::prepareHandOver();
}

// Whatever a library opened without close-on-exec must not reach the
// clean-up run mode, which runs as root. Marked rather than closed, so the
// log still takes a failed exec's line.
void closeInheritedDescriptors()
{
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (int fd = 3; fd < descriptorLimit; ++fd)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

sigset_t terminationSignalSet()
{
    sigset_t terminationSet;
    sigemptyset(&terminationSet);
    for (int signalNumber : terminationSignals)
        sigaddset(&terminationSet, signalNumber);
    return terminationSet;
}

} // namespace

void installTerminationSignalHandler()
{
    const sigset_t terminationSet = terminationSignalSet();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &terminationSet, &previous);
    prepare();
    struct sigaction action { };
    action.sa_handler = &onTerminationSignal;
    // A second signal waits until the first has replaced the process.
    action.sa_mask = terminationSet;
    action.sa_flags = SA_RESTART;
    for (int signalNumber : terminationSignals)
        sigaction(signalNumber, &action, nullptr);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void setTerminationRestartTarget(const QString &executable)
{
    restartTarget() = executable.isEmpty() ? QString() : QFileInfo(executable).absoluteFilePath();
}

void onTerminationSignal(int)
{
    // Root as in switchToRoot, without its Qt log lines: a signal landing in
    // the middle of a log write would wait for the log's lock for ever.
    const int uidResult = seteuid(0);
    if (uidResult != 0)
        SignalSafeLog::write('W', "seteuid() failed, returned code: ", uidResult);
    const int gidResult = setegid(0);
    if (gidResult != 0)
        SignalSafeLog::write('W', "setegid() failed, returned code: ", gidResult);
    // The clean-up run mode starts as root through and through.
    const uid_t effective = geteuid();
    const int result = setreuid(effective, effective);
    if (result != 0)
        SignalSafeLog::write('W', "setreuid() failed, returned code: ", result);
    SignalSafeLog::write('D', "Exiting gracefully...");

    const pid_t tunnel = runningVpnProcess();
    if (tunnel != 0) {
        SignalSafeLog::write('D', "Kill VPN process");
        kill(tunnel, SIGKILL);
    }

    if (executablePath[0] != '\0' && access(executablePath, F_OK) == 0) {
        SignalSafeLog::write('D', executeLine);
        // The handler's own signal is blocked here; the clean-up run mode
        // would inherit that and could not be stopped by it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        closeInheritedDescriptors();
        // The machine lock goes across with root's directories, so no other
        // user's start slips in before the clean-up has run, and the
        // clean-up finds the records beside that lock.
        RootStateDirectory::handOver(MachineLock::descriptor());
        execl(executablePath, executableName, "--cleanup", static_cast<char *>(nullptr));
        SignalSafeLog::write('W', "Execute Error: ", errno);
        _exit(EXIT_FAILURE);
    }

    SignalSafeLog::write('D', "Error: exact path of Kelvoran unknown.");
    SignalSafeLog::write('D', "Try to kill itself ", getpid());
    kill(getpid(), SIGKILL);
    SignalSafeLog::write('D', "Kill Error: ", errno);
    // Back to the real ids as dropRoot does, the group first; going on as
    // root after a failed drop is not an option.
    if (setegid(getgid()) != 0 || seteuid(getuid()) != 0)
        _exit(EXIT_FAILURE);
}
