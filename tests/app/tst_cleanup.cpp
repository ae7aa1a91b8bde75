#include "LocalWireGuardLink.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/HostSnapshot.h"
#include "lab/SystemFileOverride.h"

#include "logging/FileMessageHandler.h"
#include "os/linux/RootStateDirectory.h"
#include "os/linux/SavedTunnelPrograms.h"
#include "privileges/PrivateRuntimeDirectory.h"
#include "privileges/takeMachineLock.h"
#include "protection/DnsStack.h"
#include "protection/SavedDnsLayers.h"
#include "protection/SavedWireGuardLink.h"
#include "protection/createOsAbstraction.h"
#include "settings/BackendSettings.h"
#include "singleinstance/SingleInstanceServerName.h"
#include "utilityrunmodes/CleanUpRunnable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::HostSnapshot;
using kelvoran::test::LocalWireGuardLink;
using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::SystemFileOverride;
using kelvoran::test::TestUser;

namespace {

const char resolvConfPath[] = "/etc/resolv.conf";
// The user's own file: two name servers, reached through the default route.
const QByteArray userResolvConf
    = "# the user's own\nnameserver 192.0.2.53\nnameserver 192.0.2.54\n";
const QString server = QStringLiteral("203.0.113.5");

int ip(const QStringList &arguments, QString *output = nullptr)
{
    return NamespaceSandbox::run("ip", arguments, output);
}

QString routesOf(const QString &family)
{
    QString output;
    ip({ family, "route", "show" }, &output);
    return output;
}

// The chains a crashed kill switch (LAN) or outside-DNS guard leaves: each
// with a rule and hooked into its built-in chain as the guard hooks it (the
// DNS guard for port 53 only), for IPv4 and IPv6.
void leaveChains(const QString &kind)
{
    QList<QStringList> matches { {} };
    if (kind == "DNSBLOCKER")
        matches = { { "-p", "tcp", "--dport", "53" }, { "-p", "udp", "--dport", "53" } };
    for (const QString hook : { "OUTPUT", "FORWARD" }) {
        const QString chain = "KELVORAN_" + kind + "_" + hook;
        for (const QString program : { "iptables", "ip6tables" }) {
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-N", chain }), 0);
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-A", chain, "-j", "REJECT" }), 0);
            for (const QStringList &match : matches)
                QCOMPARE(
                    NamespaceSandbox::run(program,
                        QStringList { "-w", "-I", hook } + match + QStringList { "-j", chain }),
                    0);
        }
    }
}

// What a client killed while its WebSocket server listened leaves: the
// chain that keeps other users off the port, with its rule and its jump.
void leaveWebSocketGuardChain()
{
    const QString chain = QStringLiteral("KELVORAN_WEBSOCKET_OUTPUT");
    for (const QStringList &command : { QStringList { "-N", chain },
             QStringList { "-A", chain, "-o", "lo", "-d", "127.0.0.1", "-p", "tcp", "--dport",
                 "47201", "--syn", "-m", "owner", "!", "--uid-owner",
                 QString::number(TestUser::uid()), "-j", "DROP" },
             QStringList { "-I", "OUTPUT", "-j", chain } })
        QCOMPARE(NamespaceSandbox::run("iptables", QStringList { "-w", "-t", "raw" } + command), 0);
}

void leaveBlackHoleRoutes()
{
    for (const QString half : { "0.0.0.0/1", "128.0.0.0/1" })
        QCOMPARE(ip({ "route", "add", "blackhole", half }), 0);
    for (const QString half : { "::/1", "8000::/1" })
        QCOMPARE(ip({ "-6", "route", "add", "unreachable", half }), 0);
}

// What a run killed with the tunnel up leaves of the real code's work: the
// saved DNS layers and a changed resolv.conf, or host routes to the name
// servers and to a server (with their record).
void leaveDnsState()
{
    ScopedUserIds user;
    const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
    DnsStack crashed(os.get());
    crashed.pushStart({});
    crashed.pushBeforeConnect({ "198.51.100.53" });
}

void leaveHostRoutes()
{
    ScopedUserIds user;
    const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
    os->protectRoutesToDns();
    QVERIFY(os->protectRouteToHost(QHostAddress(server)));
}

QVariant storedValue(const QString &key)
{
    ScopedUserIds user;
    return QSettings(BackendSettings().fileName(), QSettings::IniFormat).value(key);
}

void store(const QString &key, const QVariant &value)
{
    ScopedUserIds user;
    QSettings settings(BackendSettings().fileName(), QSettings::IniFormat);
    settings.setValue(key, value);
}

// A second user of the machine, beside the test user.
const char otherUserName[] = "kelvoran-other";

const passwd *otherUser()
{
    if (!getpwnam(otherUserName))
        NamespaceSandbox::run("useradd",
            { "--no-create-home", "--home-dir", "/nonexistent", "--user-group", "--shell",
                "/usr/sbin/nologin", otherUserName });
    return getpwnam(otherUserName);
}

QStringList recordedHostRoutes()
{
    return QString::fromUtf8(RootStateDirectory::read(RootStateDirectory::Kind::Boot, "host-routes")
                                 .value_or(QByteArray()))
        .split('\n', Qt::SkipEmptyParts);
}

// The kernel's start time of the process, from /proc/<pid>/stat.
QByteArray startTime(const QByteArray &pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
}

using Leftover = std::function<void(PeerNamespace &)>;

} // namespace

Q_DECLARE_METATYPE(Leftover)

// The clean-up run mode against what crashed runs leave, in the test's own
// namespaces: each leftover alone is taken away and the machine is as it was.
class TestCleanUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // The settings file is the user's: the program writes it with the user's ids.
        QVERIFY(TestUser::ownTree(qEnvironmentVariable("HOME")));
        QVERIFY(m_roots.isValid());
        QVERIFY(TestUser::own(m_roots.path()));
        PrivateRuntimeDirectory::setRoots(m_roots.path() + "/run-user", m_roots.path());
        // Loaded once here, so that the first chain does not show in a snapshot.
        for (const QString program : { "iptables", "ip6tables" }) {
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
            QCOMPARE(
                NamespaceSandbox::run(program, { "-w", "-t", "raw", "-P", "OUTPUT", "ACCEPT" }), 0);
        }
    }

    void init()
    {
        m_wired.reset(new PeerNamespace("cuwired", "198.51.100.1/24", "198.51.100.2/24"));
        QVERIFY(m_wired->isUp());
        QCOMPARE(ip({ "route", "add", "default", "via", "198.51.100.2" }), 0);
        QFile file(resolvConfPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(userResolvConf);
        file.close();
        // Root's records of an earlier case are no leftover of this one.
        for (const auto kind :
            { RootStateDirectory::Kind::Boot, RootStateDirectory::Kind::Persistent }) {
            const QDir directory(RootStateDirectory::path(kind));
            for (const QString &record :
                directory.entryList(QDir::Files | QDir::Hidden | QDir::System))
                QVERIFY(QFile::remove(directory.filePath(record)));
        }
        ScopedUserIds user;
        QSettings(BackendSettings().fileName(), QSettings::IniFormat).clear();
    }

    void cleanup()
    {
        m_wired.reset();
        ip({ "route", "flush", "table", "main" });
        ip({ "-6", "route", "flush", "table", "main" });
        ip({ "link", "del", "kvtun0" });
        ip({ "link", "del", "kelvoran-wg" });
    }

    void eachLeftoverIsRemoved_data()
    {
        QTest::addColumn<Leftover>("leave");
        QTest::newRow("outside-DNS blocker chains")
            << Leftover([](PeerNamespace &) { leaveChains("DNSBLOCKER"); });
        // The kill switch's chains would keep the machine offline.
        QTest::newRow("LAN blocker chains")
            << Leftover([](PeerNamespace &) { leaveChains("LANBLOCKER"); });
        // It would keep other users off a port no server listens on.
        QTest::newRow("WebSocket guard chain")
            << Leftover([](PeerNamespace &) { leaveWebSocketGuardChain(); });
        QTest::newRow("blackhole and unreachable routes")
            << Leftover([](PeerNamespace &) { leaveBlackHoleRoutes(); });
        QTest::newRow("host routes to the name servers and a server")
            << Leftover([](PeerNamespace &) { leaveHostRoutes(); });
        QTest::newRow("saved DNS layers with a changed resolv.conf")
            << Leftover([](PeerNamespace &) { leaveDnsState(); });
        QTest::newRow("everything at once") << Leftover([](PeerNamespace &) {
            leaveChains("DNSBLOCKER");
            leaveChains("LANBLOCKER");
            leaveWebSocketGuardChain();
            leaveBlackHoleRoutes();
            leaveHostRoutes();
            leaveDnsState();
        });
    }

    void eachLeftoverIsRemoved()
    {
        QFETCH(Leftover, leave);
        const QString before = HostSnapshot::take();
        leave(*m_wired);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(HostSnapshot::take() != before);

        QCOMPARE(cleanUp(), CleanUpRunnable::cleanedUpExitCode);
        const QString after = HostSnapshot::take();
        QVERIFY2(after == before, qPrintable(HostSnapshot::diff(before, after)));
        QCOMPARE(recordedHostRoutes(), QStringList());
        QCOMPARE(SavedDnsLayers::read(), QStringList());
        // Nothing of it ever went to the user's file.
        QCOMPARE(storedValue("host-routes"), QVariant());
        QCOMPARE(storedValue("dns/current-dns-stack"), QVariant());
        QCOMPARE(storedValue("saved-resolv-conf/start/is-symlink"), QVariant());
    }

    // Jumps to the chains of other forms than the guards' own (hand edits, an
    // older version's) would keep the chains busy: every one goes, wherever
    // it sits. A rule that names a chain only in its comment is the user's.
    void jumpsOfEveryFormAreRemoved()
    {
        const QStringList usersRule { "INPUT", "-m", "comment", "--comment",
            "not -j KELVORAN_LANBLOCKER_OUTPUT", "-j", "ACCEPT" };
        QCOMPARE(NamespaceSandbox::run("iptables", QStringList { "-w", "-A" } + usersRule), 0);
        const QString before = HostSnapshot::take();
        leaveChains("LANBLOCKER");
        leaveChains("DNSBLOCKER");
        QVERIFY(!QTest::currentTestFailed());
        const QList<QStringList> handEdits {
            { "iptables", "-I", "OUTPUT", "-o", "lo", "-p", "tcp", "-j",
                "KELVORAN_LANBLOCKER_OUTPUT" },
            { "iptables", "-A", "OUTPUT", "-d", "192.0.2.0/24", "-g",
                "KELVORAN_LANBLOCKER_OUTPUT" },
            { "iptables", "-A", "INPUT", "-p", "udp", "--dport", "53", "-j",
                "KELVORAN_DNSBLOCKER_OUTPUT" },
            { "ip6tables", "-I", "FORWARD", "2", "-d", "2001:db8::/32", "-j",
                "KELVORAN_LANBLOCKER_FORWARD" },
            { "ip6tables", "-A", "OUTPUT", "-p", "udp", "--dport", "53", "-m", "comment",
                "--comment", "an \"older\" form", "-j", "KELVORAN_DNSBLOCKER_OUTPUT" },
            { "iptables", "-A", "KELVORAN_DNSBLOCKER_FORWARD", "-j",
                "KELVORAN_LANBLOCKER_FORWARD" },
        };
        for (const QStringList &edit : handEdits)
            QCOMPARE(NamespaceSandbox::run(edit.first(), QStringList { "-w" } + edit.mid(1)), 0);

        QCOMPARE(cleanUp(), CleanUpRunnable::cleanedUpExitCode);
        const QString after = HostSnapshot::take();
        QVERIFY2(after == before, qPrintable(HostSnapshot::diff(before, after)));
        QCOMPARE(NamespaceSandbox::run("iptables", QStringList { "-w", "-D" } + usersRule), 0);
    }

    // A userspace link: deleting it ends wireguard-go too.
    void wireGuardGoLinkIsRemoved()
    {
        const QString before = HostSnapshot::take();
        LocalWireGuardLink link("kelvoran-wg");
        QTRY_VERIFY(link.exists());
        SavedWireGuardLink::write("kelvoran-wg");

        QCOMPARE(cleanUp(), CleanUpRunnable::cleanedUpExitCode);
        QVERIFY(!link.exists());
        QTRY_VERIFY(!link.isRunning());
        QCOMPARE(HostSnapshot::take(), before);
        QCOMPARE(SavedWireGuardLink::read(), QString());
    }

    // The tunnel programs a client killed outright left end, as root or as
    // the user they ran; what an attacker or a crash left in their record
    // never gets a signal: another user's process, a reused process id,
    // damaged lines, the clean-up's own process.
    void onlyRecordedTunnelProgramsEnd_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("ends");
        QTest::newRow("a root daemon the client started") << "root"
                                                          << "started" << true;
        QTest::newRow("a wrapper the client started as the user") << "user"
                                                                  << "started" << true;
        // Killed once the grace time is over.
        QTest::newRow("a root daemon that ignores SIGTERM") << "deaf root"
                                                            << "started" << true;
        QTest::newRow("another user's process with its true start time") << "other"
                                                                         << "planted" << false;
        QTest::newRow("a root process with a reused id") << "root"
                                                         << "reused" << false;
        QTest::newRow("damaged lines naming a root process") << "root"
                                                             << "damaged" << false;
    }

    void onlyRecordedTunnelProgramsEnd()
    {
        QFETCH(QString, owner);
        QFETCH(QString, record);
        QFETCH(bool, ends);
        const passwd *other = otherUser();
        QVERIFY(other);
        QStringList command { "sleep", "600" };
        if (owner == "deaf root") {
            command = QStringList { "python3", "-c",
                "import signal, time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                "print('deaf', flush=True)\ntime.sleep(600)" };
        } else if (owner != "root") {
            const uid_t uid = owner == "user" ? TestUser::uid() : other->pw_uid;
            const gid_t gid = owner == "user" ? TestUser::gid() : other->pw_gid;
            command = QStringList { "setpriv", "--reuid=" + QString::number(uid),
                "--regid=" + QString::number(gid), "--clear-groups", "--" }
                + command;
        }
        QProcess program;
        program.start(command.first(), command.mid(1));
        QVERIFY(program.waitForStarted(kelvoran::test::scaled(10000)));
        const QByteArray pid = QByteArray::number(program.processId());
        // Recorded once it ignores SIGTERM, or once setpriv has become the
        // program with the owner's ids.
        if (owner == "deaf root")
            QVERIFY(program.waitForReadyRead(kelvoran::test::scaled(10000)));
        else if (owner != "root")
            QTRY_VERIFY(QFile("/proc/" + pid + "/exe").symLinkTarget().endsWith("/sleep"));
        const QByteArray start = startTime(pid);
        QVERIFY(!start.isEmpty());
        const QByteArray user = QByteArray::number(TestUser::uid());
        if (record == "started") {
            ScopedUserIds client;
            QString problem;
            QVERIFY2(SavedTunnelPrograms::add(program.processId(), &problem), qPrintable(problem));
        } else if (record == "planted") {
            QVERIFY(RootStateDirectory::write(
                RootStateDirectory::Kind::Boot, "tunnel-programs", pid + ' ' + start + ' ' + user));
        } else if (record == "reused") {
            const QByteArray earlier = QByteArray::number(start.toULongLong() - 1);
            QVERIFY(RootStateDirectory::write(
                RootStateDirectory::Kind::Boot, "tunnel-programs", pid + ' ' + earlier + " 0\n"));
        } else {
            const QByteArray self = QByteArray::number(getpid());
            QVERIFY(RootStateDirectory::write(RootStateDirectory::Kind::Boot, "tunnel-programs",
                pid + ' ' + start + '\n' + pid + ' ' + start + " 0 0\n" + pid + "x " + start
                    + " 0\n" + pid + ' ' + start + " -0\n-1 " + start + " 0\n0 " + start + " 0\n"
                    + self + ' ' + startTime(self) + " 0\n\x01\xff garbage"));
        }

        QCOMPARE(cleanUp(), CleanUpRunnable::cleanedUpExitCode);
        QCOMPARE(program.waitForFinished(ends ? kelvoran::test::scaled(10000) : 0), ends);
        QCOMPARE(program.exitStatus() == QProcess::CrashExit, ends);
        QCOMPARE(RootStateDirectory::read(RootStateDirectory::Kind::Boot, "tunnel-programs"),
            std::nullopt);
        if (!ends) {
            program.kill();
            QVERIFY(program.waitForFinished(kelvoran::test::scaled(10000)));
        }
    }

    // A link named in the user's settings (where earlier versions kept the
    // name) is not looked at, an administrator's WireGuard link included; a
    // link in root's own record goes only when it is a WireGuard link.
    void onlyRootsOwnWireGuardLinkGoes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inRootRecord");
        QTest::newRow("administrator's WireGuard link in the settings") << "wireguard" << false;
        QTest::newRow("the outer veth in the settings") << "veth" << false;
        QTest::newRow("a plain tun link in root's record") << "tun" << true;
        QTest::newRow("the outer veth in root's record") << "veth" << true;
    }

    void onlyRootsOwnWireGuardLinkGoes()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inRootRecord);
        QString name = m_wired->localInterface();
        std::unique_ptr<LocalWireGuardLink> administrators;
        if (kind == "tun") {
            name = "kvtun0";
            QCOMPARE(ip({ "tuntap", "add", "dev", name, "mode", "tun" }), 0);
        } else if (kind == "wireguard") {
            name = "wg0";
            administrators = std::make_unique<LocalWireGuardLink>(name);
            QTRY_VERIFY(administrators->exists());
        }
        if (inRootRecord)
            SavedWireGuardLink::write(name);
        else
            store("preferences/wireGuardInterfaceName", name);
        const QString before = HostSnapshot::take();
        LogCapture log;
        QCOMPARE(cleanUp(), CleanUpRunnable::cleanedUpExitCode);
        QCOMPARE(HostSnapshot::take(), before);
        QCOMPARE(
            log.lines(QtWarningMsg).filter("WireGuard: not deleting").size(), inRootRecord ? 1 : 0);
        // The clean-up does not even look at what the user's file holds.
        QCOMPARE(log.lines(QtInfoMsg).filter("Ignoring the recovery records").size(), 0);
        if (administrators)
            QVERIFY(administrators->isRunning());
    }

    // Without the wg tool the link cannot be told apart, so it is skipped
    // with a warning; the name servers still come back. With nothing saved,
    // nothing is recovered. They come back through the manager that saved
    // them, as root's record names it, whatever the user's settings name by
    // then.
    void dnsRecoveryWithAndWithoutTheWireGuardTool_data()
    {
        QTest::addColumn<bool>("hideWg");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("usersManager");
        QTest::newRow("wg present, layers saved") << false << true << QString();
        QTest::newRow("wg hidden, layers saved") << true << true << QString();
        QTest::newRow("wg hidden, nothing saved") << true << false << QString();
        QTest::newRow("layers saved, the settings name systemd-resolved by then")
            << false << true << "linux_system_d";
    }

    void dnsRecoveryWithAndWithoutTheWireGuardTool()
    {
        QFETCH(bool, hideWg);
        QFETCH(bool, saved);
        QFETCH(QString, usersManager);
        QSharedPointer<SystemFileOverride> wg;
        if (hideWg) {
            wg = SystemFileOverride::hide("/usr/bin/wg");
            QVERIFY(wg->isActive());
        }
        if (saved)
            leaveDnsState();
        if (!usersManager.isEmpty())
            store("preferences/dns-manager-preference", usersManager);
        QCOMPARE(QFile::exists(resolvConfPath), true);

        LogCapture log;
        QCOMPARE(cleanUp(), CleanUpRunnable::cleanedUpExitCode);
        QCOMPARE(log.lines().contains("Recover DNS state."), saved);
        QCOMPARE(log.lines(QtWarningMsg)
                     .contains("WireGuard: wireguard command not found - nothing to cleanup"),
            hideWg);
        QFile file(resolvConfPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), userResolvConf);
    }

    // A step that fails is reported through the exit code and on standard
    // error, with the tool's message, and the steps after it still run: here
    // the saved layer has no saved file to go back to. The log is named only
    // when one is written.
    void failedStepGivesItsExitCodeAndTheRestRuns_data()
    {
        QTest::addColumn<bool>("logFile");
        QTest::newRow("no log") << false;
        QTest::newRow("a log file") << true;
    }

    void failedStepGivesItsExitCodeAndTheRestRuns()
    {
        QFETCH(bool, logFile);

        std::unique_ptr<FileMessageHandler> log;
        if (logFile) {
            ScopedUserIds user;
            log = std::make_unique<FileMessageHandler>();
            QVERIFY(!FileMessageHandler::currentFileName().isEmpty());
        }
        SavedDnsLayers::write({ "start" });
        const QString before = HostSnapshot::take();
        leaveBlackHoleRoutes();
        LogCapture capture;
        QByteArray standardError;
        QCOMPARE(cleanUp(&standardError), CleanUpRunnable::stepFailedExitCode);
        QVERIFY(capture.lines(QtWarningMsg).filter("Clean-up: Could not restore NameServers").size()
            == 1);
        QCOMPARE(HostSnapshot::take(), before);
        QCOMPARE(SavedDnsLayers::read(), QStringList());
        QVERIFY2(standardError.startsWith("kelvoran: clean-up: restoring the saved name servers "
                                          "failed: Could not restore NameServers: "),
            standardError.constData());
        QCOMPARE(standardError.count('\n'), logFile ? 2 : 1);
        QCOMPARE(standardError.contains("the log"), logFile);
        if (logFile)
            QVERIFY2(standardError.endsWith("kelvoran: clean-up: the log has the details: "
                         + FileMessageHandler::currentFileName().toUtf8() + '\n'),
                standardError.constData());
    }

    // A state directory another user could have written is no record of
    // root's: nothing is changed, and the refusal names the directory and
    // what is wrong with it.
    void untrustedStateDirectoryIsNamed()
    {
        leaveBlackHoleRoutes();
        const QString after = HostSnapshot::take();
        const QByteArray directory
            = QFile::encodeName(RootStateDirectory::path(RootStateDirectory::Kind::Boot));
        QCOMPARE(::chmod(directory.constData(), 0755), 0);
        // A process opens root's directory once; this one has, so the built
        // program meets it afresh, as under sudo.
        QProcess program;
        program.setProcessEnvironment(TestUser::sudoEnvironment());
        program.start(KELVORAN_BINARY, { "--cleanup" });
        const bool ended = program.waitForFinished(kelvoran::test::scaled(120000));
        QCOMPARE(::chmod(directory.constData(), 0700), 0);
        QVERIFY(ended);
        const QByteArray standardError = program.readAllStandardError();
        QCOMPARE(program.exitCode(), CleanUpRunnable::stepFailedExitCode);
        QCOMPARE(HostSnapshot::take(), after);
        QVERIFY2(standardError.count('\n') == 1, standardError.constData());
        QVERIFY2(
            standardError.contains("kelvoran: cannot tell whether another instance is running: "
                                   "Machine lock: /run/kelvoran is not root's alone: it has "
                                   "owner 0 and mode 0755, where owner 0 and mode 0700 are "
                                   "needed"),
            standardError.constData());
        QVERIFY2(!standardError.contains("the log"), standardError.constData());
    }

    // Root deletes only what its own record names, and of that only IPv4
    // /32 routes that still go through the recorded gateway and device. The
    // same entries in the user's settings delete nothing: an administrator's
    // /32 route stays.
    void onlyRootsOwnHostRoutesGo_data()
    {
        QTest::addColumn<bool>("inRootRecord");
        QTest::newRow("in root's record") << true;
        QTest::newRow("in the user's settings") << false;
    }

    void onlyRootsOwnHostRoutesGo()
    {
        QFETCH(bool, inRootRecord);
        const QString device = m_wired->localInterface();
        const QString via = " via 198.51.100.2 dev " + device;
        QCOMPARE(ip({ "route", "add", "192.0.2.0/28", "via", "198.51.100.2" }), 0);
        QCOMPARE(ip({ "route", "add", "192.0.2.53/32", "via", "198.51.100.2" }), 0);
        QCOMPARE(ip({ "route", "add", "192.0.2.60/32", "via", "198.51.100.3" }), 0);
        QCOMPARE(ip({ "route", "add", "192.0.2.61/32", "via", "198.51.100.2" }), 0);
        const QString administrators = routesOf("-4");
        QCOMPARE(ip({ "route", "add", "192.0.2.62/32", "via", "198.51.100.2" }), 0);
        const QStringList entries { "192.0.2.0/28" + via, "192.0.2.60/32" + via,
            "192.0.2.61/32 via 198.51.100.2 dev -x", "2001:db8::1/32" + via,
            "192.0.2.61/32  via 198.51.100.2 dev " + device, "192.0.2.62/32" + via,
            "192.0.2.63/32 via 198.51.100.2 dev kvgone0", "garbage" };
        if (inRootRecord)
            QVERIFY(RootStateDirectory::write(
                RootStateDirectory::Kind::Boot, "host-routes", entries.join('\n').toUtf8()));
        else
            store("host-routes", entries);
        const QString before = routesOf("-4");

        QCOMPARE(cleanUp(), CleanUpRunnable::cleanedUpExitCode);
        QCOMPARE(routesOf("-4"), inRootRecord ? administrators : before);
        QCOMPARE(recordedHostRoutes(), QStringList());
    }

    // Started by hand while the client runs, the clean-up would tear down
    // the live connection: it refuses and changes nothing. A socket that
    // nobody answers any more is a leftover like the others.
    void liveInstanceIsLeftAlone()
    {
        QProcess instance;
        instance.setProcessChannelMode(QProcess::MergedChannels);
        startInstance(instance, TestUser::uid(), TestUser::gid(), m_roots.path());
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (output += instance.readAll()).contains("GUI starts"), output.constData(), 15000);
        leaveBlackHoleRoutes();
        const QString before = HostSnapshot::take();
        // The instance's token, and a file of the user's that is no token.
        const QString directory = QFileInfo(serverPath()).path();
        const QString token = directory + "/websocket-47301.token";
        const QString other = directory + "/websocket-47301.txt";
        for (const QString &path : { token, other }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QByteArray standardError;
        QCOMPARE(cleanUp(&standardError), CleanUpRunnable::instanceRunningExitCode);
        QCOMPARE(standardError.count('\n'), 1);
        QVERIFY(standardError.startsWith("kelvoran: another instance is running"));
        QCOMPARE(HostSnapshot::take(), before);
        QCOMPARE(instance.state(), QProcess::Running);
        QVERIFY(QFile::exists(token));

        instance.kill();
        QVERIFY(instance.waitForFinished(kelvoran::test::scaled(30000)));
        const QString socket = serverPath();
        QVERIFY(QFile::exists(socket));
        QCOMPARE(cleanUp(), CleanUpRunnable::cleanedUpExitCode);
        QVERIFY(!QFile::exists(socket));
        // Left by a run that ended on a signal, it would go to whoever takes the port.
        QVERIFY(!QFile::exists(token));
        QVERIFY(QFile::exists(other));
        QVERIFY(!routesOf("-4").contains("blackhole"));
    }

    // Root state is the machine's: while one user's client runs, another
    // user's start says so and changes nothing, and a clean-up exits 2
    // whoever asks. Once the client is gone its leftovers are anyone's.
    void anotherUsersClientIsLeftAlone()
    {
        const passwd *other = otherUser();
        QVERIFY(other);
        const uid_t otherUid = other->pw_uid;
        const gid_t otherGid = other->pw_gid;
        QProcess first;
        first.setProcessChannelMode(QProcess::MergedChannels);
        startInstance(first, TestUser::uid(), TestUser::gid(), m_roots.path());
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (output += first.readAll()).contains("GUI starts"), output.constData(), 15000);
        // What the first user's connection laid.
        leaveChains("LANBLOCKER");
        leaveBlackHoleRoutes();
        leaveDnsState();
        const QString before = HostSnapshot::take();

        QTemporaryDir otherRoots;
        QCOMPARE(chown(QFile::encodeName(otherRoots.path()).constData(), otherUid, otherGid), 0);
        QProcess second;
        startInstance(second, otherUid, otherGid, otherRoots.path());
        QVERIFY(second.waitForFinished(kelvoran::test::scaled(30000)));
        QCOMPARE(second.exitCode(), anotherUsersClientExitCode);
        // Its log lines share standard error with what it says.
        const QStringList said = QString::fromUtf8(second.readAllStandardError())
                                     .split('\n')
                                     .filter(QRegularExpression("^kelvoran: "));
        QCOMPARE(said,
            QStringList("kelvoran: Another user's client is running on this machine; nothing was "
                        "changed"));
        QVERIFY(!second.readAllStandardOutput().contains("GUI starts"));

        const QList<QPair<uid_t, gid_t>> askers { { TestUser::uid(), TestUser::gid() },
            { otherUid, otherGid }, { 0, 0 } };
        for (const auto &asker : askers) {
            QByteArray standardError;
            QCOMPARE(cleanUp(&standardError, asker.first, asker.second),
                CleanUpRunnable::instanceRunningExitCode);
            QVERIFY(standardError.startsWith("kelvoran: another instance is running"));
        }
        QVERIFY2(HostSnapshot::take() == before,
            qPrintable(HostSnapshot::diff(before, HostSnapshot::take())));
        QCOMPARE(SavedDnsLayers::read(), QStringList({ "start", "beforeConnect" }));
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        QVERIFY(first.waitForFinished(kelvoran::test::scaled(30000)));
        QCOMPARE(cleanUp(nullptr, otherUid, otherGid), CleanUpRunnable::cleanedUpExitCode);
        QVERIFY(!routesOf("-4").contains("blackhole"));
        QCOMPARE(SavedDnsLayers::read(), QStringList());
        QFile file(resolvConfPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), userResolvConf);
    }

private:
    // The single-instance check of a start of the default run mode by that
    // user as under sudo, its socket directory under roots, taking the
    // machine lock.
    // Another user than the test user keeps its settings under the roots.
    static void startInstance(QProcess &process, uid_t uid, gid_t gid, const QString &roots)
    {
        QProcessEnvironment environment = TestUser::sudoEnvironment(uid, gid);
        if (uid != TestUser::uid())
            environment.insert("XDG_CONFIG_HOME", roots + "/config");
        process.setProcessEnvironment(environment);
        process.start(INSTANCE_CHECK,
            { "--roots", roots + "/run-user:" + roots, "--machine-lock", "--drop" });
    }

    // As the program runs it: the asker's ids (the test user's unless
    // given), root kept as saved id. What it writes to standard error goes
    // to standardError when given.
    static int cleanUp(QByteArray *standardError = nullptr, uid_t uid = TestUser::uid(),
        gid_t gid = TestUser::gid())
    {
        QTemporaryFile errors;
        const int savedError = ::dup(STDERR_FILENO);
        if (standardError && errors.open())
            ::dup2(errors.handle(), STDERR_FILENO);
        int exitCode = -1;
        {
            ScopedUserIds user(uid, gid);
            exitCode = CleanUpRunnable().run();
        }
        std::fflush(stderr);
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
        if (standardError) {
            errors.seek(0);
            *standardError = errors.readAll();
        }
        return exitCode;
    }

    static QString serverPath()
    {
        ScopedUserIds user;
        return singleInstanceServerName();
    }

    QTemporaryDir m_roots;
    std::unique_ptr<PeerNamespace> m_wired;
};

KELVORAN_ROOT_TEST_MAIN(TestCleanUp)
#include "tst_cleanup.moc"
