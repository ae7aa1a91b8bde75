/*
 * Runs CommandRunner, switchToRoot and dropRoot against small shell scripts and real system tools,
 * and checks the results, log lines, ids, signals and environment that come out. A typical test
 * writes its script into the shared temporary directory as root, then takes ScopedUserIds to
 * become the plain user with root as the saved id, and then starts the runner. That order matters,
 * as the user cannot write to the directory. The helpers read ids and children from the kernel or
 * /proc, so the checks do not rely on what the runner says of itself. The tests that give up root
 * for good or expect the process to end do so in a forked child, which reports through a pipe.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/ProgramStarts.h"
#include "os/linux/CommandRunner.h"
#include "os/linux/RootSwitch.h"
#include "os/linux/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <future>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kelvoran::test::LogCapture;

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// Writes a shell script that root and the dropped user can both read and execute, and returns its
// path, or an empty string if it cannot be opened. The file is truncated first, so tests and data
// rows can reuse a name such as "tool". The directory part of the name must exist already.
QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write("#!/bin/sh\n" + body + "\n");
    // The close flushes the text and must come before the script is run: Linux can refuse to
    // execute a file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
        | QFile::ExeOther);
    return path;
}

// The program's ids after its privilege drop, as "real effective saved".
QString userIds()
{
    // One arg() call fills both places marked %1, so uid 1000 gives "1000 1000 0": real and
    // effective are the user's and the saved id is root.
    return QStringLiteral("%1 %1 0").arg(TestUser::uid());
}

QString userGroupIds()
{
    return QStringLiteral("%1 %1 0").arg(TestUser::gid());
}

// A thread's user and group ids as the kernel tells them, "real effective
// saved" each.
QString threadIds(pid_t thread)
{
    // The path goes through this process's own task directory, so the id must belong to one of its
    // threads. A thread that has ended has no entry, and the result is then empty.
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    QStringList ids;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line "Uid: 1000 1000 0 0" holds the real, effective, saved and filesystem ids. Taking
        // three fields from index 1 drops the label and the last id and leaves "1000 1000 0". The
        // kernel lists Uid before Gid, so the joined result has the user's three ids first.
        if (line.startsWith("Uid:") || line.startsWith("Gid:"))
            ids << QString::fromLatin1(line.simplified()).split(' ').mid(1, 3).join(' ');
    }
    return ids.join(' ');
}

QString currentUserIds()
{
    // The kernel keeps ids for each thread, so this tells the state of the calling thread alone;
    // threadIds() is there for the others.
    uid_t real, effective, saved;
    getresuid(&real, &effective, &saved);
    return QStringLiteral("%1 %2 %3").arg(real).arg(effective).arg(saved);
}

QString currentGroupIds()
{
    gid_t real, effective, saved;
    getresgid(&real, &effective, &saved);
    return QStringLiteral("%1 %2 %3").arg(real).arg(effective).arg(saved);
}

// Children of this process running the named program.
QList<pid_t> childrenNamed(const QString &name)
{
    // Walks the numeric entries of /proc. A process may end between the listing and the open, so
    // an entry that cannot be opened is skipped and is no error.
    QList<pid_t> children;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString text = QString::fromLocal8Bit(stat.readAll());
        // The name in parentheses may itself hold spaces or a ')', so the fields are counted from
        // the last ')'. For "42 (sleep) S 7 ..." close is 9, the name is the 5 characters from
        // index 4, and the rest starts at index 11 with "S", "7", which puts the parent's pid at
        // index 1. The kernel cuts names to 15 characters, so a longer one finds no match.
        const int close = text.lastIndexOf(')');
        const QString comm = text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1);
        const QStringList rest = text.mid(close + 2).split(' ');
        if (comm == name && rest.value(1).toInt() == getpid())
            children.append(pid);
    }
    return children;
}

bool isAlive(pid_t pid)
{
    // A process that has ended but was not waited for still has its /proc entry. A false result
    // therefore means the child was reaped as well as killed.
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Sets environment variables for as long as it lives.
class ScopedEnvironment {
public:
    // Remembers the present value, then overwrites it. The name is kept as a pointer, so it must
    // outlive this object; string literals do.
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // Undone newest first, so a variable set twice ends with the value it had before the first
        // call and not the one in between.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        // qgetenv() gives an empty array for an unset variable as well as for an empty one, so the
        // difference has to be kept apart to restore it.
        bool wasSet;
    };
    QList<Saved> m_saved;
};

} // namespace

// The runner is tested the way the program uses it: from a process whose real
// and effective ids are a plain user's, with root only as the saved id.
class TestCommandRunner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY(m_dir.isValid());
        // QTemporaryDir makes its directory for the owner alone. Without read and search rights
        // for others, code running with the user's ids could not reach the scripts in it.
        QVERIFY(QFile::setPermissions(m_dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther));
    }

    void reportsExitAndOutput_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QProcess::ExitStatus>("exitStatus");
        QTest::addColumn<QString>("standardOutput");
        QTest::addColumn<QString>("standardError");

        QTest::newRow("success") << QByteArray("echo done") << true << 0 << QProcess::NormalExit
                                 << "done\n"
                                 << "";
        QTest::newRow("failure keeps output")
            << QByteArray("echo partial; echo 'no such route' >&2; exit 1") << false << 1
            << QProcess::NormalExit << "partial\n"
            << "no such route\n";
        // The shell sends the signal to itself through $$, so the tool dies by it. The exit code
        // is then the signal's number, told apart from an ordinary code by CrashExit, and the
        // output written before the crash is kept.
        QTest::newRow("crash") << QByteArray("echo before; kill -SEGV $$") << false << int(SIGSEGV)
                               << QProcess::CrashExit << "before\n"
                               << "";
        // The tool writes five bytes, "ab", a NUL and "cd", and the text handed out ends before
        // the NUL.
        QTest::newRow("text stops at NUL")
            << QByteArray("printf 'ab\\000cd'") << true << 0 << QProcess::NormalExit << "ab"
            << "";
        QTest::newRow("utf-8") << QByteArray("printf 'gr\\303\\274n'") << true << 0
                               << QProcess::NormalExit << QString::fromUtf8("gr\xc3\xbcn") << "";
    }

    void reportsExitAndOutput()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, succeeded);
        QFETCH(int, exitCode);
        QFETCH(QProcess::ExitStatus, exitStatus);
        QFETCH(QString, standardOutput);
        QFETCH(QString, standardError);

        // Written while still root, before ScopedUserIds below: the directory can be written by
        // its owner alone.
        const QString program = writeScript(m_dir, "tool", script);
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        CommandRunner runner(program, 10000, 10000);
        runner.run({});
        QCOMPARE(runner.succeeded(), succeeded);
        QCOMPARE(runner.exitCode(), exitCode);
        QCOMPARE(runner.exitStatus(), exitStatus);
        QCOMPARE(runner.standardOutput(), standardOutput);
        QCOMPARE(runner.standardError(), standardError);
        // The run raises root to start the tool, so the ids are read again afterwards to show that
        // it came back to the user's.
        QCOMPARE(currentUserIds(), userIds());
        QCOMPARE(currentGroupIds(), userGroupIds());
    }

    void logsTheRunExactly_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");

        // %1 is the program. Lines are trimmed in the log and blank ones kept.
        QTest::newRow("output on both streams")
            << QByteArray("printf 'first\\n\\n  padded  \\n'; printf 'warn' >&2; exit 3")
            << QStringList { "one", "two" }
            << QStringList { R"(Starting  "%1 one two")",
                   R"("%1"  ===  "stdout"  ==>> [init]  ===)",
                   R"("%1"  ===  "stdout"  ==>>  "first")", R"("%1"  ===  "stdout"  ==>>  "")",
                   R"("%1"  ===  "stdout"  ==>>  "padded")",
                   R"("%1"  ===  "stdout"  ==>> [end]  ===)",
                   R"("%1"  ===  "stderr"  ==>> [init]  ===)",
                   R"("%1"  ===  "stderr"  ==>>  "warn")",
                   R"("%1"  ===  "stderr"  ==>> [end]  ===)",
                   R"("%1"  === exit code:  3 , exit status:  QProcess::NormalExit  ===)" };
        // The program and its arguments are joined by a space even when there are none, hence the
        // blank before the closing quote in the first line.
        QTest::newRow("silent, no arguments")
            << QByteArray("exit 0") << QStringList {}
            << QStringList { R"(Starting  "%1 ")", R"("%1"  ===  "stdout"  ==>> [empty]  ===)",
                   R"("%1"  ===  "stderr"  ==>> [empty]  ===)",
                   R"("%1"  === exit code:  0 , exit status:  QProcess::NormalExit  ===)" };
        // A program that does not start leaves exit code 0 and NormalExit, the same as a success,
        // so callers have to ask succeeded(). The log ends with that line and has no output
        // sections.
        QTest::newRow("missing program")
            << QByteArray() << QStringList { "link" }
            << QStringList { R"(Starting  "%1 link")",
                   R"("%1"  failed to start, exit code:  0 , exit status:  QProcess::NormalExit)" };
    }

    void logsTheRunExactly()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);

        const QString program = script.isEmpty() ? m_dir.filePath("no-such-tool")
                                                 : writeScript(m_dir, "tool", script);
        for (QString &line : expected)
            line = line.arg(program);
        ScopedUserIds user;
        LogCapture log(LogCapture::Forwarding::On);
        CommandRunner runner(program, 10000, 10000);
        runner.run(arguments);
        // The whole list is compared, so an extra, absent or reordered line fails the test as well
        // as a changed one.
        QCOMPARE(log.defaultLines(QtDebugMsg), expected);
        QCOMPARE(log.defaultLines(QtWarningMsg), QStringList());
    }

    // The dump of a WireGuard link prints its private key first, and wg
    // echoes a line of a file it cannot parse on standard error.
    void secretOutputNeverReachesTheLog()
    {
        const QString program = writeScript(m_dir, "wg",
            "printf 'PRIVATEKEYabc=\\tPUBLICKEYdef=\\t51820\\toff\\n'; echo PRIVATEKEYerr >&2");
        ScopedUserIds user;
        {
            LogCapture log(LogCapture::Forwarding::On);
            CommandRunner runner(program, 10000, 10000);
            runner.run({ "show", "kelvoran-wg", "dump" });
            QVERIFY2(log.defaultLines(QtDebugMsg).join('\n').contains("PRIVATEKEYabc="),
                "a plain run logs the output, so the probe below can see it");
        }
        // A fresh capture, opened after the first one has gone out of scope. The plain run's lines
        // hold the key and would otherwise fail the search below.
        LogCapture log(LogCapture::Forwarding::On);
        CommandRunner runner(program, 10000, 10000);
        runner.runWithSecretOutput({ "show", "kelvoran-wg", "dump" });
        QVERIFY(runner.succeeded());
        // Hiding concerns the log alone: the caller still gets the full text of both streams.
        QCOMPARE(runner.standardOutput(), QString("PRIVATEKEYabc=\tPUBLICKEYdef=\t51820\toff\n"));
        QCOMPARE(runner.standardError(), QString("PRIVATEKEYerr\n"));
        const QString logged
            = log.defaultLines(QtDebugMsg).join('\n') + log.defaultLines(QtWarningMsg).join('\n');
        QVERIFY2(!logged.contains("PRIVATEKEY"), qPrintable(logged));
        QCOMPARE(log.defaultLines(QtDebugMsg),
            QStringList({ QStringLiteral(R"(Starting  "%1 show kelvoran-wg dump")").arg(program),
                QStringLiteral(R"("%1"  ===  "stdout"  ==>> [hidden]  ===)").arg(program),
                QStringLiteral(R"("%1"  ===  "stderr"  ==>> [hidden]  ===)").arg(program),
                QStringLiteral(
                    R"("%1"  === exit code:  0 , exit status:  QProcess::NormalExit  ===)")
                    .arg(program) }));
    }

    void runAgainStartsWithEmptyOutput()
    {
        // The closing "true" makes the script succeed with or without the argument. The second run
        // prints nothing, so any text found after it would be left over from the first.
        const QString program
            = writeScript(m_dir, "tool", "[ \"$1\" = speak ] && echo spoken; true");
        ScopedUserIds user;
        CommandRunner runner(program, 10000, 10000);
        runner.run({ "speak" });
        QCOMPARE(runner.standardOutput(), QString("spoken\n"));
        runner.run({});
        QVERIFY(runner.succeeded());
        QCOMPARE(runner.standardOutput(), QString());
    }

    // A batch for a tool goes in on its standard input, and into the log.
    void inputReachesTheTool()
    {
        // cat copies until its input ends, so the runner has to close the tool's standard input
        // after writing. Otherwise "end" is not printed and the run goes into its timeout.
        const QString program = writeScript(m_dir, "tool", "cat; echo \"$1\"");
        ScopedUserIds user;
        LogCapture log(LogCapture::Forwarding::On);
        CommandRunner runner(program, 10000, 10000);
        runner.run({ "end" }, "*filter\n-N CHAIN\n");
        QVERIFY(runner.succeeded());
        QCOMPARE(runner.standardOutput(), QString("*filter\n-N CHAIN\nend\n"));
        const QStringList lines = log.defaultLines(QtDebugMsg);
        QCOMPARE(lines.mid(1, 4),
            QStringList({ QStringLiteral(R"("%1"  ===  "stdin"  ==>> [init]  ===)").arg(program),
                QStringLiteral(R"("%1"  ===  "stdin"  ==>>  "*filter")").arg(program),
                QStringLiteral(R"("%1"  ===  "stdin"  ==>>  "-N CHAIN")").arg(program),
                QStringLiteral(R"("%1"  ===  "stdin"  ==>> [end]  ===)").arg(program) }));
    }

    // The child runs fully as root, so the runner must regain root to kill it.
    void childOutlivingItsTimeoutIsKilled()
    {
        const QString sleep = ToolLocator::find("sleep");
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        QList<pid_t> first;
        {
            // The last argument is the time allowed for finishing. With 200 against a sleep of 30
            // seconds, the run gives up long before the tool ends.
            CommandRunner runner(sleep, 10000, 200);
            LogCapture log(LogCapture::Forwarding::On);
            runner.run({ "30" });
            QVERIFY(!runner.succeeded());
            QCOMPARE(runner.exitCode(), 0);
            QCOMPARE(log.defaultLines(QtDebugMsg).value(1),
                QStringLiteral(
                    R"("%1"  did not finish in time, it will be killed, exit code:  0 , exit status:  QProcess::NormalExit)")
                    .arg(sleep));
            QCOMPARE(log.defaultLines(QtDebugMsg).last(),
                QStringLiteral(R"("%1"  === the process is still running  ===)").arg(sleep));
            // Giving up does not end the child at once: it is still running when run() returns. It
            // goes when the runner is used again or destroyed, and the test covers both ways.
            first = childrenNamed("sleep");
            QCOMPARE(first.size(), 1);

            // The second run must first end the old child, so exactly one sleep is left. Its pid
            // is then kept to check, after the closing brace, that the destructor ends it too.
            runner.run({ "30" });
            QVERIFY(!isAlive(first.first()));
            QCOMPARE(childrenNamed("sleep").size(), 1);
            first = childrenNamed("sleep");
            QCOMPARE(currentUserIds(), userIds());
        }
        QVERIFY(!isAlive(first.first()));
        QCOMPARE(currentUserIds(), userIds());
        QCOMPARE(currentGroupIds(), userGroupIds());
    }

    void childRunsWithAllIdsRoot()
    {
        // Asks the group database for root's groups before the ids are dropped. The child must
        // have this list and not the supplementary groups of the user.
        QString rootGroups;
        QCOMPARE(NamespaceSandbox::run("id", { "-G", "root" }, &rootGroups), 0);
        ScopedUserIds user;
        CommandRunner runner(ToolLocator::find("cat"), 10000, 10000);
        runner.run({ "/proc/self/status" });
        QVERIFY(runner.succeeded());
        const QString status = runner.standardOutput();
        // The four columns are the real, effective, saved and filesystem ids. The effective id
        // alone would not do, as some tools compare it with the real one.
        QVERIFY2(status.contains("\nUid:\t0\t0\t0\t0\n"), qPrintable(status));
        QVERIFY2(status.contains("\nGid:\t0\t0\t0\t0\n"), qPrintable(status));
        QVERIFY2(status.contains("\nGroups:\t" + rootGroups.trimmed() + " \n"), qPrintable(status));
    }

    // The child shares the client's memory until its exec: none of the
    // client's handlers, ignored or blocked signals reach the tool, and only
    // a tool that started counts as a program started. A signal sent to end
    // the client stays ignored where the client ignores it, as its clean-up
    // does: the tools share its process group.
    void childStartsWithDefaultSignalsAndIsCounted_data()
    {
        // The expected value is the kernel's hexadecimal mask, where signal n is bit n - 1: SIGHUP
        // (1) gives 1, SIGSEGV (11) gives 400 and SIGTERM (15) gives 4000. SIGPIPE (13) would give
        // 1000, but it is to be reset, so its mask is 0.
        QTest::addColumn<int>("ignored");
        QTest::addColumn<QString>("toolIgnores");
        QTest::newRow("SIGPIPE ignored") << int(SIGPIPE) << "0000000000000000";
        QTest::newRow("SIGHUP ignored") << int(SIGHUP) << "0000000000000001";
        QTest::newRow("SIGTERM ignored") << int(SIGTERM) << "0000000000004000";
        // A fault's signal sent to end the client, ignored as the others.
        QTest::newRow("SIGSEGV ignored") << int(SIGSEGV) << "0000000000000400";
    }

    void childStartsWithDefaultSignalsAndIsCounted()
    {
        QFETCH(int, ignored);
        QFETCH(QString, toolIgnores);
        // Sets up the three states a child could inherit: one signal ignored, SIGUSR1 with a
        // handler and SIGUSR2 blocked. An exec resets handlers by itself but keeps ignored and
        // blocked signals, so those two need work from the runner.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction handle = {};
        handle.sa_handler = [](int) {};
        struct sigaction oldIgnored;
        struct sigaction oldUser;
        QCOMPARE(sigaction(ignored, &ignore, &oldIgnored), 0);
        QCOMPARE(sigaction(SIGUSR1, &handle, &oldUser), 0);
        sigset_t blocked;
        sigset_t previous;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        QCOMPARE(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);

        ScopedUserIds user;
        // The count covers the whole process and earlier tests have added to it, so the check uses
        // the difference. Two runs follow, and the one whose program does not exist must not
        // count, which leaves 1.
        const int started = ProgramStarts::count();
        CommandRunner runner(ToolLocator::find("cat"), 10000, 10000);
        runner.run({ "/proc/self/status" });
        CommandRunner missing(m_dir.filePath("no-such-tool"), 10000, 10000);
        missing.run({});
        // The mask and handlers are put back before the first check, because a failed check
        // returns from the function at once and would leave them changed for later tests.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        sigaction(ignored, &oldIgnored, nullptr);
        sigaction(SIGUSR1, &oldUser, nullptr);

        QVERIFY(runner.succeeded());
        const QString status = runner.standardOutput();
        for (const QString field : { "SigBlk", "SigCgt" })
            QVERIFY2(status.contains("\n" + field + ":\t0000000000000000\n"), qPrintable(status));
        QVERIFY2(status.contains("\nSigIgn:\t" + toolIgnores + "\n"), qPrintable(status));
        QCOMPARE(ProgramStarts::count() - started, 1);
    }

    // They refuse to work when only the effective ids are root.
    void firewallToolsWorkFromDroppedIds_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("iptables") << "iptables";
        QTest::newRow("ip6tables") << "ip6tables";
    }

    void firewallToolsWorkFromDroppedIds()
    {
        QFETCH(QString, tool);
        const QString program = ToolLocator::firstExisting({ "/sbin/" + tool, "/bin/" + tool });
        QVERIFY(!program.isEmpty());
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        CommandRunner runner(program, 10000, 10000);
        runner.run({ "-S" });
        QVERIFY2(runner.succeeded(),
            qPrintable(QString::number(runner.exitCode()) + runner.standardError()));
        // The policy line comes from the kernel's table, so finding it shows that the tool really
        // read the rules and did not merely exit with 0.
        QVERIFY2(runner.standardOutput().contains("-P OUTPUT ACCEPT"),
            qPrintable(runner.standardOutput()));
        QCOMPARE(currentUserIds(), userIds());
    }

    // The user's search path, loader and Qt variables never reach a root child.
    void rootChildIgnoresTheUsersEnvironment()
    {
        // Both fake programs create this file when run. Its absence at the end shows that neither
        // was started, whatever the runner reported.
        const QString marker = m_dir.filePath("fake-ran");
        QDir(m_dir.path()).mkpath("bin");
        const QByteArray fake = "touch '" + QFile::encodeName(marker) + "'";
        writeScript(m_dir, "bin/systemctl", fake);
        writeScript(m_dir, "bin/kelvoran-only-on-path", fake);

        ScopedEnvironment environment;
        // The fake directory goes in front, so a lookup through the user's PATH would find the
        // fake systemctl before the real one.
        environment.set("PATH", QFile::encodeName(m_dir.filePath("bin")) + ":" + qgetenv("PATH"));
        environment.set("LD_LIBRARY_PATH", QFile::encodeName(m_dir.path()));
        environment.set("LD_PRELOAD", "libkelvoran-missing.so");
        environment.set("QT_PLUGIN_PATH", QFile::encodeName(m_dir.path()));
        // The language is the one variable set here that should get through; the checks below
        // expect it next to a fixed PATH.
        environment.set("LANG", "C.UTF-8");
        ScopedUserIds user;

        CommandRunner env(ToolLocator::find("env"), 10000, 10000);
        env.run({});
        QVERIFY(env.succeeded());
        const QStringList variables = env.standardOutput().split('\n', Qt::SkipEmptyParts);
        QVERIFY2(variables.contains("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
            qPrintable(env.standardOutput()));
        QVERIFY2(variables.contains("LANG=C.UTF-8"), qPrintable(env.standardOutput()));
        for (const QString &variable : variables)
            QVERIFY2(
                !variable.startsWith("LD_") && !variable.startsWith("QT_"), qPrintable(variable));

        // A bare name has to be found in the system directories. The real tool's version text
        // begins with "systemd ", which the fake would not print.
        CommandRunner systemctl("systemctl", 10000, 10000);
        systemctl.run({ "--version" });
        QVERIFY2(systemctl.standardOutput().startsWith("systemd "),
            qPrintable(systemctl.standardOutput()));
        CommandRunner onlyOnPath("kelvoran-only-on-path", 10000, 10000);
        onlyOnPath.run({});
        QVERIFY(!onlyOnPath.succeeded());
        QVERIFY(!QFile::exists(marker));
    }

    // A run ends any section opened by switchToRoot: the switch is not counted.
    void rootSwitchAlwaysDropsToTheRealIds()
    {
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        LogCapture log(LogCapture::Forwarding::On);
        switchToRoot();
        // Raising changes the effective id alone: with uid 1000, "1000 1000 0" becomes "1000 0 0".
        // The real id still names the user to drop back to.
        QCOMPARE(currentUserIds(), QStringLiteral("%1 0 0").arg(TestUser::uid()));
        QCOMPARE(currentGroupIds(), QStringLiteral("%1 0 0").arg(TestUser::gid()));
        dropRoot();
        QCOMPARE(currentUserIds(), userIds());
        QCOMPARE(currentGroupIds(), userGroupIds());
        QCOMPARE(
            log.defaultLines(QtDebugMsg), QStringList({ "switching to root", "dropping root" }));

        // No dropRoot() follows this switch, yet the ids must be the user's after the run, because
        // the runner's own drop ends the section. Code that needs root after a run has to switch
        // again.
        switchToRoot();
        CommandRunner runner(ToolLocator::find("true"), 10000, 10000);
        runner.run({});
        QVERIFY(runner.succeeded());
        QCOMPARE(currentUserIds(), userIds());
        QCOMPARE(currentGroupIds(), userGroupIds());
        QCOMPARE(log.defaultLines(QtWarningMsg), QStringList());
    }

    // Root is raised in the calling thread alone: the program's other threads
    // (Qt's network, D-Bus, QML and pool threads) go on as the user meanwhile.
    void rootIsRaisedInTheCallingThreadAlone()
    {
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        std::atomic<pid_t> otherThread { 0 };
        // Holds the second thread until its ids have been read; if it ended earlier, its /proc
        // entry would be gone.
        std::promise<void> done;
        std::thread other([&otherThread, finished = done.get_future()] {
            otherThread = pid_t(syscall(SYS_gettid));
            finished.wait();
        });
        QTRY_VERIFY(otherThread != 0);
        // The setuid family of functions in glibc changes all threads of the process. A raise made
        // through them would show up in the waiting thread and fail the comparison below.
        switchToRoot();
        const QString own = currentUserIds() + ' ' + currentGroupIds();
        const QString others = threadIds(otherThread);
        dropRoot();
        done.set_value();
        other.join();
        // Compared only after the drop and the join, since a failed comparison returns at once and
        // would leave root raised and the thread still joinable.
        QCOMPARE(own, QStringLiteral("%1 0 0 %2 0 0").arg(TestUser::uid()).arg(TestUser::gid()));
        QCOMPARE(others, userIds() + ' ' + userGroupIds());
        QCOMPARE(threadIds(pid_t(syscall(SYS_gettid))), userIds() + ' ' + userGroupIds());
    }

    // Started without root (no saved id 0), the program cannot raise its ids:
    // each failed call is only a warning and the tool still runs, as the user.
    // The ids cannot be won back, so this runs in a child process.
    void failedRaiseIsOnlyAWarning()
    {
        int channel[2];
        QCOMPARE(::pipe(channel), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(channel[0]);
            QByteArray report;
            const gid_t group = TestUser::gid();
            // The groups and group ids go first, because without user id 0 the process may no
            // longer change them. Setting all three ids also clears the saved one, so there is no
            // way back to root. If a step fails, the report stays empty and the comparison in the
            // parent fails.
            if (::setgroups(1, &group) == 0 && ::setresgid(group, group, group) == 0
                && ::setresuid(TestUser::uid(), TestUser::uid(), TestUser::uid()) == 0) {
                LogCapture log(LogCapture::Forwarding::On);
                CommandRunner runner(ToolLocator::find("id"), 10000, 10000);
                runner.run({ "-u" });
                report = (QString::number(runner.succeeded()) + '|' + runner.standardOutput() + '|'
                    + log.defaultLines(QtWarningMsg).join('|'))
                             .toUtf8();
            }
            // The child leaves with _exit() here; returning would make it carry on with the
            // remaining tests as a second copy of the program. Status 0 means the whole report was
            // written.
            const bool written
                = ::write(channel[1], report.constData(), size_t(report.size())) == report.size();
            ::_exit(written ? 0 : 1);
        }
        ::close(channel[1]);
        QByteArray report;
        char buffer[512];
        // Reading stops when the last write end is closed, so the parent had to close its own copy
        // first. Draining the pipe before waitpid() also keeps a child with a long report from
        // blocking.
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, int(n));
        ::close(channel[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(QString::fromUtf8(report),
            QStringLiteral("1|%1\n|seteuid() failed, returned code:  -1|"
                           "setegid() failed, returned code:  -1")
                .arg(TestUser::uid()));
    }

    // A drop that fails must not leave the process running as root.
    void failedDropEndsTheProcessAtOnce_data()
    {
        QTest::addColumn<int>("refusedCall");
        QTest::addColumn<QString>("idsAtTheEnd");
        // The group goes first: a refused group change leaves both root.
        QTest::newRow("group change refused") << int(SYS_setresgid) << "euid 0 egid 0";
        // Here the group change has already succeeded, so with gid 1000 the message is logged at
        // "euid 0 egid 1000".
        QTest::newRow("user change refused")
            << int(SYS_setresuid) << QStringLiteral("euid 0 egid %1").arg(TestUser::gid());
    }

    void failedDropEndsTheProcessAtOnce()
    {
        QFETCH(int, refusedCall);
        QFETCH(QString, idsAtTheEnd);
        int channel[2];
        QCOMPARE(::pipe(channel), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(channel[0]);
            // A message handler is a plain function pointer, so the lambda cannot capture the
            // descriptor and reaches it through a static.
            static int reportTo;
            reportTo = channel[1];
            qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext &, const QString &text) {
                    // The ids are read while the message is being logged, which shows how far the
                    // drop had got at that moment.
                    const QByteArray line = QStringLiteral("%1 euid %2 egid %3: %4\n")
                                                .arg(type == QtCriticalMsg ? "critical" : "other")
                                                .arg(::geteuid())
                                                .arg(::getegid())
                                                .arg(text)
                                                .toUtf8();
                    if (::write(reportTo, line.constData(), size_t(line.size())) < 0)
                        ::_exit(3);
                });
            const gid_t group = TestUser::gid();
            // Recreates the state inside a root section: real ids of the user, effective and saved
            // ids root. Status 2 stands for a failed setup, so it cannot be mistaken for the 1
            // expected from dropRoot().
            if (::setgroups(1, &group) != 0 || ::setresgid(group, 0, 0) != 0
                || ::setresuid(TestUser::uid(), 0, 0) != 0)
                ::_exit(2);
            // Loads the system call number and compares it with the refused one. On a match the
            // jump offset 0 goes on to the next instruction, which returns EPERM; otherwise offset
            // 1 skips it and the call is allowed. It is installed after the ids are set, as that
            // setup uses the same calls.
            sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(refusedCall), 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program { sizeof filter / sizeof filter[0], filter };
            // The kernel accepts a filter from a process without CAP_SYS_ADMIN only once
            // no_new_privs is set. A filter cannot be taken off again, which is another reason to
            // do this in a child.
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
                || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                ::_exit(2);
            dropRoot();
            // Reached only if dropRoot() returns. The extra line and status 0 would then fail both
            // checks in the parent.
            qInfo("went on");
            ::_exit(0);
        }
        ::close(channel[1]);
        QByteArray report;
        char buffer[512];
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, int(n));
        ::close(channel[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 1, report.constData());
        QCOMPARE(QString::fromUtf8(report),
            QStringLiteral("critical %1: Could not drop root, ending at once: "
                           "Operation not permitted\n")
                .arg(idsAtTheEnd));
    }

private:
    // Shared by all tests of the class, so a script written under a used name replaces the earlier
    // one.
    QTemporaryDir m_dir;
};

KELVORAN_ROOT_TEST_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
