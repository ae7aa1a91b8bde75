#include "TestMain.h"
#include "TestUser.h"

#include "os/linux/onTerminationSignal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kelvoran::test::TestUser;

namespace {

// Signals, each to the process (false) or to its group (true).
using Burst = QList<QPair<int, bool>>;

// The signal test program in a process group of its own, as a session's
// client is: a signal to the group reaches it and its children, not the test.
// It starts with the signals its starter blocked still blocked, as an exec
// keeps them.
class GroupLeader : public QProcess {
public:
    sigset_t blocked;

    GroupLeader() { sigemptyset(&blocked); }

protected:
    void setupChildProcess() override
    {
        ::setpgid(0, 0);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    }
};

// One run of the signal test program, started as root through sudo would
// start the client: it drops to the test user with root kept as saved id.
class SignalCheck {
public:
    explicit SignalCheck(const QString &program = SIGNAL_CHECK, const QList<int> &blocked = {})
        : m_program(program)
    {
        for (const int signalNumber : blocked)
            sigaddset(&m_process.blocked, signalNumber);
        QVERIFY(m_directory.isValid());
        // The dropped program reaches its data directory through this one.
        QVERIFY(QFile::setPermissions(m_directory.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));
        const QString data = m_directory.filePath("data");
        QDir().mkpath(data);
        QVERIFY(
            ::chown(QFile::encodeName(data).constData(), TestUser::uid(), TestUser::gid()) == 0);
        QProcessEnvironment environment = TestUser::sudoEnvironment();
        environment.insert("XDG_DATA_HOME", data);
        environment.insert("KELVORAN_SIGNAL_RECORD", recordPath());
        m_process.setProcessEnvironment(environment);
    }

    ~SignalCheck()
    {
        // Whatever a failed test left running.
        for (pid_t child : children)
            ::kill(child, SIGKILL);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kelvoran::test::scaled(30000));
        }
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
    }

    // Runs the steps and waits for "ready"; the ids seen then must be those
    // of the dropped client.
    bool start(const QStringList &steps)
    {
        m_process.start(m_program, steps);
        if (!m_process.waitForStarted(kelvoran::test::scaled(30000)))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(kelvoran::test::scaled(30000)))
                return false;
        }
        const QStringList ready = QString::fromUtf8(m_process.readLine()).simplified().split(' ');
        const QString user = QString::number(TestUser::uid());
        if (ready.mid(0, 4) != QStringList({ "ready", user, user, "0" }))
            return false;
        for (const QString &child : ready.mid(4))
            children.append(child.toInt());
        return true;
    }

    qint64 pid() const { return m_process.processId(); }

    bool signalAndWait(int signalNumber)
    {
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
        return m_process.waitForFinished(kelvoran::test::scaled(60000));
    }

    // Each signal to the process (false) or to its group (true), one right
    // after the other.
    bool signalsAndWait(const Burst &burst)
    {
        const pid_t pid = static_cast<pid_t>(m_process.processId());
        for (const auto &[signalNumber, toGroup] : burst)
            ::kill(toGroup ? -pid : pid, signalNumber);
        return m_process.waitForFinished(kelvoran::test::scaled(60000));
    }

    QProcess &process() { return m_process; }

    // How each child ended, in the order they were started: the signal that
    // ended it; 0 for one its own parent reaped before it left, which is
    // gone but tells no more; -1 otherwise, which unsignalled() explains. A
    // child still running when asked is ended by SIGTERM here; one that got
    // SIGKILL dies by SIGKILL whatever comes after.
    QList<int> childEndings()
    {
        QList<int> endings;
        for (int index = 0; index < children.size(); ++index) {
            const pid_t child = children.at(index);
            ::kill(child, SIGTERM);
            int status = 0;
            const pid_t ended = ::waitpid(child, &status, 0);
            const int error = errno;
            if (ended == child && WIFSIGNALED(status)) {
                endings.append(WTERMSIG(status));
            } else if (ended < 0 && error == ECHILD && ::kill(child, 0) != 0) {
                endings.append(0);
            } else {
                endings.append(-1);
                m_unsignalled.append(ended == child
                        ? QStringLiteral("child %1 exited with %2")
                              .arg(index)
                              .arg(WEXITSTATUS(status))
                        : QStringLiteral("child %1 not waited for: %2")
                              .arg(index)
                              .arg(QString::fromLocal8Bit(strerror(error))));
            }
        }
        children.clear();
        return endings;
    }

    QStringList unsignalled() const { return m_unsignalled; }

    QString recordPath() const { return m_directory.filePath("record"); }

    // The restarted image's record, as "name value" lines.
    QStringList record() const
    {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QStringList logFile() const
    {
        QFile file(m_directory.filePath("data/DravimondLLC/Kelvoran/logs/log_0.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QStringList standardError()
    {
        return QString::fromUtf8(m_process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    }

    QString directory() const { return m_directory.path(); }

    QList<pid_t> children;

private:
    QTemporaryDir m_directory;
    QString m_program;
    GroupLeader m_process;
    QStringList m_unsignalled;
};

// The lines the signal handler wrote, without their time stamps, from all
// lines of a log. Each must have the form of every other log line.
QStringList handlerLines(const QStringList &log)
{
    static const QRegularExpression form(
        R"(^\[\d{4}-\d{2}-\d{2} \d{1,2}:\d{2}:\d{2}\.\d{3} \S+ ([DW])\] (.*)$)");
    static const QRegularExpression handlerText(
        "^(Exiting gracefully|Kill VPN process|Execute |Error: exact path|Try to kill|Kill "
        "Error|setreuid|seteuid|setegid|display lost)");
    QStringList lines;
    for (const QString &line : log) {
        const QRegularExpressionMatch match = form.match(line);
        if (match.hasMatch() && handlerText.match(match.captured(2)).hasMatch())
            lines.append(match.captured(1) + ' ' + match.captured(2));
    }
    return lines;
}

QString executeLine(const QString &program)
{
    return "D Execute " + QFileInfo(program).absoluteFilePath() + " --cleanup";
}

// What the restarted clean-up ignores: every signal sent to end the client,
// and those that only fail a write; not SIGALRM, which bounds it. In the
// sanitizer build, AddressSanitizer takes SIGBUS, SIGFPE and SIGSEGV back as
// the new image starts.
#if defined(__SANITIZE_ADDRESS__)
const QString cleanUpIgnores
    = QStringLiteral("ignored HUP INT QUIT ILL TRAP ABRT USR1 USR2 PIPE TERM "
                     "STKFLT XCPU XFSZ VTALRM PROF POLL PWR SYS 34-64");
#else
const QString cleanUpIgnores
    = QStringLiteral("ignored HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV "
                     "USR2 PIPE TERM STKFLT XCPU XFSZ VTALRM PROF POLL PWR "
                     "SYS 34-64");
#endif

// The signals a process has pending, for itself or one of its threads.
bool hasPending(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const quint64 bit = 1ULL << (signalNumber - 1);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if ((line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            && (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit))
            return true;
    }
    return false;
}

// The signals a process ignores, as a mask of /proc/<pid>/status.
quint64 ignoredSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return ~0ULL;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return ~0ULL;
}

} // namespace

// The handler is tested in the program it belongs to, started as root the
// way the client is: a real signal, a real child killed, a real exec.
class TestTerminationSignal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // Children of the program that outlive it come to this process, which
        // can then see how they ended.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void signalRestartsInCleanUpMode_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("childEndings");

        const QStringList running { "install", "attempt" };
        const QList<int> killed { SIGKILL };
        QTest::newRow("SIGTERM") << int(SIGTERM) << running << killed;
        QTest::newRow("SIGINT") << int(SIGINT) << running << killed;
        QTest::newRow("SIGQUIT") << int(SIGQUIT) << running << killed;
        QTest::newRow("SIGABRT") << int(SIGABRT) << running << killed;
        // A closed terminal; a stopped session sends it after SIGTERM.
        QTest::newRow("SIGHUP") << int(SIGHUP) << running << killed;
        // Unused here, so sent only to end the client.
        QTest::newRow("SIGUSR1") << int(SIGUSR1) << running << killed;
        QTest::newRow("SIGRTMAX") << int(SIGRTMAX) << running << killed;
        // Ends the client like the others, and still bounds its clean-up.
        QTest::newRow("SIGALRM") << int(SIGALRM) << running << killed;
        // The signals of faults, sent by a process: not a fault.
        for (const int fault : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS })
            QTest::newRow(qPrintable(QStringLiteral("sent SIG") + sigabbrev_np(fault)))
                << fault << running << killed;
        QTest::newRow("no tunnel") << int(SIGTERM) << QStringList { "install" } << QList<int>();
        QTest::newRow("tunnel ended")
            << int(SIGTERM) << QStringList { "install", "attempt", "terminated" }
            << QList<int> { SIGTERM };
        QTest::newRow("tunnel failed to start")
            << int(SIGTERM) << QStringList { "install", "attempt", "failed" }
            << QList<int> { SIGTERM };
        // Each attempt appends the handler to its own list; the latest tunnel counts.
        QTest::newRow("second attempt")
            << int(SIGTERM) << QStringList { "install", "attempt", "attempt" }
            << QList<int> { SIGTERM, SIGKILL };
        QTest::newRow("installed again")
            << int(SIGTERM) << QStringList { "install", "attempt", "install" } << killed;
        QTest::newRow("inside a log write")
            << int(SIGTERM) << QStringList { "install", "attempt", "chatter" } << killed;
        QTest::newRow("descriptor without close-on-exec")
            << int(SIGTERM) << QStringList { "install", "attempt", "open" } << killed;
        // The tunnel's end went unnoticed and another program has its id.
        QTest::newRow("tunnel id taken by another program")
            << int(SIGTERM) << QStringList { "install", "attempt", "reuse" }
            << QList<int> { SIGTERM };
        // The restarted clean-up still holds the machine lock: no other
        // user's start slips in before it has run. It takes the lock over
        // with root's directories; no child of it gets any of them.
        QTest::newRow("holding the machine lock")
            << int(SIGTERM) << QStringList { "install", "lock", "attempt" } << killed;
    }

    void signalRestartsInCleanUpMode()
    {
        QFETCH(int, signalNumber);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, childEndings);

        SignalCheck check;
        QVERIFY(check.start(QStringList { "--log-file" } + steps));
        const qint64 pid = check.pid();
        QVERIFY(check.signalAndWait(signalNumber));
        QCOMPARE(check.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(check.process().exitCode(), 0);
        QCOMPARE(check.childEndings(), childEndings);

        // The same process, now the executable with "--cleanup" alone, root
        // through and through, no signal blocked.
        QCOMPARE(check.record(),
            QStringList({ "argument " + QFileInfo(SIGNAL_CHECK).fileName(), "argument --cleanup",
                "pid " + QString::number(pid), "uid 0 0 0", "blocked 0000000000000000",
                cleanUpIgnores, "pending none none", "alarm set",
                "descriptors 0 1 2"
                    + QString(steps.contains("lock") ? " run-state persistent-state lock" : ""),
                "lock " + QString(steps.contains("lock") ? "held" : "free"), "acquired 1",
                "child sees" }));

        QStringList expected { "D Exiting gracefully..." };
        if (childEndings.contains(SIGKILL))
            expected.append("D Kill VPN process");
        expected.append(executeLine(SIGNAL_CHECK));
        QCOMPARE(handlerLines(check.logFile()), expected);
    }

    // Which signal ends the client through the clean-up, by its si_code: a
    // fault's signal only when a process sent it, every other ending signal
    // however it came.
    void sentSignalOrFault_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("signalCode");
        QTest::addColumn<bool>("endsThroughCleanUp");
        const struct {
            const char *name;
            int signalNumber;
            int signalCode;
            bool ends;
        } rows[] = {
            { "kill", SIGSEGV, SI_USER, true },
            { "sigqueue", SIGSEGV, SI_QUEUE, true },
            { "tgkill, raise", SIGBUS, SI_TKILL, true },
            { "a timer's", SIGILL, SI_TIMER, true },
            { "a message queue's", SIGFPE, SI_MESGQ, true },
            { "asynchronous I/O's", SIGTRAP, SI_ASYNCIO, true },
            { "queued SIGIO's", SIGSYS, SI_SIGIO, true },
            { "a name look-up's", SIGSEGV, SI_ASYNCNL, true },
            { "unmapped address", SIGSEGV, SEGV_MAPERR, false },
            { "protected page", SIGSEGV, SEGV_ACCERR, false },
            // A general protection fault, or a frame the kernel cannot write.
            { "kernel's SIGSEGV", SIGSEGV, SI_KERNEL, false },
            { "misaligned access", SIGBUS, BUS_ADRALN, false },
            { "beyond a mapped file", SIGBUS, BUS_ADRERR, false },
            { "undefined instruction", SIGILL, ILL_ILLOPN, false },
            { "division by zero", SIGFPE, FPE_INTDIV, false },
            { "breakpoint", SIGTRAP, TRAP_BRKPT, false },
            // An int3 on x86.
            { "kernel's SIGTRAP", SIGTRAP, SI_KERNEL, false },
            { "refused system call (SYS_SECCOMP)", SIGSYS, 1, false },
            // A closed terminal's hang-up, the CPU limit's warning.
            { "kernel's SIGHUP", SIGHUP, SI_KERNEL, true },
            { "kernel's SIGXCPU", SIGXCPU, SI_KERNEL, true },
            { "SIGTERM by kill", SIGTERM, SI_USER, true },
            { "SIGPIPE by kill", SIGPIPE, SI_USER, false },
            { "the hang-up's SIGCONT", SIGCONT, SI_KERNEL, false },
            { "a child's end", SIGCHLD, CLD_EXITED, false },
        };
        for (const auto &row : rows)
            QTest::newRow(qPrintable(
                QStringLiteral("SIG%1, %2").arg(sigabbrev_np(row.signalNumber), row.name)))
                << row.signalNumber << row.signalCode << row.ends;
    }

    void sentSignalOrFault()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, signalCode);
        QFETCH(bool, endsThroughCleanUp);
        QCOMPARE(::endsThroughCleanUp(signalNumber, signalCode), endsThroughCleanUp);
    }

    // A real fault of the client keeps what it had without the handler: the
    // sanitizers' report where they handle the signal, the default (the
    // process ends by the signal, with a core where cores are kept)
    // elsewhere; after a breakpoint the program must not go on. No clean-up
    // starts, and the tunnel is not killed.
    void realFaultKeepsItsEnd_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("crashSignal");
        QTest::addColumn<QString>("report");
#if defined(__SANITIZE_ADDRESS__)
        QTest::newRow("unmapped address") << "segv" << 0 << "ERROR: AddressSanitizer: SEGV";
#else
        QTest::newRow("unmapped address") << "segv" << int(SIGSEGV) << QString();
#endif
        QTest::newRow("undefined instruction") << "ill" << int(SIGILL) << QString();
        QTest::newRow("breakpoint") << "trap" << int(SIGTRAP) << QString();
    }

    void realFaultKeepsItsEnd()
    {
        QFETCH(QString, fault);
        QFETCH(int, crashSignal);
        QFETCH(QString, report);

        SignalCheck check;
        QVERIFY(check.start({ "install", "attempt", "fault=" + fault }));
        QVERIFY(check.process().waitForFinished(kelvoran::test::scaled(60000)));
        const QString standardError = check.standardError().join('\n');
        QVERIFY2(!check.process().readAllStandardOutput().contains("went on"), "it went on");
        if (crashSignal != 0) {
            QCOMPARE(check.process().exitStatus(), QProcess::CrashExit);
            QCOMPARE(check.process().exitCode(), crashSignal);
        } else {
            QCOMPARE(check.process().exitStatus(), QProcess::NormalExit);
            QVERIFY2(standardError.contains(report), qPrintable(standardError));
        }
        QVERIFY2(!QFile::exists(check.recordPath()), "a clean-up run started");
        QCOMPARE(check.childEndings(), QList<int> { SIGTERM });
    }

    // A program that starts the client with the ending signals blocked (an
    // exec keeps the mask) must not leave them pending for ever: the
    // installation unblocks them, threads made earlier with them blocked
    // notwithstanding.
    void signalsBlockedByTheStarter_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("closed terminal's SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("sent SIGSEGV") << int(SIGSEGV);
    }

    void signalsBlockedByTheStarter()
    {
        QFETCH(int, signalNumber);
        SignalCheck check(SIGNAL_CHECK, { SIGHUP, SIGTERM, SIGSEGV });
        QVERIFY(check.start({ "threads", "install", "attempt" }));
        const qint64 pid = check.pid();
        QVERIFY2(check.signalAndWait(signalNumber),
            qPrintable(QStringLiteral("still running, pending: %1")
                           .arg(hasPending(pid, signalNumber) ? "yes" : "no")));
        QCOMPARE(check.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(check.process().exitCode(), 0);
        QCOMPARE(check.record().mid(1, 2),
            QStringList({ "argument --cleanup", "pid " + QString::number(pid) }));
        QCOMPARE(check.childEndings(), QList<int> { SIGKILL });
    }

    // Signals to end a client come in twos and threes (a session manager
    // signalling the process and then its group, Ctrl-C beside a kill), and
    // each may come to any of its threads while another runs the handler.
    // Whatever comes, the process becomes the clean-up once, with the four
    // signals ignored and none pending; a child between its fork and its
    // exec ends as the signal would end it. Each row runs a few times: what
    // goes wrong here goes wrong by timing.
    void signalsInABurst_data()
    {
        QTest::addColumn<Burst>("burst");
        QTest::newRow("two SIGTERMs") << Burst { { SIGTERM, false }, { SIGTERM, false } };
        QTest::newRow("SIGTERM, then SIGTERM to the group")
            << Burst { { SIGTERM, false }, { SIGTERM, true } };
        QTest::newRow("three to the group")
            << Burst { { SIGINT, true }, { SIGTERM, true }, { SIGQUIT, true } };
        QTest::newRow("SIGQUIT, SIGABRT, SIGINT")
            << Burst { { SIGQUIT, false }, { SIGABRT, false }, { SIGINT, false } };
        // A stopped session: SIGTERM and at once SIGHUP to every process.
        QTest::newRow("SIGTERM, then SIGHUP") << Burst { { SIGTERM, false }, { SIGHUP, false } };
        // A closed terminal, and the session ending after it.
        QTest::newRow("SIGHUP to the group, then SIGTERM")
            << Burst { { SIGHUP, true }, { SIGTERM, false } };
    }

    void signalsInABurst()
    {
        QFETCH(Burst, burst);
        for (int round = 0; round < 3; ++round) {
            SignalCheck check;
            QVERIFY(check.start({ "--log-file", "install", "threads", "attempt", "forked" }));
            const qint64 pid = check.pid();
            QVERIFY(check.signalsAndWait(burst));
            QCOMPARE(check.process().exitStatus(), QProcess::NormalExit);
            QVERIFY2(check.process().exitCode() == 0, qPrintable(check.standardError().join('\n')));
            // The tunnel killed by the handler or by the group's signal: once
            // the group's signal has ended it, the client's own handle on it
            // may reap it before the restart, and then only its absence
            // shows. The forked child, which nothing of the client waits
            // for, by a signal too, never restarted.
            const QList<int> endings = check.childEndings();
            QCOMPARE(endings.size(), 2);
            QVERIFY2(endings.at(0) >= 0 && endings.at(1) > 0,
                qPrintable(QStringLiteral("round %1: ").arg(round)
                    + check.unsignalled().join(QStringLiteral(", "))));
            QCOMPARE(check.record().mid(2, 6),
                QStringList(
                    { "pid " + QString::number(pid), "uid 0 0 0", "blocked 0000000000000000",
                        cleanUpIgnores, "pending none none", "alarm set" }));
            QStringList lines = handlerLines(check.logFile());
            lines.removeAll("D Kill VPN process");
            QCOMPARE(lines, QStringList({ "D Exiting gracefully...", executeLine(SIGNAL_CHECK) }));
        }
    }

    // A broken pipe or a file grown to its limit fails the one write: the
    // client runs on, and a later signal still ends it through the clean-up.
    // The programs it starts get the default.
    void writeSignalsLeaveTheClientRunning_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGPIPE") << int(SIGPIPE);
        QTest::newRow("SIGXFSZ") << int(SIGXFSZ);
    }

    void writeSignalsLeaveTheClientRunning()
    {
        QFETCH(int, signalNumber);

        SignalCheck check;
        QVERIFY(check.start({ "--log-file", "install", "attempt" }));
        QCOMPARE(ignoredSignals(check.children.value(0)) & (1ULL << (signalNumber - 1)), 0ULL);
        const qint64 pid = check.pid();
        QCOMPARE(::kill(pid_t(pid), signalNumber), 0);
        QTRY_VERIFY(!hasPending(pid, signalNumber));
        // Ended by the signal, its id would now be 0: a signal to it, the
        // test's own group.
        QVERIFY2(check.process().state() == QProcess::Running,
            qPrintable(QStringLiteral("ended by signal %1").arg(check.process().exitCode())));
        QVERIFY(check.signalAndWait(SIGTERM));
        QCOMPARE(check.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(check.process().exitCode(), 0);
        QCOMPARE(check.record().mid(1, 2),
            QStringList({ "argument --cleanup", "pid " + QString::number(pid) }));
        QCOMPARE(check.childEndings(), QList<int> { SIGKILL });
    }

    // Qt reports a lost display and exits: reported in the main thread (X11)
    // or in another (Wayland's reader), the report restarts the client
    // before the exit, as a signal does; without the engine's handler it
    // changes nothing.
    void displayLossRestartsInCleanUpMode_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("main thread")
            << QStringList { "install", "attempt", "display-lost" } << true;
        QTest::newRow("another thread")
            << QStringList { "install", "attempt", "display-lost-thread" } << true;
        QTest::newRow("not installed") << QStringList { "attempt", "display-lost" } << false;
    }

    void displayLossRestartsInCleanUpMode()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, restarts);

        SignalCheck check;
        QVERIFY(check.start(QStringList { "--log-file" } + steps));
        const qint64 pid = check.pid();
        // Replaced by the clean-up, or back from the report.
        QProcess &process = check.process();
        QVERIFY(QTest::qWaitFor(
            [&process] { return process.state() == QProcess::NotRunning || process.canReadLine(); },
            kelvoran::test::scaled(60000)));
        if (!restarts) {
            QCOMPARE(process.readLine().trimmed(), QByteArray("went on"));
            QVERIFY(!QFile::exists(check.recordPath()));
            QVERIFY(check.signalAndWait(SIGTERM));
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
            QCOMPARE(check.childEndings(), QList<int> { SIGTERM });
            return;
        }
        QVERIFY2(!process.canReadLine(), "it went on after the report");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Killed, and reaped by its handle in the main thread when that thread
        // ran on meanwhile.
        const QList<int> endings = check.childEndings();
        QVERIFY2(endings == QList<int> { SIGKILL } || endings == QList<int> { 0 },
            qPrintable(check.unsignalled().join(", ")));
        QCOMPARE(check.record().mid(1, 6),
            QStringList({ "argument --cleanup", "pid " + QString::number(pid), "uid 0 0 0",
                "blocked 0000000000000000", cleanUpIgnores, "pending none none" }));
        QCOMPARE(handlerLines(check.logFile()),
            QStringList({ "W display lost", "D Exiting gracefully...", "D Kill VPN process",
                executeLine(SIGNAL_CHECK) }));
    }

    // A program that is not the client, as a test program, restarts the
    // executable it is told to, never itself.
    void signalRestartsTheTarget()
    {
        QTemporaryDir directory;
        const QString target = directory.filePath("kelvoran");
        QVERIFY(QFile::copy(SIGNAL_CHECK, target));
        SignalCheck check;
        QVERIFY(check.start({ "--log-file", "target=" + target, "install", "attempt" }));
        const qint64 pid = check.pid();
        QVERIFY(check.signalAndWait(SIGTERM));
        QCOMPARE(check.process().exitCode(), 0);
        QCOMPARE(check.record().mid(0, 3),
            QStringList(
                { "argument kelvoran", "argument --cleanup", "pid " + QString::number(pid) }));
        QCOMPARE(handlerLines(check.logFile()).last(), executeLine(target));
    }

    void signalWithoutRestart_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("crashSignal");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QList<int>>("childEndings");
        QTest::addColumn<QStringList>("lines");

        // Before installSigTermHandler: the signal's default effect.
        QTest::newRow("not installed") << "original" << QStringList { "attempt" } << int(SIGTERM)
                                       << 0 << QList<int> { SIGTERM } << QStringList();
        QTest::newRow("executable deleted")
            << "deleted" << QStringList { "install", "attempt" } << int(SIGKILL) << 0
            << QList<int> { SIGKILL }
            << QStringList { "D Exiting gracefully...", "D Kill VPN process",
                   "D Error: exact path of Kelvoran unknown.", "D Try to kill itself {pid}" };
        // The exec fails: the process must not run on with its tunnel killed.
        QTest::newRow("executable not executable")
            << "not executable" << QStringList { "install", "attempt" } << 0 << 1
            << QList<int> { SIGKILL }
            << QStringList { "D Exiting gracefully...", "D Kill VPN process", "D Execute {path}",
                   "W Execute Error: 13" };
    }

    // The tunnel programs the handler does not track (a userspace WireGuard
    // daemon, a wrapper) are the restarted image's children: the program's
    // clean-up run mode ends them.
    void cleanUpEndsUntrackedTunnelPrograms_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void cleanUpEndsUntrackedTunnelPrograms()
    {
        QFETCH(int, signalNumber);

        SignalCheck check;
        QVERIFY(
            check.start({ "target=" + QString(KELVORAN_BINARY), "install", "attempt", "daemon" }));
        QCOMPARE(check.children.size(), 2);
        const pid_t daemon = check.children.takeLast();
        QVERIFY(check.signalAndWait(signalNumber));
        QCOMPARE(check.process().exitStatus(), QProcess::NormalExit);
        // Ended and reaped by the clean-up; else it would now be this
        // process's child, running on.
        QCOMPARE(::kill(daemon, 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    void signalWithoutRestart()
    {
        QFETCH(QString, executable);
        QFETCH(QStringList, steps);
        QFETCH(int, crashSignal);
        QFETCH(int, exitCode);
        QFETCH(QList<int>, childEndings);
        QFETCH(QStringList, lines);

        QTemporaryDir copies;
        QString program = SIGNAL_CHECK;
        if (executable != "original") {
            program = copies.filePath("kelvoran_signal_check");
            QVERIFY(QFile::copy(SIGNAL_CHECK, program));
        }
        SignalCheck check(program);
        QVERIFY(check.start(steps));
        if (executable == "deleted")
            QVERIFY(QFile::remove(program));
        if (executable == "not executable")
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ReadOther));
        const QString pid = QString::number(check.pid());
        QVERIFY(check.signalAndWait(SIGTERM));

        if (crashSignal != 0) {
            QCOMPARE(check.process().exitStatus(), QProcess::CrashExit);
            QCOMPARE(check.process().exitCode(), crashSignal);
        } else {
            QCOMPARE(check.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(check.process().exitCode(), exitCode);
        }
        QCOMPARE(check.childEndings(), childEndings);
        QVERIFY2(!QFile::exists(check.recordPath()), "no clean-up run started");
        lines.replaceInStrings("{pid}", pid);
        lines.replaceInStrings("{path}", QFileInfo(program).absoluteFilePath() + " --cleanup");
        QCOMPARE(handlerLines(check.standardError()), lines);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestTerminationSignal)
#include "tst_terminationsignal.moc"
