// Runs the real client in the demo lab, for a person to try it: the lab's
// network, VPN servers and provider fakes in private namespaces, the client
// in the lab's client namespace on the caller's display, as the given user,
// with private XDG directories under HOME-DIRECTORY. Ends the lab when the
// client quits or on Ctrl-C (or a termination signal), and returns the
// client's exit code. Run as root (./scripts/run does):
//   kelvoran-demo-lab UID:GID HOME-DIRECTORY CLIENT [CLIENT-ARGUMENTS...]

#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "lab/DemoLab.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

int signalPipe[2] = { -1, -1 };

void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    (void)!write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool catchSignals()
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int number : { SIGINT, SIGTERM, SIGHUP })
        if (sigaction(number, &action, nullptr) != 0)
            return false;
    return true;
}

// The XDG directories of the client, all under one private directory that
// belongs to the user; created when missing, the runtime directory 0700.
bool usePrivateDirectories(const QString &home, uid_t uid, gid_t gid)
{
    const QList<QPair<QByteArray, QString>> directories { { "XDG_CONFIG_HOME", "config" },
        { "XDG_DATA_HOME", "data" }, { "XDG_CACHE_HOME", "cache" },
        { "XDG_RUNTIME_DIR", "runtime" } };
    if (!QDir().mkpath(home) || chown(QFile::encodeName(home).constData(), uid, gid) != 0)
        return false;
    for (const auto &[variable, name] : directories) {
        const QString path = home + '/' + name;
        if (!QDir().mkpath(path))
            return false;
        qputenv(variable.constData(), QFile::encodeName(path));
    }
    return chmod(QFile::encodeName(home + "/runtime").constData(), 0700) == 0;
}

// Holds the home directory for this lab while it runs: a second lab on the
// same directory would share the client's settings file and single-instance
// socket with the first. The lock goes with the process, also when it is
// killed. False when it cannot be taken; errno is EWOULDBLOCK when another
// lab holds it.
bool lockHome(const QString &home)
{
    if (!QDir().mkpath(home))
        return false;
    const int directory = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY);
    if (directory < 0)
        return false;
    if (flock(directory, LOCK_EX | LOCK_NB) == 0)
        return true; // kept open until the process ends
    const int saved = errno;
    ::close(directory);
    errno = saved;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    const auto usage = [&] {
        std::fprintf(
            stderr, "usage: %s UID:GID HOME-DIRECTORY CLIENT [CLIENT-ARGUMENTS...]\n", argv[0]);
        return 2;
    };
    if (argc < 4)
        return usage();
    const QStringList ids = QString::fromLocal8Bit(argv[1]).split(':');
    bool uidOk = false;
    bool gidOk = false;
    const uid_t uid = ids.size() == 2 ? ids[0].toUInt(&uidOk) : 0;
    const gid_t gid = ids.size() == 2 ? ids[1].toUInt(&gidOk) : 0;
    if (!uidOk || !gidOk)
        return usage();
    const QString home = QDir(QFile::decodeName(argv[2])).absolutePath();
    const QString client = QFile::decodeName(argv[3]);
    if (!QFile::exists(client)) {
        std::fprintf(stderr, "%s: no client at %s\n", argv[0], argv[3]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "%s: DISPLAY is not set; the client needs an X display\n", argv[0]);
        return 2;
    }
    if (!lockHome(home)) {
        if (errno == EWOULDBLOCK)
            std::fprintf(stderr,
                "%s: another demo lab runs on %s; end it first (quit its client or press "
                "Ctrl-C in its terminal)\n",
                argv[0], qPrintable(home));
        else
            std::fprintf(stderr, "%s: cannot prepare %s\n", argv[0], qPrintable(home));
        return 1;
    }
    if (geteuid() != 0 || !NamespaceSandbox::enter()) {
        std::fprintf(stderr, "%s must run as root: it makes its own namespaces\n", argv[0]);
        return 2;
    }
    if (!usePrivateDirectories(home, uid, gid) || !catchSignals()) {
        std::fprintf(stderr, "%s: cannot prepare %s\n", argv[0], qPrintable(home));
        return 1;
    }
    setApplicationIdentity();
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(4);

    std::printf("Starting the demo lab ...\n");
    std::fflush(stdout);
    DemoLab lab(uid, gid);
    if (!lab.isUp() || !lab.install(client)) {
        std::fprintf(stderr, "demo lab: %s\n",
            qPrintable(lab.isUp() ? "the client cannot be installed" : lab.failure()));
        return 1;
    }
    std::printf("\n%s\n", qPrintable(DemoLab::instructions()));
    std::fflush(stdout);

    const QSharedPointer<QProcess> process = lab.startClient(arguments);
    if (!process) {
        std::fprintf(stderr, "demo lab: the client does not start\n");
        return 1;
    }
    int exitCode = 0;
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char number = 0;
        (void)!read(signalPipe[0], &number, 1);
        std::printf("\nEnding the demo lab ...\n");
        std::fflush(stdout);
        exitCode = 128 + number;
        app.quit();
    });
    QObject::connect(process.data(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
        &app, [&](int code, QProcess::ExitStatus status) {
            exitCode = status == QProcess::NormalExit ? code : 1;
            app.quit();
        });
    app.exec();
    // The client puts the network back first, then the lab goes. Its end
    // after the signal is the lab's doing, not its exit code.
    QObject::disconnect(process.data(), nullptr, &app, nullptr);
    lab.stopClient();
    return exitCode;
}
