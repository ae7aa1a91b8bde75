#include "NamespaceSandbox.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "TrayHost.h"
#include "XServer.h"
#include "lab/DemoLab.h"
#include "lab/EngineLab.h"
#include "lab/LabProcess.h"
#include "lab/TunnelKinds.h"

#include "model/ConnectionPreferences.h"
#include "model/TunnelType.h"
#include "os/linux/RootStateDirectory.h"
#include "settings/BackendSettings.h"
#include "settings/DnsPreferenceAction.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

const QByteArray progressLine = "Daemon::vpnStartupProgress - ";

// One round: what the client does when its session ends, and how it ends.
struct Round {
    // "idle", or the tunnel kind it connects with: "openvpn", "wireguard".
    QString activity;
    // The progress report of the connect the end follows (1 for the first),
    // or 0 for the connected tunnel; the wait after it.
    int step = 0;
    int delayMs = 0;
    // Idle: the end waits until the client is up with the kill switch's
    // routes laid; else it comes at any moment of the start.
    bool settled = false;
    // By the signals of the burst, or by closing the terminal the client was
    // started on, or by ending the X server it shows its window on.
    enum class End { Signals, TerminalClosed, DisplayEnded };
    End end = End::Signals;
    struct Signal {
        int number;
        // To the process, to its group, or to one of its threads, the one
        // this number chooses among those it has then.
        enum class Target { Process, Group, Thread };
        Target target;
        // Before this signal.
        int gapMs;
        quint32 thread = 0;
    };
    QList<Signal> burst;
    // The signals the program that starts the client leaves blocked.
    QList<int> blocked = {};

    QString description() const
    {
        QString text = activity;
        if (activity != QLatin1String("idle"))
            text += step == 0 ? QStringLiteral(" connected") : QStringLiteral(" step %1").arg(step);
        text += QStringLiteral(", %1 ms, ").arg(delayMs);
        if (!blocked.isEmpty())
            text += QStringLiteral("started with the ending signals blocked, ");
        if (end == End::TerminalClosed)
            return text + QStringLiteral("terminal closed");
        if (end == End::DisplayEnded)
            return text + QStringLiteral("X server ended");
        text += QStringLiteral("signals:");
        for (const Signal &signal : burst)
            text
                += QStringLiteral(" +%1 ms %2%3")
                       .arg(signal.gapMs)
                       .arg(QString::fromLatin1(sigabbrev_np(signal.number)))
                       .arg(signal.target == Signal::Target::Group ? QStringLiteral(" to the group")
                               : signal.target == Signal::Target::Thread
                               ? QStringLiteral(" to a thread")
                               : QString());
        return text;
    }
};

} // namespace

Q_DECLARE_METATYPE(Round)

namespace {

// The progress reports of a connect in the lab (each step has two); a step
// past the last falls on the connected tunnel.
const int maximumStep = 12;

Round plannedRound(QRandomGenerator &random)
{
    Round round;
    const int activity = random.bounded(5);
    round.activity = activity == 0 ? QStringLiteral("idle")
        : activity <= 2            ? QStringLiteral("openvpn")
                                   : QStringLiteral("wireguard");
    round.step = random.bounded(maximumStep + 1);
    round.delayMs
        = round.activity == QLatin1String("idle") ? random.bounded(1500) : random.bounded(250);
    const int count = 1 + random.bounded(3);
    const int terminationSignals[] = { SIGHUP, SIGINT, SIGTERM, SIGABRT, SIGQUIT };
    for (int index = 0; index < count; ++index)
        round.burst.append({ terminationSignals[random.bounded(5)],
            random.bounded(2) == 1 ? Round::Signal::Target::Group : Round::Signal::Target::Process,
            index == 0 ? 0 : (random.bounded(3) == 0 ? 0 : random.bounded(40)) });
    return round;
}

// The signals sent to end a client, those of faults among them.
const int endingSignals[] = { SIGHUP, SIGINT, SIGTERM, SIGABRT, SIGQUIT, SIGSEGV, SIGBUS, SIGILL,
    SIGFPE, SIGTRAP, SIGSYS };

// A round as plannedRound makes it, ended by one signal aimed at one of the
// client's threads.
Round plannedThreadRound(QRandomGenerator &random)
{
    Round round = plannedRound(random);
    round.burst = { { endingSignals[random.bounded(int(std::size(endingSignals)))],
        Round::Signal::Target::Thread, 0, random.generate() } };
    return round;
}

// The client's threads, the main thread first.
QList<pid_t> threadsOf(qint64 pid)
{
    QList<pid_t> threads;
    for (const QString &thread : QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        threads.append(thread.toInt());
    }
    std::sort(threads.begin(), threads.end());
    return threads;
}

// The bits of a mask line of /proc/<pid>/status, signal 1 the lowest.
quint64 statusMask(qint64 pid, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// The client's threads that block a signal sent to end it: a signal to the
// process, or one aimed at them, would wait there for ever.
QStringList threadsBlockingEndingSignals(qint64 pid)
{
    QStringList found;
    quint64 ending = 0;
    for (const int signalNumber : endingSignals)
        ending |= 1ULL << (signalNumber - 1);
    for (const pid_t thread : threadsOf(pid)) {
        QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(thread));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigBlk:")
                && (line.mid(7).trimmed().toULongLong(nullptr, 16) & ending))
                found << QStringLiteral("%1 (%2) %3")
                             .arg(thread)
                             .arg(QString::fromLatin1(readFile(
                                 QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(thread))
                                                          .trimmed()))
                             .arg(QString::fromLatin1(line.simplified()));
        }
    }
    return found;
}

// Whether the client has its termination handler in place.
bool catchesTerminationSignals(qint64 pid)
{
    const quint64 caught = statusMask(pid, "SigCgt:");
    for (const int signalNumber : { SIGHUP, SIGINT, SIGTERM, SIGABRT, SIGQUIT }) {
        if (!(caught & (1ULL << (signalNumber - 1))))
            return false;
    }
    return true;
}

// The client's threads other than its main thread that run as root: none
// may, whatever the main thread is doing. Root is raised in the thread that
// needs it alone, and no thread is made while it is raised.
QStringList threadsAsRoot(qint64 pid)
{
    QStringList found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + '/' + thread + QStringLiteral("/status"));
        if (thread == QString::number(pid) || !status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QList<QByteArray> ids = line.simplified().split(' ');
            if ((ids.value(0) == "Uid:" || ids.value(0) == "Gid:") && ids.value(2) == "0")
                found << thread + ' ' + QString::fromLatin1(line.simplified());
        }
    }
    return found;
}

// Whether some process holds the machine lock, as another open file of it sees.
bool machineLockHeld()
{
    const QByteArray path
        = QFile::encodeName(RootStateDirectory::path(RootStateDirectory::Kind::Boot))
        + "/backend.lock";
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const int result = ::fcntl(fd, F_OFD_GETLK, &lock);
    ::close(fd);
    return result != 0 || lock.l_type != F_UNLCK;
}

// Connected: the name servers the tunnel pushed are the machine's.
bool isConnected(const QString &activity)
{
    QFile resolvConf(QStringLiteral("/etc/resolv.conf"));
    const QString resolver = activity == QLatin1String("openvpn")
        ? NetworkLab::vpnResolver(QStringLiteral("udp"))
        : NetworkLab::wireGuardGateway();
    return resolvConf.open(QIODevice::ReadOnly)
        && resolvConf.readAll().contains("nameserver " + resolver.toLatin1() + '\n');
}

// Without a window (in the tray, started minimized), as a session starts
// it; every protection on, so that a half-made connection leaves the most
// behind.
void writeSettings()
{
    Settings().setLogHandlerOption(LogHandlerOption::stdErr());
    GuiSettings gui;
    gui.setTrayIconEnabled(true);
    gui.setStartMinimized(true);
    BackendSettings backend;
    backend.setBlockInternetWhenNotConnected(true);
    backend.setFirewallBlocking(true);
    backend.setBlockOutsideDns(true);
    backend.setPreventIpv6Leak(true);
    backend.setDnsActionAfterConnect(DnsPreferenceAction::pushedDns());
    backend.setLoginCredentials(DemoLab::user(), DemoLab::password());
    backend.setAutoLoginOnConnect(true);
}

bool storePreferences(const QString &activity)
{
    BackendSettings backend;
    backend.setAutoConnectOnStartup(activity != QLatin1String("idle"));
    if (activity == QLatin1String("idle"))
        return true;
    const QSharedPointer<ConnectionPreferences> preferences = activity == QLatin1String("openvpn")
        ? EngineLab::openVpnPreferences("udp")
        : TunnelKinds::preferences("wireguard");
    if (!preferences)
        return false;
    Settings settings;
    settings.setTunnelType(
        activity == QLatin1String("openvpn") ? TunnelType::openVpn() : TunnelType::wireGuard());
    settings.saveConnectionPreferences(*preferences);
    return true;
}

// How many rounds, and which share of them this program runs: the rounds
// are split among the suite's parts of this test, which run side by side.
int roundsWanted()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("KELVORAN_SIGNAL_ROUNDS", &ok);
    return ok && wanted > 0 ? wanted : 200;
}

// This program's part of the suite's parts of this test: its number from 1,
// and how many there are.
QPair<int, int> thisPart()
{
    const QStringList part
        = qEnvironmentVariable("KELVORAN_TEST_PART", QStringLiteral("1/1")).split('/');
    return { qMax(1, part.value(0).toInt()), qMax(1, part.value(1).toInt()) };
}

// A terminal window's terminal: the client starts on its other side, and
// closing this side is closing the window.
class Terminal {
public:
    Terminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_path = QFile::decodeName(::ptsname(m_master));
    }
    ~Terminal() { close(); }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // The side the client gets; empty when none could be made.
    QString path() const { return m_path; }
    void close()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master;
    QString m_path;
};

} // namespace

// The real program in the demo lab, started as a user's session starts it,
// ended by one, two or three termination signals (to the process, to its
// group) at random moments: idle, during each step of an OpenVPN and of a
// WireGuard connect, connected. Every round must end through the clean-up
// run mode with exit code 0, leave the machine lock free and put the
// machine back as it was before the program started. The random choices
// come from one seed, printed, so that a failure can be replayed with
// KELVORAN_SIGNAL_SEED.
class TestSignalRestartLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // The program's own directories, given to the user it runs as.
        m_home = std::make_unique<TemporaryHome>();
        QVERIFY(TestUser::own(m_home->path()));
        m_tray = std::make_unique<TrayHost>();
        QVERIFY2(m_tray->isUp(), qPrintable(m_tray->failure()));
        // Loaded once here, so that the first chain does not show in a snapshot.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);

        writeSettings();
        m_lab = std::make_unique<DemoLab>(TestUser::uid(), TestUser::gid());
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        QVERIFY(m_lab->install(KELVORAN_BINARY));
        m_before = NetworkLab::snapshot();
    }

    void cleanupTestCase()
    {
        m_lab.reset();
        m_tray.reset();
        m_home.reset();
    }

    void signalsAtRandomMoments()
    {
        bool given = false;
        const quint32 asked = quint32(qEnvironmentVariableIntValue("KELVORAN_SIGNAL_SEED", &given));
        const quint32 seed = given ? asked : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const auto [part, parts] = thisPart();
        const int rounds = (roundsWanted() + parts - 1) / parts;
        qInfo("Seed %u, %d rounds (part %d/%d); KELVORAN_SIGNAL_SEED=%u replays them", seed, rounds,
            part, parts, seed);

        QStringList failures;
        QElapsedTimer clock;
        clock.start();
        for (int index = 0; index < rounds; ++index) {
            const Round round = plannedRound(random);
            const QString failure = run(round);
            if (failure.isEmpty())
                continue;
            failures
                << QStringLiteral("round %1 (%2): %3").arg(index).arg(round.description(), failure);
            qWarning().noquote() << failures.last();
            QVERIFY2(repair(), qPrintable(failures.join('\n')));
        }
        qInfo("%d of %d rounds failed, in %lld s", int(failures.size()), rounds,
            clock.elapsed() / 1000);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // The ways a desktop session ends under a client, idle and connected:
    // a terminal's SIGHUP, a stopped session's SIGTERM and SIGHUP a few
    // milliseconds apart (before and after the restart's exec), the terminal
    // it was started on closed, the X server ended at a logout; and the
    // kills a user may send. Each ends through the clean-up like a signal.
    // The rows are split among the test's parts.
    void sessionEnds_data()
    {
        QTest::addColumn<Round>("round");
        const auto toProcess = Round::Signal::Target::Process;
        const QList<Round::Signal> hangUp { { SIGHUP, toProcess, 0 } };
        const auto stopped = [toProcess](int gapMs) {
            return QList<Round::Signal> { { SIGTERM, toProcess, 0 }, { SIGHUP, toProcess, gapMs } };
        };
        const auto [part, parts] = thisPart();
        int index = 0;
        for (const QString activity : { "idle", "openvpn", "wireguard" }) {
            const int gapMs = activity == QLatin1String("idle") ? 0
                : activity == QLatin1String("openvpn")          ? 5
                                                                : 2;
            const QList<Round> rounds { { activity, 0, 0, true, Round::End::Signals, hangUp },
                { activity, 0, 0, true, Round::End::Signals, stopped(gapMs) },
                { activity, 0, 0, true, Round::End::TerminalClosed, {} },
                { activity, 0, 0, true, Round::End::DisplayEnded, {} } };
            for (const Round &round : rounds) {
                if (index++ % parts == part - 1)
                    QTest::newRow(qPrintable(round.description())) << round;
            }
        }
        // Started by a program that left them blocked, as an exec keeps
        // them: the hang-up must not wait in the mask for ever.
        Round blocked { "idle", 0, 0, true, Round::End::TerminalClosed, {} };
        blocked.blocked = { SIGHUP, SIGTERM, SIGINT };
        if (index++ % parts == part - 1)
            QTest::newRow(qPrintable(blocked.description())) << blocked;
        // The signals of faults, which any user may send her client with
        // kill: each ends it through the clean-up, the kill switch's
        // black-hole routes lifted, like SIGTERM.
        for (const int fault : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS }) {
            const Round round { "idle", 0, 0, true, Round::End::Signals,
                { { fault, Round::Signal::Target::Process, 0 } } };
            if (index++ % parts == part - 1)
                QTest::newRow(qPrintable(round.description())) << round;
        }
    }

    void sessionEnds()
    {
        QFETCH(Round, round);
        const QString failure = run(round);
        if (!failure.isEmpty())
            QVERIFY2(repair(), qPrintable(failure + QStringLiteral("; and the repair failed")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A closed terminal after rounds whose signal was aimed at one thread of
    // the client (a termination signal or a fault's): each of them ends
    // through the clean-up, and so does each hang-up. KELVORAN_HANGUP_ROUNDS
    // pairs in all (8 by default), split among the test's parts;
    // KELVORAN_SIGNAL_SEED replays them.
    void hangUpAfterSignalsToOneThread()
    {
        bool given = false;
        const quint32 asked = quint32(qEnvironmentVariableIntValue("KELVORAN_SIGNAL_SEED", &given));
        const quint32 seed = given ? asked : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        bool ok = false;
        const int wanted = qEnvironmentVariableIntValue("KELVORAN_HANGUP_ROUNDS", &ok);
        const auto [part, parts] = thisPart();
        const int pairs = ((ok && wanted > 0 ? wanted : 8) + parts - 1) / parts;
        qInfo("Seed %u, %d pairs (part %d/%d); KELVORAN_SIGNAL_SEED=%u replays them", seed, pairs,
            part, parts, seed);

        QStringList failures;
        QElapsedTimer clock;
        clock.start();
        const Round hangUp { "idle", 0, 0, true, Round::End::TerminalClosed, {} };
        for (int index = 0; index < pairs; ++index) {
            for (const Round &round : { plannedThreadRound(random), hangUp }) {
                const QString failure = run(round);
                if (failure.isEmpty())
                    continue;
                failures << QStringLiteral("pair %1 (%2): %3")
                                .arg(index)
                                .arg(round.description(), failure);
                qWarning().noquote() << failures.last();
                QVERIFY2(repair(), qPrintable(failures.join('\n')));
            }
        }
        qInfo("%d of %d rounds failed, in %lld s", int(failures.size()), 2 * pairs,
            clock.elapsed() / 1000);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

private:
    static QString userLoggingRules()
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/QtProject/qtlogging.ini");
    }

    // What the program said to the user (a failed clean-up step names
    // itself there), which the log's tail may no longer hold.
    static QString said(const QByteArray &output)
    {
        QStringList lines;
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith("kelvoran: "))
                lines << QString::fromUtf8(line);
        return lines.isEmpty() ? QString() : lines.join("; ") + QStringLiteral("; ");
    }

    // Runs one round; what went wrong, or nothing.
    QString run(const Round &round)
    {
        m_group = 0;
        if (!storePreferences(round.activity))
            return QStringLiteral("the connection cannot be chosen");
        DemoLab::Session session;
        session.blockedSignals = round.blocked;
        std::unique_ptr<Terminal> terminal;
        std::unique_ptr<XServer> display;
        if (round.end == Round::End::TerminalClosed) {
            terminal = std::make_unique<Terminal>();
            session.terminal = terminal->path();
            if (session.terminal.isEmpty())
                return QStringLiteral("no terminal to start it on");
        } else if (round.end == Round::End::DisplayEnded) {
            // The user's logging rules silence Qt's warnings: not the one
            // that says the display is gone.
            QDir().mkpath(QFileInfo(userLoggingRules()).path());
            writeFile(userLoggingRules(), "[Rules]\ndefault.warning=false\n");
            // The round's own, which it ends under the client.
            display = std::make_unique<XServer>(QStringList { "-screen", "0", "1024x768x24" });
            session.display = display->display();
            if (session.display.isEmpty())
                return QStringLiteral("no X server to start it on");
        }
        m_client = m_lab->startClient({}, QProcess::MergedChannels, session);
        if (!m_client)
            return QStringLiteral("the program did not start");
        LabProcess client(m_client);
        const qint64 pid = client.processId();
        m_group = pid_t(pid);
        const auto log = [&client] { return QString::fromUtf8(client.output().right(3000)); };

        // A client that ended gets no handler: waiting on would only spend
        // the round's bound, and with a few such rounds the function's.
        if (!QTest::qWaitFor([&] { return !client.isRunning() || catchesTerminationSignals(pid); },
                kelvoran::test::scaled(60000))
            || !client.isRunning())
            return QStringLiteral("no termination handler in time; ") + client.whyNotReady();
        if (round.activity == QLatin1String("idle") && round.settled) {
            // Up, with the kill switch's routes laid.
            const bool up = QTest::qWaitFor(
                [&] {
                    return !client.isRunning()
                        || (client.output().contains("KelvoranDesktop ")
                            && NetworkLab::snapshot() != m_before);
                },
                kelvoran::test::scaled(60000));
            if (!up || !client.isRunning())
                return QStringLiteral("it did not come up; ") + client.whyNotReady();
        } else if (round.activity != QLatin1String("idle")) {
            const bool reached = QTest::qWaitFor(
                [&] {
                    return !client.isRunning() || isConnected(round.activity)
                        || (round.step > 0 && client.output().count(progressLine) >= round.step);
                },
                kelvoran::test::scaled(120000));
            if (!reached || !client.isRunning())
                return QStringLiteral("the connect did not reach its step; ")
                    + client.whyNotReady();
        }
        QTest::qWait(round.delayMs);
        const QStringList rootThreads = threadsAsRoot(pid);
        // A thread blocks every signal for a moment while it starts a root
        // tool; none may keep one blocked.
        QStringList blocking;
        if (!QTest::qWaitFor(
                [&] { return (blocking = threadsBlockingEndingSignals(pid)).isEmpty(); },
                kelvoran::test::scaled(2000)))
            return QStringLiteral("threads block signals that end it: ") + blocking.join("; ");
        for (const Round::Signal &signal : round.burst) {
            if (signal.gapMs > 0)
                QTest::qWait(signal.gapMs);
            if (signal.target == Round::Signal::Target::Thread) {
                const QList<pid_t> threads = threadsOf(pid);
                if (!threads.isEmpty())
                    ::syscall(SYS_tgkill, pid_t(pid),
                        threads.at(int(signal.thread % threads.size())), signal.number);
            } else {
                ::kill(signal.target == Round::Signal::Target::Group ? -pid_t(pid) : pid_t(pid),
                    signal.number);
            }
        }
        if (terminal)
            terminal->close();
        if (display)
            display->end();
        QFile::remove(userLoggingRules());

        if (!m_client->waitForFinished(kelvoran::test::scaled(30000)))
            return QStringLiteral("the program did not end in time; ") + log();
        if (m_client->exitStatus() != QProcess::NormalExit || m_client->exitCode() != 0)
            return QStringLiteral("it ended with %1 %2; ")
                       .arg(m_client->exitStatus() == QProcess::NormalExit ? "exit code" : "signal")
                       .arg(m_client->exitCode())
                + said(client.output()) + log();
        const QByteArray output = client.output();
        const QByteArray execute = "Execute " + QFile::encodeName(m_lab->client()) + " --cleanup";
        if (!output.contains(execute)
            || !output.contains("VpnBackend Command Line: execute option --cleanup"))
            return QStringLiteral("it did not end through the clean-up; ") + log();
        if (display && !output.contains("The display closed: ending through the clean-up"))
            return QStringLiteral("it did not say that the display closed; ") + log();
        if (!rootThreads.isEmpty())
            return QStringLiteral("threads ran as root: ") + rootThreads.join("; ");
        if (machineLockHeld())
            return QStringLiteral("the machine lock is still held");
        if (::kill(-pid_t(pid), 0) == 0 || errno != ESRCH)
            return QStringLiteral("programs of its group still run");
        const QString diff = NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot());
        if (!diff.isEmpty())
            return QStringLiteral("the machine was not put back:\n") + diff + '\n' + log();
        return QString();
    }

    // After a failed round: whatever still runs of its process group killed
    // (the program, a tool, a child that took the signal between its fork
    // and its exec and holds the machine lock), and the program's own
    // clean-up, started by hand as a user would, puts the machine back for
    // the next round; false when it does not. The settings are written
    // again: a program killed anywhere may have been writing them.
    bool repair()
    {
        writeSettings();
        if (m_group > 0) {
            ::kill(-m_group, SIGKILL);
            if (m_client)
                m_client->waitForFinished(kelvoran::test::scaled(30000));
            if (!QTest::qWaitFor(
                    [this] { return ::kill(-m_group, 0) != 0; }, kelvoran::test::scaled(30000)))
                return false;
        }
        QProcess cleanUp;
        cleanUp.setProcessEnvironment(TestUser::sudoEnvironment());
        cleanUp.start(m_lab->client(), { "--cleanup" });
        return cleanUp.waitForFinished(kelvoran::test::scaled(120000))
            && cleanUp.exitStatus() == QProcess::NormalExit && cleanUp.exitCode() == 0
            && !machineLockHeld()
            && NetworkLab::snapshotDiff(m_before, NetworkLab::snapshot()).isEmpty();
    }

    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<TrayHost> m_tray;
    std::unique_ptr<DemoLab> m_lab;
    // The machine before any round's program started.
    QString m_before;
    QSharedPointer<QProcess> m_client;
    // The round's process group: the program's id.
    pid_t m_group = 0;
};

KELVORAN_ROOT_TEST_MAIN(TestSignalRestartLab)
#include "tst_signalrestartlab.moc"
