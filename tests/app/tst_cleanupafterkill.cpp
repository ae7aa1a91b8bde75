#include "LocalWireGuardLink.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/LabProcess.h"
#include "lab/NetworkLab.h"
#include "lab/SystemFileOverride.h"

#include "os/linux/RootStateDirectory.h"
#include "privileges/PrivateRuntimeDirectory.h"
#include "protection/SavedCleanUpChoices.h"
#include "singleinstance/SingleInstanceServerName.h"

#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using kelvoran::test::EngineLab;
using kelvoran::test::LabProcess;
using kelvoran::test::LocalWireGuardLink;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::NetworkLab;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::SystemFileOverride;
using kelvoran::test::TestUser;

namespace {

// The tun links but the administrator's WireGuard link (userspace: a tun).
QStringList tunLinks()
{
    QString output;
    NamespaceSandbox::run("ip", { "-o", "link", "show", "type", "tun" }, &output);
    return output.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^\\d+: (?!wg0:)"));
}

// What earlier versions kept for root in the user's settings file, planted
// to steer root: name servers of the planter's, links to a secret and to a
// device, and the administrator's own WireGuard link and host route.
void plantRootRecords(const QString &hostRoute)
{
    QSettings settings(Settings().fileName(), QSettings::IniFormat);
    settings.setValue(
        "dns/current-dns-stack", QStringList { "start", "beforeConnect", "afterConnect" });
    settings.setValue("saved-resolv-conf/start/is-symlink", true);
    settings.setValue("saved-resolv-conf/start/symlink-target", "/dev/zero");
    settings.setValue("saved-resolv-conf/beforeConnect/is-symlink", false);
    settings.setValue("saved-resolv-conf/beforeConnect/file-exists", true);
    settings.setValue("saved-resolv-conf/beforeConnect/content",
        "nameserver 192.0.2.66\nsearch evil.example\noptions ndots:15\n");
    settings.setValue("saved-resolv-conf/afterConnect/is-symlink", true);
    settings.setValue("saved-resolv-conf/afterConnect/symlink-target", "/etc/shadow");
    settings.setValue("host-routes", QStringList { hostRoute });
    settings.setValue("preferences/wireGuardInterfaceName", "wg0");
}

// An administrator's /32 route through the default gateway, as the client's
// host routes go; its record entry.
QString addAdministratorsHostRoute()
{
    QString output;
    NamespaceSandbox::run("ip", { "-4", "route", "show", "default" }, &output);
    const QStringList words = output.split('\n').value(0).split(' ');
    const QString gateway = words.value(words.indexOf("via") + 1);
    const QString device = words.value(words.indexOf("dev") + 1);
    if (words.indexOf("via") < 0 || words.indexOf("dev") < 0
        || NamespaceSandbox::run(
               "ip", { "route", "add", "192.0.2.250/32", "via", gateway, "dev", device })
            != 0)
        return QString();
    return "192.0.2.250/32 via " + gateway + " dev " + device;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// The kernel's start time of the process, from /proc/<pid>/stat.
QByteArray startTime(qint64 pid)
{
    const QByteArray stat = fileContent(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19);
}

// The engine lab's child connected over UDP, then killed outright. False,
// with what the child said, when it does not connect or its tunnel stays.
bool connectAndKill(QByteArray *output)
{
    const QString program = EngineLab::installProgram(KELVORAN_ENGINE_LAB_CHILD);
    auto process = QSharedPointer<QProcess>::create();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, { "udp" });
    if (program.isEmpty() || !process->waitForStarted(kelvoran::test::scaled(30000)))
        return false;
    LabProcess child(process);
    const bool connected = child.waitFor("connected\n", 240000);
    *output = child.output().right(4000);
    ::kill(pid_t(process->processId()), SIGKILL);
    process->waitForFinished(kelvoran::test::scaled(10000));
    // OpenVPN ends once its management connection is gone.
    return connected
        && QTest::qWaitFor([] { return tunLinks().isEmpty(); }, kelvoran::test::scaled(20000));
}

// The built program's clean-up, started as under sudo; its standard error.
QByteArray cleanUp(int *exitCode)
{
    QProcess process;
    process.setProcessEnvironment(TestUser::sudoEnvironment());
    process.start(KELVORAN_BINARY, { "--cleanup" });
    const bool ended = process.waitForFinished(kelvoran::test::scaled(120000));
    *exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardError();
}

// The socket directory a client makes for the user, made as the program
// makes it (in the shared /tmp where the user has no runtime directory),
// with the single-instance socket a client that did not quit leaves in it,
// and root's record of it that the client keeps for the clean-up.
QString leaveSocketDirectory()
{
    ScopedUserIds user;
    const QString directory = PrivateRuntimeDirectory::path();
    if (!SavedCleanUpChoices::write(LogHandlerOption::stdErr(), directory))
        return QString();
    const QByteArray socketPath = QFile::encodeName(singleInstanceServerName(directory));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (directory.isEmpty() || socketPath.size() >= int(sizeof(address.sun_path)))
        return QString();
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound
        = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound ? directory : QString();
}

// Whether the clean-up took the directory away: one made in the shared /tmp
// goes, the user's runtime directory, which comes first, stays.
bool socketDirectoryPutRight(const QString &directory)
{
    return QFileInfo(directory).path() == QLatin1String("/tmp") ? !QFileInfo::exists(directory)
                                                                : QFileInfo(directory).isDir();
}

// The display of an X server that has ended, as after a logout: started and
// stopped here. Empty when no server could start. Its number is far above the
// lowest free ones that the suite's own X servers take, so that no other
// test's server takes it over while the client still names it.
QString endedDisplay()
{
    const QString number = QString::number(600 + getpid() % 300);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start("Xvfb", { ":" + number, "-nolisten", "tcp" });
    if (!server.waitForStarted(kelvoran::test::scaled(10000)))
        return QString();
    const QString socket = "/tmp/.X11-unix/X" + number;
    const bool up
        = QTest::qWaitFor(
              [&] { return QFile::exists(socket) || server.state() == QProcess::NotRunning; },
              kelvoran::test::scaled(30000))
        && server.state() == QProcess::Running;
    server.terminate();
    server.waitForFinished(kelvoran::test::scaled(10000));
    return up ? ":" + number : QString();
}

} // namespace

// A connected client killed outright leaves its tunnel's protection behind;
// the clean-up run mode, started as root the way a user starts it, puts the
// machine back as it was before the client started.
class TestCleanUpAfterKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        // Loaded once here, so that the first chain does not show in a snapshot.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        // The first engine mounts the lab's application directory, where the
        // child is installed and finds the launchers.
        EngineLab first;
        QVERIFY2(first.isReady(), qPrintable(first.failure()));
    }

    // With records planted in the user's settings file as well: none of them
    // reaches the system, the administrator's link and route stay.
    void cleanUpAfterSigkill()
    {
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        LocalWireGuardLink administratorsLink("wg0");
        QTRY_VERIFY_WITH_TIMEOUT(administratorsLink.exists(), 10000);
        const QString hostRoute = addAdministratorsHostRoute();
        QVERIFY(!hostRoute.isEmpty());
        const QString before = EngineLab::snapshot();
        QByteArray output;
        QVERIFY2(connectAndKill(&output), output.constData());
        QVERIFY(EngineLab::snapshot() != before);
        plantRootRecords(hostRoute);
        const QString socketDirectory = leaveSocketDirectory();
        QVERIFY(!socketDirectory.isEmpty());

        int exitCode = -1;
        const QByteArray errors = cleanUp(&exitCode);
        QVERIFY2(exitCode == 0, errors.right(4000).constData());
        // Not even looked at: the clean-up reads nothing of the user's.
        QVERIFY2(!errors.contains("Ignoring the recovery records of an earlier version"),
            errors.right(4000).constData());

        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
        QVERIFY(administratorsLink.isRunning());
        NamespaceSandbox::run("ip", { "route", "del", "192.0.2.250/32" });
        QVERIFY2(socketDirectoryPutRight(socketDirectory), qPrintable(socketDirectory));
    }

    // The termination-signal handler turns the connected client itself into
    // the built program's clean-up: the same process, started as under sudo.
    // Its X server has gone meanwhile (a logout): the clean-up needs none.
    void cleanUpAfterSigterm()
    {
        const QString display = endedDisplay();
        QVERIFY(!display.isEmpty());
        // The clean-up's lines join the child's output.
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        const QString before = EngineLab::snapshot();
        const QString program = EngineLab::installProgram(KELVORAN_ENGINE_LAB_CHILD);
        QVERIFY(!program.isEmpty());
        const QString kelvoran = QFileInfo(KELVORAN_BINARY).absoluteFilePath();
        auto process = QSharedPointer<QProcess>::create();
        process->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = TestUser::sudoEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", display);
        process->setProcessEnvironment(environment);
        process->start(program, { "udp", kelvoran });
        QVERIFY(process->waitForStarted(kelvoran::test::scaled(30000)));
        LabProcess child(process);
        QVERIFY2(child.waitFor("connected\n", 240000), child.output().right(4000).constData());
        QVERIFY(EngineLab::snapshot() != before);
        const QString socketDirectory = leaveSocketDirectory();
        QVERIFY(!socketDirectory.isEmpty());

        // The user's own file, as the dropped client keeps it.
        const QString settingsFile = Settings().fileName();
        QVERIFY(
            ::chown(QFile::encodeName(settingsFile).constData(), TestUser::uid(), TestUser::gid())
            == 0);
        QVERIFY(QFile::setPermissions(settingsFile, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(::kill(pid_t(process->processId()), SIGTERM), 0);
        // The test is the parent of the process the clean-up now runs in.
        QVERIFY2(process->waitForFinished(kelvoran::test::scaled(120000)),
            child.output().right(8000).constData());
        const QByteArray output = child.output();
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, output.right(4000).constData());
        QVERIFY2(output.contains("Execute " + kelvoran.toUtf8() + " --cleanup"),
            output.right(4000).constData());
        QVERIFY2(output.contains("VpnBackend Command Line: execute option --cleanup"),
            output.right(4000).constData());

        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
        // Its private directory in the shared /tmp is gone with the socket.
        QVERIFY2(socketDirectoryPutRight(socketDirectory), qPrintable(socketDirectory));
        // The next start, as the user, must read its own settings.
        const QFileInfo settings(settingsFile);
        QVERIFY(settings.exists());
        QCOMPARE(settings.ownerId(), TestUser::uid());
        QCOMPARE(settings.groupId(), TestUser::gid());
    }

    // A power loss while connected: a reboot ends every program and route
    // and empties /run, but /etc/resolv.conf on disk still names the
    // tunnel's resolver. The first clean-up of the next boot puts the file
    // back from root's record on disk, and acts on no record of the boot
    // before, also when /run kept them: here the route and the program they
    // name stand for ones the new boot has at the same place.
    void cleanUpAfterReboot_data()
    {
        QTest::addColumn<bool>("runKept");
        QTest::newRow("run emptied") << false;
        QTest::newRow("run kept") << true;
    }

    void cleanUpAfterReboot()
    {
        QFETCH(bool, runKept);
        // Where the run logged, as the client keeps it for the clean-up.
        QVERIFY(SavedCleanUpChoices::write(LogHandlerOption::stdErr(), QString()));
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        const QByteArray resolvConf = fileContent("/etc/resolv.conf");
        const QString before = EngineLab::snapshot();
        QByteArray output;
        QVERIFY2(connectAndKill(&output), output.constData());
        QVERIFY(fileContent("/etc/resolv.conf") != resolvConf);
        const QString hostRoute = QString::fromUtf8(
            RootStateDirectory::read(RootStateDirectory::Kind::Boot, "host-routes")
                .value_or(QByteArray()))
                                      .section('\n', 0, 0)
                                      .section(' ', 0, 0);
        QVERIFY(!hostRoute.isEmpty());
        QProcess standIn;
        standIn.start("/bin/sleep", { "600" });
        QVERIFY(standIn.waitForStarted(kelvoran::test::scaled(30000)));
        const auto endProgram = qScopeGuard([&] {
            standIn.kill();
            standIn.waitForFinished(kelvoran::test::scaled(30000));
        });
        QVERIFY(RootStateDirectory::write(RootStateDirectory::Kind::Boot, "tunnel-programs",
            QByteArray::number(standIn.processId()) + ' ' + startTime(standIn.processId())
                + " 0\n"));

        const QDir run(RootStateDirectory::path(RootStateDirectory::Kind::Boot));
        if (!runKept) {
            for (const QString &name : run.entryList(QDir::Files | QDir::Hidden))
                QVERIFY(QFile::remove(run.filePath(name)));
        }
        const auto newBoot = SystemFileOverride::replace(
            "/proc/sys/kernel/random/boot_id", "4f0c1a52-9d7e-4c1b-8a35-2b6e0d9c7f10\n", 0444);
        QVERIFY(newBoot->isActive());

        int exitCode = -1;
        const QByteArray errors = cleanUp(&exitCode);
        QVERIFY2(exitCode == 0, errors.right(4000).constData());

        QCOMPARE(fileContent("/etc/resolv.conf"), resolvConf);
        // Given the time a signal would take to end it.
        QVERIFY(!standIn.waitForFinished(kelvoran::test::scaled(1000)));
        QString route;
        NamespaceSandbox::run("ip", { "-4", "route", "show", hostRoute }, &route);
        QVERIFY2(!route.isEmpty(), errors.right(4000).constData());
        for (const char *record : { "host-routes", "tunnel-programs" })
            QVERIFY(!run.exists(record));
        QCOMPARE(errors.contains("is of an earlier boot; it is removed unread"), runKept);

        QCOMPARE(NamespaceSandbox::run("ip", { "route", "del", hostRoute }), 0);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
        QDir().rmdir(QStringLiteral("/tmp/Kelvoran-%1").arg(TestUser::uid()));
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
};

KELVORAN_ROOT_TEST_MAIN(TestCleanUpAfterKill)
#include "tst_cleanupafterkill.moc"
