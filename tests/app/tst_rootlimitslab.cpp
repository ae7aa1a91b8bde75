#include "NamespaceSandbox.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "XDriver.h"
#include "lab/DemoLab.h"
#include "lab/LabProcess.h"
#include "lab/TunnelKinds.h"
#include "mayRaiseHardLimits.h"

#include "model/ConnectionPreferences.h"
#include "model/TunnelType.h"
#include "settings/BackendSettings.h"
#include "settings/DnsPreferenceAction.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/resource.h>

using namespace kelvoran::test;

namespace {

const QByteArray raisedLine = "Resource limits raised to root's own (soft/hard):";
const QByteArray belowLine = "Resource limits below root's own that could not be raised";

// "soft hard" of each limit of a process, by its name in /proc/<pid>/limits
// ("Max file size"), whose columns have fixed widths.
QMap<QString, QString> limitsOf(qint64 pid)
{
    QMap<QString, QString> limits;
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/limits").arg(pid)).split('\n'))
        if (line.startsWith("Max "))
            limits.insert(QString::fromLatin1(line.left(26).trimmed()),
                QString::fromLatin1(line.mid(26, 21).trimmed() + ' ' + line.mid(47, 21).trimmed()));
    return limits;
}

QString hardLimit(int resource)
{
    rlimit value {};
    getrlimit(resource, &value);
    return value.rlim_max == RLIM_INFINITY ? QStringLiteral("unlimited")
                                           : QString::number(value.rlim_max);
}

// Root's own limit of processes: half the machine's thread limit.
QString rootsProcesses()
{
    return QString::number(readFile("/proc/sys/kernel/threads-max").trimmed().toULongLong() / 2);
}

// Whether the client has its termination handler in place: it lived
// through its start.
bool catchesSigterm(qint64 pid)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1));
    return false;
}

// The client's children that run as root, its root tools.
QList<qint64> rootChildrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (number && fields.value(1).toLongLong() == pid
            && QFileInfo(QStringLiteral("/proc/%1").arg(entry)).ownerId() == 0)
            children << child;
    }
    return children;
}

// A resolv.conf of the size that a machine with a few search domains and
// comments has, the lab's resolver first; its saved record is larger still.
QByteArray largeResolvConf()
{
    QByteArray content = "# The machine's own name servers.\nnameserver "
        + NetworkLab::ispResolver().toLatin1() + "\noptions edns0 trust-ad\n";
    for (int line = 0; content.size() < 4400; ++line)
        content += QStringLiteral("# Kept by the administrator of this machine, note %1: "
                                  "search domains and resolver options explained.\n")
                       .arg(line, 3, 10, QLatin1Char('0'))
                       .toLatin1();
    return content;
}

// Written anew for each start: a client that cannot raise a hard file-size
// limit may have failed to write them. In the window, with the kill switch on.
void writeSettings(bool autoConnect)
{
    Settings().setLogHandlerOption(LogHandlerOption::stdErr());
    BackendSettings backend;
    backend.setBlockInternetWhenNotConnected(true);
    backend.setDnsActionAfterConnect(DnsPreferenceAction::pushedDns());
    backend.setLoginCredentials(DemoLab::user(), DemoLab::password());
    backend.setAutoLoginOnConnect(true);
    backend.setAutoConnectOnStartup(autoConnect);
    GuiSettings gui;
    gui.setShowTheme(2);
    gui.setTrayIconEnabled(false);
    gui.setStartMinimized(false);
}

} // namespace

// The real program in the demo lab, started as a user starts it through sudo
// or pkexec, which hand it the user's resource limits: it gives root's work
// root's own limits before it writes anything or makes a thread (a file-size
// limit of a few hundred bytes must not end it before its handlers are in
// place, a limit of one process must not stall it), logs once what it
// raised, and puts the machine back byte for byte after a connection under
// the limits that made the saved resolv.conf record fail to be written.
// Limits set as hard limits too can be raised only by a root that holds
// CAP_SYS_RESOURCE; where root here lacks it those rows show that the
// client names what it could not raise, and that a record the limit stops
// refuses the connection with the reason, the machine as before.
class TestRootLimitsLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_home = std::make_unique<TemporaryHome>();
        QVERIFY(TestUser::own(m_home->path()));
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        m_lab = std::make_unique<DemoLab>(TestUser::uid(), TestUser::gid());
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        QVERIFY(m_lab->install(KELVORAN_BINARY));
        m_resolvConf = largeResolvConf();
        writeFile("/etc/resolv.conf", m_resolvConf);
        QCOMPARE(readFile("/etc/resolv.conf"), m_resolvConf);
        m_before = NetworkLab::snapshot();
    }

    void cleanupTestCase()
    {
        m_lab.reset();
        m_home.reset();
    }

    void limitsOfTheClient_data()
    {
        QTest::addColumn<QStringList>("usersLimits");
        QTest::addColumn<bool>("needsHardLimitsRaised");
        // "soft hard" by the name /proc/<pid>/limits gives them.
        QTest::addColumn<QVariantMap>("limits");
        // What the log names as raised, and as left below root's own.
        QTest::addColumn<QStringList>("raised");
        QTest::addColumn<QString>("below");

        const QString processes = rootsProcesses();
        const QString processesHard = hardLimit(RLIMIT_NPROC);
        const QString openFilesHard = hardLimit(RLIMIT_NOFILE);
        QTest::newRow("soft limits")
            << QStringList { "--fsize=5000:", "--nofile=64:", "--nproc=1:" } << false
            << QVariantMap { { "Max file size", "unlimited unlimited" },
                   { "Max open files", "1024 " + openFilesHard },
                   { "Max processes", processes + ' ' + processesHard } }
            << QStringList { "file size 5000/unlimited -> unlimited/unlimited",
                   "processes 1/" + processesHard + " -> " + processes + '/' + processesHard,
                   "open files 64/" + openFilesHard + " -> 1024/" + openFilesHard }
            << QString();
        QTest::newRow("file size of 200 bytes")
            << QStringList { "--fsize=200:" } << false
            << QVariantMap { { "Max file size", "unlimited unlimited" } }
            << QStringList { "file size 200/unlimited -> unlimited/unlimited" } << QString();
        if (mayRaiseHardLimits()) {
            QTest::newRow("hard file-size limit of 200 bytes")
                << QStringList { "--fsize=200" } << false
                << QVariantMap { { "Max file size", "unlimited unlimited" } }
                << QStringList { "file size 200/200 -> unlimited/unlimited" } << QString();
            QTest::newRow("hard file-size limit")
                << QStringList { "--fsize=5000" } << false
                << QVariantMap { { "Max file size", "unlimited unlimited" } }
                << QStringList { "file size 5000/5000 -> unlimited/unlimited" } << QString();
        } else {
            // Writes past it fail; none ends the client.
            QTest::newRow("hard file-size limit of 200 bytes, root without CAP_SYS_RESOURCE")
                << QStringList { "--fsize=200" } << false
                << QVariantMap { { "Max file size", "200 200" } } << QStringList()
                << "file size 200/200 (root's own unlimited/unlimited)";
            QTest::newRow("hard file-size limit, root without CAP_SYS_RESOURCE")
                << QStringList { "--fsize=5000" } << false
                << QVariantMap { { "Max file size", "5000 5000" } } << QStringList()
                << "file size 5000/5000 (root's own unlimited/unlimited)";
        }
        QTest::newRow("hard limits")
            << QStringList { "--fsize=5000", "--nofile=64", "--nproc=1" } << true
            << QVariantMap { { "Max file size", "unlimited unlimited" },
                   { "Max open files", "1024 4096" },
                   { "Max processes", processes + ' ' + processes } }
            << QStringList { "file size 5000/5000 -> unlimited/unlimited",
                   "processes 1/1 -> " + processes + '/' + processes,
                   "open files 64/64 -> 1024/4096" }
            << QString();
    }

    // Started with the user's limits, idle: its limits are root's own once
    // its handlers are in place, the log names what was raised once (the
    // clean-up it restarts into finds nothing more to raise), and a
    // termination signal still ends it through the clean-up.
    void limitsOfTheClient()
    {
        QFETCH(QStringList, usersLimits);
        QFETCH(bool, needsHardLimitsRaised);
        QFETCH(QVariantMap, limits);
        QFETCH(QStringList, raised);
        QFETCH(QString, below);
        if (needsHardLimitsRaised && !mayRaiseHardLimits())
            QSKIP("root here lacks CAP_SYS_RESOURCE: no program can raise a hard limit");

        writeSettings(false);
        const QSharedPointer<QProcess> process = startUnder(usersLimits);
        QVERIFY(process);
        LabProcess client(process);
        const qint64 pid = client.processId();
        QVERIFY2(QTest::qWaitFor([pid] { return catchesSigterm(pid); }, scaled(60000)),
            qPrintable(client.whyNotReady()));
        const QMap<QString, QString> seen = limitsOf(pid);
        for (auto limit = limits.cbegin(); limit != limits.cend(); ++limit)
            QCOMPARE(seen.value(limit.key()), limit.value().toString());

        ::kill(pid_t(pid), SIGTERM);
        QVERIFY2(process->waitForFinished(scaled(60000)), qPrintable(client.whyNotReady()));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        const QByteArray output = client.output();
        QVERIFY(output.contains("VpnBackend Command Line: execute option --cleanup"));
        QCOMPARE(output.count(raisedLine), raised.isEmpty() ? 0 : 1);
        for (const QString &change : raised)
            QVERIFY2(output.contains(raisedLine + ' ' + change.toLatin1())
                    || output.contains(", " + change.toLatin1()),
                qPrintable(change));
        // Named by the client, and again by the clean-up it restarts into.
        QCOMPARE(output.count(belowLine) > 0, !below.isEmpty());
        if (!below.isEmpty())
            QVERIFY2(output.contains(below.toLatin1()), output.right(3000).constData());
        QCOMPARE(NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()), QString());
    }

    void wireGuardUnderUsersLimits_data()
    {
        QTest::addColumn<QStringList>("usersLimits");
        QTest::addColumn<bool>("needsHardLimitsRaised");
        QTest::addColumn<bool>("connects");
        // Under it alone the client connects, and without root's own limit
        // the saved record of the original could not be written.
        QTest::newRow("soft file-size limit") << QStringList { "--fsize=5000:" } << false << true;
        QTest::newRow("soft limits")
            << QStringList { "--fsize=5000:", "--nofile=64:", "--nproc=1:" } << false << true;
        QTest::newRow("hard limits")
            << QStringList { "--fsize=5000", "--nofile=64", "--nproc=1" } << true << true;
        // Where the limit stays, the record of the original cannot be
        // written, and so nothing is changed: the connection is refused with
        // the reason.
        if (!mayRaiseHardLimits())
            QTest::newRow("hard file-size limit, root without CAP_SYS_RESOURCE")
                << QStringList { "--fsize=5000" } << false << false;
    }

    // Under the limits of a user who let no file grow past 5000 bytes, with a
    // resolv.conf of 4.4 kB: the client connects (its root tool runs under
    // root's own limits too), and Disconnect in the window puts resolv.conf
    // back byte for byte, and everything else with it; or, where the limit
    // could not be raised, it refuses the connection with the reason and
    // changes nothing.
    void wireGuardUnderUsersLimits()
    {
        QFETCH(QStringList, usersLimits);
        QFETCH(bool, needsHardLimitsRaised);
        QFETCH(bool, connects);
        if (needsHardLimitsRaised && !mayRaiseHardLimits())
            QSKIP("root here lacks CAP_SYS_RESOURCE: no program can raise a hard limit");

        writeSettings(true);
        // Disconnected, the machine is as before the start again.
        BackendSettings().setBlockInternetWhenNotConnected(false);
        const QSharedPointer<ConnectionPreferences> preferences
            = TunnelKinds::preferences("wireguard");
        QVERIFY(preferences);
        {
            // On disk before the client starts, and so given to the user.
            Settings settings;
            settings.setTunnelType(TunnelType::wireGuard());
            settings.saveConnectionPreferences(*preferences);
        }

        const QSharedPointer<QProcess> process = startUnder(usersLimits);
        QVERIFY(process);
        LabProcess client(process);
        const auto log = [&client] { return client.whyNotReady(); };
        if (!connects) {
            QVERIFY2(client.waitFor("MainWindow::vpnTerminated", 240000), qPrintable(log()));
            const QByteArray told = "MainWindow::error -  \"Could not set NameServers\"  ,  "
                                    "\"could not keep a copy of the system's name-server "
                                    "settings: cannot write /var/lib/kelvoran/";
            QVERIFY2(client.output().contains(told), qPrintable(log()));
            QVERIFY2(client.output().contains(std::strerror(EFBIG)), qPrintable(log()));
            QVERIFY(!client.output().contains("State updated: -  \"CONNECTED\""));
            QCOMPARE(readFile("/etc/resolv.conf"), m_resolvConf);
            m_lab->stopClient();
            QCOMPARE(readFile("/etc/resolv.conf"), m_resolvConf);
            QTRY_COMPARE_WITH_TIMEOUT(
                NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()), QString(), 30000);
            return;
        }
        const QByteArray vpnResolver = "nameserver " + NetworkLab::wireGuardGateway().toLatin1();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !client.isRunning()
                             || readFile("/etc/resolv.conf").contains(vpnResolver);
                     },
                     scaled(120000)),
            qPrintable(log()));
        QVERIFY2(client.isRunning(), qPrintable(log()));
        // The userspace WireGuard daemon, where the kernel has no WireGuard.
        const QList<qint64> tools = rootChildrenOf(client.processId());
        QVERIFY2(!tools.isEmpty() || QFile::exists("/sys/module/wireguard"), "no root tool runs");
        for (const qint64 tool : tools)
            QCOMPARE(limitsOf(tool).value("Max file size"), QStringLiteral("unlimited unlimited"));

        QList<WId> windows;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(windows = XDriver::windowsOfProcess(client.processId())).isEmpty(), 60000);
        QVERIFY(client.waitFor("State updated: -  \"CONNECTED\"", 60000));
        // The round button in the middle of the window disconnects.
        QVERIFY(XDriver::clickAt(XDriver::geometry(windows.first()).center()));
        QTRY_COMPARE_WITH_TIMEOUT(readFile("/etc/resolv.conf"), m_resolvConf, 60000);
        QString diff;
        (void)QTest::qWaitFor(
            [&] {
                return (diff = NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()))
                    .isEmpty();
            },
            scaled(30000));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        // Without the tray icon, closing the window quits.
        QVERIFY(XDriver::closeFromFrame(windows.first()));
        QVERIFY2(process->waitForFinished(scaled(30000)), qPrintable(log()));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, qPrintable(log()));
        QCOMPARE(readFile("/etc/resolv.conf"), m_resolvConf);
        QCOMPARE(NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()), QString());
    }

    void aLimitTooLowToRunEndsTheStart_data()
    {
        QTest::addColumn<QStringList>("usersLimits");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // What standard error says: one line for each limit.
        QTest::addColumn<QStringList>("lines");

        const auto line = [](const char *limit, const char *value, const char *needed,
                              const char *option, const char *item, const char *unitKey) {
            return QString("Kelvoran: the limit of %1 is %2 and cannot be raised here, but the "
                           "client needs at least %3. Its hard limit (ulimit -H %4) is set by the "
                           "administrator, in /etc/security/limits.conf (%5), with systemd's %6= "
                           "or in the container's settings, and can only be raised there.")
                .arg(limit, value, needed, option, item, unitKey);
        };
        const QString processes = line("processes", "1", "64", "-u", "nproc", "LimitNPROC");
        const QString openFiles = line("open files", "16", "256", "-n", "nofile", "LimitNOFILE");
        QTest::newRow("hard --nproc=1")
            << QStringList { "--nproc=1" } << QStringList() << 1 << QStringList { processes };
        QTest::newRow("hard --nofile=16")
            << QStringList { "--nofile=16" } << QStringList() << 1 << QStringList { openFiles };
        QTest::newRow("both, the clean-up by hand")
            << QStringList { "--nproc=1", "--nofile=16" } << QStringList { "--cleanup" } << 1
            << QStringList { processes, openFiles };
        // What only prints still runs.
        QTest::newRow("hard --nproc=1, the version")
            << QStringList { "--nproc=1", "--nofile=16" } << QStringList { "--version" } << 0
            << QStringList();
    }

    // Where root cannot raise a hard limit below what the client needs to
    // run at all, which once made it hang for good before its window with a
    // warning in its log alone: it names the limit on standard error and
    // ends with an error at once, before any root step, the machine as it
    // was. The help and the version still print.
    void aLimitTooLowToRunEndsTheStart()
    {
        QFETCH(QStringList, usersLimits);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        if (mayRaiseHardLimits())
            QSKIP("root here holds CAP_SYS_RESOURCE: the client raises the limits and runs");

        writeSettings(false);
        DemoLab::Session session;
        session.limits = usersLimits;
        const QSharedPointer<QProcess> process
            = m_lab->startClient(arguments, QProcess::MergedChannels, session);
        QVERIFY(process);
        LabProcess client(process);
        QVERIFY2(process->waitForFinished(scaled(10000)), qPrintable(client.whyNotReady()));
        const QByteArray output = client.output();
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == exitCode, output.constData());
        for (const QString &line : lines)
            QVERIFY2(output.contains(line.toUtf8() + '\n'), output.constData());
        if (lines.isEmpty()) {
            QVERIFY2(!output.contains("the client needs at least"), output.constData());
            QVERIFY2(output.startsWith("Kelvoran ") || output.contains("\nKelvoran "),
                output.constData());
        }
        QCOMPARE(NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()), QString());
    }

private:
    // The client started as sudo starts it, with the user's limits.
    QSharedPointer<QProcess> startUnder(const QStringList &usersLimits)
    {
        DemoLab::Session session;
        session.limits = usersLimits;
        return m_lab->startClient({}, QProcess::MergedChannels, session);
    }

    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<DemoLab> m_lab;
    QByteArray m_resolvConf;
    // The machine before any client started.
    QString m_before;
};

KELVORAN_ROOT_TEST_MAIN(TestRootLimitsLab)
#include "tst_rootlimitslab.moc"
