#include "NamespaceSandbox.h"

#include "checkTrustedPath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kelvoran::test {

namespace {

bool s_active = false;
QString s_skipReason
    = QStringLiteral("needs root: runs inside a private network and mount namespace");

bool fail(const char *what)
{
    s_skipReason
        = QStringLiteral("namespace sandbox unavailable: %1: %2")
              .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
    std::fprintf(stderr, "%s\n", qPrintable(s_skipReason));
    return false;
}

// Set to the descriptor of the machine's mount namespace when the test runs
// again in the sandbox.
const char reenteredVariable[] = "KELVORAN_SANDBOX_REENTERED";

// The mount namespace before the sandbox's, -1 when unknown.
int s_machineMounts = -1;

QString ownProgram()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// The launchers refuse a program under a directory that is not root's alone,
// as a checkout under /tmp is: the test then runs again, in this namespace,
// from its build tree seen at a place of root's, so that the directory the
// lab mounts over the test's own passes whatever the checkout's path.
bool reenterFromTrustedPlace()
{
    const QString buildRoot = QFileInfo(QStringLiteral(KELVORAN_BUILD_ROOT)).canonicalFilePath();
    const QString program = ownProgram();
    if (buildRoot.isEmpty() || !program.startsWith(buildRoot + '/')) {
        errno = ENOENT;
        return fail("finding the test in its build tree");
    }
    const char place[] = "/mnt";
    const QByteArray seenBuildRoot = QByteArray(place) + "/build";
    if (mount("kelvoran-sandbox", place, "tmpfs", 0, "mode=0755") != 0)
        return fail("mounting /mnt");
    if (mkdir(seenBuildRoot.constData(), 0755) != 0
        || mount(QFile::encodeName(buildRoot).constData(), seenBuildRoot.constData(), nullptr,
               MS_BIND, nullptr)
            != 0)
        return fail("bind-mounting the build tree");
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    if (!commandLine.open(QIODevice::ReadOnly))
        return fail("reading the command line");
    QList<QByteArray> arguments = commandLine.readAll().split('\0');
    arguments.removeLast();
    arguments[0] = seenBuildRoot + QFile::encodeName(program.mid(buildRoot.size()));
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    setenv(reenteredVariable, QByteArray::number(s_machineMounts).constData(), 1);
    if (s_machineMounts >= 0)
        fcntl(s_machineMounts, F_SETFD, 0);
    execv(argv[0], argv.data());
    return fail("running the test again");
}

// Runs the tool in the given mount namespace, or in this process's own (-1).
int runIn(int mounts, const QString &program, const QStringList &arguments, QString *output)
{
    // Built before the fork: in the child of a process with threads, one
    // of them may have held the allocator's lock, and allocating would hang.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (mounts >= 0 && setns(mounts, CLONE_NEWNS) != 0)
            _exit(126);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    QByteArray text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(buffer, int(got));
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (output)
        *output = QString::fromLocal8Bit(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int NamespaceSandbox::run(const QString &program, const QStringList &arguments, QString *output)
{
    return runIn(-1, program, arguments, output);
}

int NamespaceSandbox::runInMachineMounts(
    const QString &program, const QStringList &arguments, QString *output)
{
    if (s_machineMounts < 0) {
        if (output)
            *output = QStringLiteral("the machine's mount namespace is unknown");
        return -1;
    }
    return runIn(s_machineMounts, program, arguments, output);
}

bool NamespaceSandbox::enter()
{
    if (geteuid() != 0)
        return false;
    // Run again by reenterFromTrustedPlace: the namespaces came along.
    if (const char *machineMounts = getenv(reenteredVariable)) {
        s_machineMounts = std::atoi(machineMounts);
        if (s_machineMounts >= 0)
            fcntl(s_machineMounts, F_SETFD, FD_CLOEXEC);
        unsetenv(reenteredVariable);
        s_active = true;
        return true;
    }
    s_machineMounts = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return fail("unshare");
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("private mounts");

    // A private copy of /etc, so resolv.conf, resolved.conf and the user
    // database can be changed freely.
    char stateTemplate[] = "/tmp/kelvoran-sandbox.XXXXXX";
    const char *state = mkdtemp(stateTemplate);
    if (!state)
        return fail("mkdtemp");
    // The copy lives on a tmpfs seen only here, so nothing is left on the
    // machine's /tmp when the sandbox ends.
    if (mount("kelvoran-sandbox", state, "tmpfs", 0, nullptr) != 0)
        return fail("mounting a tmpfs");
    const QString etcCopy = QString::fromLocal8Bit(state) + "/etc";
    if (run("cp", { "-a", "/etc", etcCopy }) != 0)
        return fail("copying /etc");
    if (mount(QFile::encodeName(etcCopy).constData(), "/etc", nullptr, MS_BIND, nullptr) != 0)
        return fail("bind-mounting /etc");
    umount2(state, MNT_DETACH);
    rmdir(state);
    QFile resolvConf("/etc/resolv.conf");
    resolvConf.remove();
    if (!resolvConf.open(QIODevice::WriteOnly) || resolvConf.write("nameserver 127.0.0.53\n") < 0)
        return fail("writing /etc/resolv.conf");
    resolvConf.close();

    // /run/netns: the lab's network namespaces. /run/wireguard: the
    // userspace WireGuard daemon puts its control socket there, and wg finds
    // a link by that socket alone: without a private directory a test's wg
    // would reach a machine's link of the same name, or leave its socket on
    // the machine. 0755 as the daemon makes it: the program's user checks it.
    // Root's state directories: what the program records there, and the
    // machine lock, stay in the sandbox. None of them is made on the machine.
    const QString privateDirectory = QStringLiteral(KELVORAN_SUPPORT_DIR "/private-directory");
    if (run(privateDirectory, { "0755", "/run/netns", "/run/wireguard" }) != 0
        || run(privateDirectory, { "0700", "/run/kelvoran", "/var/lib/kelvoran" }) != 0)
        return fail("making private directories");
    if (run("ip", { "link", "set", "lo", "up" }) != 0)
        return fail("bringing up loopback");
    if (checkTrustedPath(QFile::encodeName(QFileInfo(ownProgram()).path()).toStdString()))
        return reenterFromTrustedPlace();
    s_active = true;
    return true;
}

bool NamespaceSandbox::active()
{
    return s_active;
}

QString NamespaceSandbox::skipReason()
{
    return s_skipReason;
}

} // namespace kelvoran::test
