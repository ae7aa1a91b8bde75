// Installs the termination-signal handler as the backend does and stands in
// for a tunnel with `sleep` children. The steps on the command line run in
// order: "install" (installSigTermHandler), "attempt" (a new handler list that
// registerSigTermHandler fills, then a started child), "terminated" and
// "failed" (the last attempt's tunnel ended or failed to start), "reuse" (the
// last tunnel ends unnoticed and another program takes its id), "open" (a
// descriptor without close-on-exec), "chatter" (log lines without pause, so
// that a signal lands inside a log write), "target=<path>" (the executable the
// handler restarts, before "install"), "lock" (takes the machine lock and
// writes a record on disk, as the backend does), "threads" (threads that wait, as Qt's
// do, and so take signals sent to the process), "forked" (a child forked and not yet
// executing a program, as every child is for a moment). Then it prints "ready <real uid>
// <effective uid> <saved uid> <child pid>..." and waits for a signal. "daemon" starts a `sleep`
// as root, as a userspace tunnel daemon or a wrapper runs, which the handler does not track; its
// id comes after the others, the forked child's last. "--log-file" logs to the user's log file.
// "display-lost" and "display-lost-thread" watch for a lost display as the program does, and
// once ready report one as Qt's X11 layer does, from the main thread or from another; when that
// returns, "went on" is printed. "fault=segv", "fault=ill" and "fault=trap" make
// that fault once ready (an access to an unmapped address, an undefined
// instruction, a breakpoint), and print "went on" should the program go on.
//
// Started with "--cleanup" it records what the restarted image sees (its
// arguments, process id, user ids, blocked, ignored and pending signals, the
// alarm that bounds it, open descriptors, whether the machine lock is held),
// then takes the lock as the clean-up does and records that and what of
// root's state a child it starts sees, in the file named by
// KELVORAN_SIGNAL_RECORD, and exits.
#include "events/HandlerList.h"
#include "events/SigTermHandlerHolderImpl.h"
#include "logging/DisplayLossWatch.h"
#include "logging/FileMessageHandler.h"
#include "logging/LogMessagePattern.h"
#include "os/linux/MachineLock.h"
#include "os/linux/RootChildProcess.h"
#include "os/linux/RootStateDirectory.h"
#include "os/linux/onTerminationSignal.h"
#include "privileges/dropPrivileges.h"
#include "protection/createOsAbstraction.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/sched.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What a descriptor is, by name where it is root's state (the machine lock,
// root's two directories, which the restart hands over on purpose), by
// number otherwise.
std::string describe(const std::string &fd, const std::string &target)
{
    const std::string run = RootStateDirectory::path(RootStateDirectory::Kind::Boot).toStdString();
    if (target == run + "/backend.lock")
        return "lock";
    if (target == run)
        return "run-state";
    if (target == RootStateDirectory::path(RootStateDirectory::Kind::Persistent).toStdString())
        return "persistent-state";
    return fd;
}

// The descriptors open in this image, before the record opens its own.
std::vector<std::string> openDescriptors()
{
    std::vector<int> descriptors;
    DIR *directory = opendir("/proc/self/fd");
    if (!directory)
        return {};
    while (const dirent *entry = readdir(directory)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(directory))
            descriptors.push_back(fd);
    }
    closedir(directory);
    std::sort(descriptors.begin(), descriptors.end());
    std::vector<std::string> names;
    for (const int fd : descriptors) {
        char target[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        names.push_back(describe(
            std::to_string(fd), std::string(target, size_t(std::max(length, ssize_t(0))))));
    }
    return names;
}

// What of root's state a child program of this image has open: a shell
// lists the targets of every descriptor it got.
std::string childsRootState()
{
    FILE *child = popen("for f in /proc/$$/fd/*; do readlink \"$f\"; done; true", "re");
    if (!child)
        return "unknown";
    std::string seen;
    char line[4096];
    while (fgets(line, sizeof line, child)) {
        std::string target(line);
        if (!target.empty() && target.back() == '\n')
            target.pop_back();
        const std::string name = describe("", target);
        if (!name.empty())
            seen += ' ' + name;
    }
    return pclose(child) == 0 ? seen : "unknown";
}

// A tunnel whose end went unnoticed, its id then taken by another program:
// the tunnel is killed and reaped, and a new child gets the very same id.
// The start of a process in clock ticks since boot, as /proc tells it.
unsigned long long startTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) { }
    return std::stoull(field);
}

unsigned long long ticksNow()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long perSecond = sysconf(_SC_CLK_TCK);
    return (unsigned long long)now.tv_sec * perSecond
        + (unsigned long long)now.tv_nsec * perSecond / 1000000000ULL;
}

pid_t reuseProcessId(QProcess &tunnel)
{
    pid_t id = pid_t(tunnel.processId());
    // An impostor started within the tunnel's own clock tick would be the
    // tunnel to anyone: the case is one of a later program.
    const unsigned long long started = startTicks(id);
    for (int waited = 0; ticksNow() <= started + 1 && waited < 100; ++waited)
        usleep(10000);
    tunnel.kill();
    tunnel.waitForFinished(-1);
    clone_args arguments {};
    arguments.exit_signal = SIGCHLD;
    arguments.set_tid = reinterpret_cast<quint64>(&id);
    arguments.set_tid_size = 1;
    // Choosing the id takes root.
    if (seteuid(0) != 0)
        return -1;
    const long child = syscall(SYS_clone3, &arguments, sizeof arguments);
    if (child == 0) {
        execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (seteuid(getuid()) != 0)
        std::abort();
    return pid_t(child);
}

// Whether the machine lock is held, as another open file of it sees.
std::string lockState()
{
    const std::string path
        = RootStateDirectory::path(RootStateDirectory::Kind::Boot).toStdString() + "/backend.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return "free";
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const int result = fcntl(fd, F_OFD_GETLK, &lock);
    close(fd);
    if (result != 0)
        return "unknown";
    return lock.l_type == F_UNLCK ? "free" : "held";
}

// The signals of a mask line of /proc/self/status (hexadecimal, signal 1 the
// lowest bit), by name, the C library's internal ones and the real-time
// ones by number, a run of numbers as one range; "none" for none.
std::string signalsOf(const std::string &mask)
{
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    std::vector<std::string> names;
    for (int number = 1; number < NSIG; ++number) {
        if (!(bits & (1ULL << (number - 1))))
            continue;
        const char *name = sigabbrev_np(number);
        const bool follows = !name && number > 1 && (bits & (1ULL << (number - 2)))
            && !sigabbrev_np(number - 1) && !names.empty();
        if (follows)
            names.back()
                = names.back().substr(0, names.back().find('-')) + '-' + std::to_string(number);
        else
            names.push_back(name ? name : std::to_string(number));
    }
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "none" : text;
}

// Whether the alarm that ends a hung clean-up is set, and within its bound.
std::string alarmState()
{
    itimerval timer {};
    getitimer(ITIMER_REAL, &timer);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0)
        return "none";
    return timer.it_value.tv_sec < long(restartBoundSeconds) ? "set" : "too late";
}

int recordCleanUp(int argc, char *argv[])
{
    const char *path = std::getenv("KELVORAN_SIGNAL_RECORD");
    if (!path)
        return 2;
    const std::vector<std::string> descriptors = openDescriptors();
    std::ofstream record(path);
    for (int index = 0; index < argc; ++index)
        record << "argument " << argv[index] << '\n';
    record << "pid " << getpid() << '\n';
    uid_t real = 0;
    uid_t effective = 0;
    uid_t saved = 0;
    getresuid(&real, &effective, &saved);
    record << "uid " << real << ' ' << effective << ' ' << saved << '\n';
    std::ifstream status("/proc/self/status");
    std::string pending;
    for (std::string line; std::getline(status, line);) {
        const std::string value = line.substr(std::min(line.size(), size_t(7)));
        if (line.rfind("SigBlk:", 0) == 0)
            record << "blocked " << value.substr(value.find_first_not_of(" \t")) << '\n';
        if (line.rfind("SigIgn:", 0) == 0)
            record << "ignored " << signalsOf(value) << '\n';
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            pending += ' ' + signalsOf(value);
    }
    record << "pending" << pending << '\n';
    record << "alarm " << alarmState() << '\n';
    record << "descriptors";
    for (const std::string &fd : descriptors)
        record << ' ' << fd;
    record << '\n';
    record << "lock " << lockState() << '\n';
    record << "acquired " << (MachineLock::acquire() == MachineLock::Outcome::Held) << '\n';
    record << "child sees" << childsRootState() << '\n';
    return record.good() ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--cleanup") == 0)
            return recordCleanUp(argc, argv);
    }

    QCoreApplication::setOrganizationName(QStringLiteral("DravimondLLC"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvoran"));
    if (!dropPrivileges())
        return 3;
    QCoreApplication app(argc, argv);
    qSetMessagePattern(logMessagePattern());
    QStringList steps = app.arguments().mid(1);
    std::unique_ptr<FileMessageHandler> log;
    if (steps.removeAll(QStringLiteral("--log-file")) > 0)
        log = std::make_unique<FileMessageHandler>();

    std::unique_ptr<OsAbstraction> os
        = createOsAbstraction(std::make_unique<SigTermHandlerHolderImpl>());
    std::vector<std::unique_ptr<HandlerList>> attempts;
    std::vector<std::unique_ptr<QProcess>> tunnels;
    std::vector<pid_t> impostors;
    std::vector<std::unique_ptr<RootChildProcess>> daemons;
    std::vector<std::thread> waiting;
    pid_t forked = 0;
    std::unique_ptr<DisplayLossWatch> displayWatch;
    QString displayLoss;
    QString fault;
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, [] {
        for (int line = 0; line < 100; ++line)
            qDebug() << "chatter" << line << QString(200, QLatin1Char('x'));
    });
    for (const QString &step : steps) {
        if (step == QLatin1String("install")) {
            os->installSigTermHandler();
        } else if (step == QLatin1String("attempt")) {
            attempts.push_back(std::make_unique<HandlerList>());
            os->registerSigTermHandler(*attempts.back());
            tunnels.push_back(std::make_unique<QProcess>());
            tunnels.back()->start(QStringLiteral("sleep"), { QStringLiteral("600") });
            // The test that runs this program bounds it, scaled; it has no bound of its own.
            if (!tunnels.back()->waitForStarted(-1))
                return 4;
            attempts.back()->onOpenVpnStarted(*tunnels.back());
        } else if (step == QLatin1String("terminated") && !attempts.empty()) {
            attempts.back()->onOpenVpnTerminated();
        } else if (step == QLatin1String("failed") && !attempts.empty()) {
            attempts.back()->onOpenVpnFailedToStart();
        } else if (step.startsWith(QLatin1String("target="))) {
            setTerminationRestartTarget(step.mid(7));
        } else if (step == QLatin1String("open")) {
            // As a library might: without close-on-exec.
            if (open("/dev/null", O_RDONLY) < 0)
                return 4;
        } else if (step == QLatin1String("reuse") && !tunnels.empty()) {
            impostors.push_back(reuseProcessId(*tunnels.back()));
            if (impostors.back() <= 0)
                return 4;
        } else if (step == QLatin1String("daemon")) {
            daemons.push_back(std::make_unique<RootChildProcess>());
            daemons.back()->start(QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
            if (!daemons.back()->waitForStarted(-1))
                return 4;
        } else if (step == QLatin1String("threads")) {
            for (int thread = 0; thread < 8; ++thread)
                waiting.emplace_back([] {
                    for (;;)
                        pause();
                });
        } else if (step == QLatin1String("forked")) {
            forked = fork();
            if (forked < 0)
                return 4;
            if (forked == 0) {
                for (;;)
                    pause();
            }
        } else if (step.startsWith(QLatin1String("display-lost"))) {
            displayWatch
                = std::make_unique<DisplayLossWatch>([] { restartIntoCleanUp("display lost"); });
            displayLoss = step;
        } else if (step.startsWith(QLatin1String("fault="))) {
            fault = step.mid(6);
        } else if (step == QLatin1String("chatter")) {
            chatter.start(0);
        } else if (step == QLatin1String("lock")) {
            if (MachineLock::acquire() != MachineLock::Outcome::Held
                || !RootStateDirectory::write(
                    RootStateDirectory::Kind::Persistent, "dns-layers", "start\n"))
                return 6;
        } else {
            return 5;
        }
    }

    uid_t real = 0;
    uid_t effective = 0;
    uid_t saved = 0;
    getresuid(&real, &effective, &saved);
    std::printf("ready %u %u %u", real, effective, saved);
    for (const std::unique_ptr<QProcess> &tunnel : tunnels) {
        if (tunnel->state() != QProcess::NotRunning)
            std::printf(" %lld", tunnel->processId());
    }
    for (const pid_t impostor : impostors)
        std::printf(" %d", impostor);
    for (const std::unique_ptr<RootChildProcess> &daemon : daemons)
        std::printf(" %lld", daemon->processId());
    if (forked > 0)
        std::printf(" %d", forked);
    std::printf("\n");
    std::fflush(stdout);
    for (std::thread &thread : waiting)
        thread.detach();
    const auto reportDisplayLoss = [] {
        qWarning("The X11 connection broke (error %d). Did the X11 server die?", 1);
        std::printf("went on\n");
        std::fflush(stdout);
    };
    if (!fault.isEmpty())
        QTimer::singleShot(0, [&fault] {
            if (fault == QLatin1String("segv"))
                *reinterpret_cast<volatile int *>(16) = 1;
            else if (fault == QLatin1String("ill"))
                __builtin_trap();
            else if (fault == QLatin1String("trap"))
                asm volatile("int3");
            std::printf("went on\n");
            std::fflush(stdout);
        });
    if (displayLoss == QLatin1String("display-lost"))
        QTimer::singleShot(0, reportDisplayLoss);
    else if (!displayLoss.isEmpty())
        std::thread(reportDisplayLoss).detach();
    return app.exec();
}
