/*
 * Runs terminateProgram, terminatePrograms and isKillallAvailable with the ids of the test user.
 * The tests of arguments, names and lists write a shell script into a shared temporary directory,
 * pass its path in KillallOptions and read back the calls it recorded. The version probe has ended
 * when the tested function returns, while the killer goes on as a child of the application and has
 * to be waited for. The last test sets the installed killall on two processes of one name, one of
 * them root's.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/linux/RootSwitch.h"
#include "os/linux/UserChildProcess.h"
#include "os/linux/terminatePrograms.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <unistd.h>

using kelvoran::test::LogCapture;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// A file that cannot be opened gives an empty list, so a record that was never written reads as no
// calls. Skipping empty parts drops the one after the last line feed.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// A zombie keeps its entry in /proc, so false means the process has ended and has also been
// reaped.
bool isAlive(pid_t pid)
{
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Every killer deletes itself once killall has ended; until then the
// application holds it.
bool killersGone()
{
    return QCoreApplication::instance()->findChildren<QProcess *>().isEmpty();
}

} // namespace

// killall runs as the test user with the program's ids (saved id 0). A
// recording fake shows the arguments; the installed killall shows what they do.
class TestKillall : public QObject {
    Q_OBJECT

private:
    // A killall that records every call as one line of its arguments and
    // answers "--version" with the given shell lines.
    KillallOptions fakeKillall(const QByteArray &versionAnswer)
    {
        // The directory serves all rows and the script appends, so without this the calls of an
        // earlier row would be counted again.
        QFile::remove(recordPath());
        const QString path = m_dir.filePath(QStringLiteral("killall"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // $* joins the arguments with blanks: a call takes one line, but the borders between
        // arguments are lost. killerArguments checks those in the log line instead.
        file.write("#!/bin/sh\necho \"$*\" >> " + QFile::encodeName(recordPath())
            + "\nif [ \"$1\" = --version ]; then\n" + versionAnswer + "\nfi\n");
        // Closed before it is run, since Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        if (!TestUser::own(path))
            return {};
        KillallOptions options;
        options.path = path;
        // Keeps the hanging probe to about a second, against the 60 seconds its script would
        // sleep.
        options.probeTimeoutSeconds = 1;
        return options;
    }

    QString recordPath() const { return m_dir.filePath(QStringLiteral("calls")); }

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // QSignalSpy stores signal arguments as QVariant and needs the type of the second argument
        // of finished registered.
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(m_dir.isValid());
        // The fake runs with the user's ids and creates its record here, so the directory has to
        // be that user's.
        QVERIFY(TestUser::own(m_dir.path()));
    }

    // No killer may outlive its test.
    void cleanup() { QTRY_VERIFY_WITH_TIMEOUT(killersGone(), 20000); }

    // The option -n 0 is expected only where standard error names version 23.6; an older version,
    // a text on the wrong stream and a probe without an answer lead to the call without it.
    void killerArguments_data()
    {
        QTest::addColumn<QByteArray>("versionAnswer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedCall");

        const QByteArray version23 = "echo 'killall (PSmisc) 23.6' >&2";
        QTest::newRow("version 23 on standard error") << version23 << "vpnwatch"
                                                      << "-9 -n 0 -- vpnwatch";
        QTest::newRow("version 22") << QByteArray("echo 'killall (PSmisc) 22.21' >&2") << "vpnwatch"
                                    << "-9 -- vpnwatch";
        QTest::newRow("version text on standard output only")
            << QByteArray("echo 'killall (PSmisc) 23.6'") << "vpnwatch"
            << "-9 -- vpnwatch";
        // Killed after the probe time-out; the pid file tells which process to look for.
        QTest::newRow("probe hangs") << QByteArray(
            "echo $$ > " + QFile::encodeName(m_dir.filePath("probe")) + "\nexec sleep 60")
                                     << "vpnwatch"
                                     << "-9 -- vpnwatch";
        // The two dashes end the options, so killall takes --user=root as a process name.
        QTest::newRow("name that looks like an option") << version23 << "--user=root"
                                                        << "-9 -n 0 -- --user=root";
    }

    void killerArguments()
    {
        QFETCH(QByteArray, versionAnswer);
        QFETCH(QString, name);
        QFETCH(QString, expectedCall);

        // Only the hanging row writes this file; a leftover pid would send a later row looking for
        // a process that is not its own.
        QFile::remove(m_dir.filePath("probe"));
        const KillallOptions options = fakeKillall(versionAnswer);
        // Dropped after the fake is in place, because giving a file to another user takes root.
        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        LogCapture log;
        terminateProgram(name, options);

        const QString probe
            = QString::fromLatin1(kelvoran::test::TemporaryHome::readFile(m_dir.filePath("probe")));
        // exec keeps the shell's pid for sleep, so the recorded number still names the hanging
        // probe.
        if (!probe.isEmpty())
            QVERIFY(!isAlive(probe.trimmed().toInt()));
        // QDebug quotes each entry of a string list: the call -9 -- vpnwatch is looked for as
        // "-9", "--", "vpnwatch", which shows that the arguments were passed separately.
        QVERIFY(
            log.lines().contains(QStringLiteral("Terminating program:  \"killall\" (%1)")
                                     .arg("\"" + expectedCall.split(' ').join("\", \"") + "\"")));
        QTRY_COMPARE(readLines(recordPath()), QStringList({ "--version", expectedCall }));
    }

    void refusesNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("path") << "/usr/bin/vpnwatch";
    }

    void refusesNames()
    {
        QFETCH(QString, name);
        // This fake answers properly, so a probe started in spite of the name would leave its line
        // in the record.
        const KillallOptions options = fakeKillall("echo 'killall (PSmisc) 23.6' >&2");
        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        LogCapture log;
        terminateProgram(name, options);
        QCOMPARE(log.lines(),
            QStringList(
                QStringLiteral("Not terminating program with the invalid name \"%1\"").arg(name)));
        // The probe runs synchronously: nothing recorded means nothing started.
        QCOMPARE(readLines(recordPath()), QStringList());
    }

    void terminatesEachProgramOfList_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::newRow("empty") << QStringList() << QStringList();
        // Each name is probed for itself, hence two version calls. The list stands in sorted
        // order: a dash sorts before the digit 9, and vpnhelper before vpnwatch.
        QTest::newRow("two") << QStringList { "vpnwatch", "vpnhelper" }
                             << QStringList { "--version", "--version", "-9 -- vpnhelper",
                                    "-9 -- vpnwatch" };
    }

    void terminatesEachProgramOfList()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expectedCalls);
        const KillallOptions options = fakeKillall("echo 'killall (PSmisc) 22.21' >&2");
        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        LogCapture log;
        terminatePrograms(names, options);
        QCOMPARE(log.lines().filter("Terminating program:").size(), names.size());
        // The killers run on their own; their order is not fixed.
        QTRY_VERIFY_WITH_TIMEOUT(killersGone(), 20000);
        QStringList calls = readLines(recordPath());
        calls.sort();
        QCOMPARE(calls, expectedCalls);
    }

    void availability_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("available");
        QTest::newRow("installed") << ToolLocator::find("killall") << true;
        QTest::newRow("missing") << m_dir.filePath("none/killall") << false;
    }

    void availability()
    {
        QFETCH(QString, path);
        QFETCH(bool, available);
        KillallOptions options;
        options.path = path;
        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        QCOMPARE(isKillallAvailable(options), available);
    }

    // The installed killall ends the user's process of the name and leaves
    // root's alone: it runs with the user's ids only, whatever ids the
    // program holds.
    void endsOnlyTheUsersProcess()
    {
        // The pid makes the name unique, so killall finds no other process: pid 4321 gives kv4321,
        // well within the 15 characters the kernel keeps of a process name.
        const QString name = QStringLiteral("kv%1").arg(getpid());
        const QString program = m_dir.filePath(name);
        QVERIFY(QFile::copy(ToolLocator::find("sleep"), program));
        QVERIFY(TestUser::own(program));

        QProcess rootVictim;
        // Started before the ids are dropped, so this process of the same name belongs to root.
        rootVictim.start(program, { "60" });
        QVERIFY(rootVictim.waitForStarted(kelvoran::test::scaled(30000)));
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            UserChildProcess userVictim;
            userVictim.start(program, { "60" });
            QVERIFY(userVictim.waitForStarted(kelvoran::test::scaled(30000)));
            // Set up before the killer starts, so that a quick end of the process is not missed.
            QSignalSpy ended(
                &userVictim, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));

            // Even from inside a root section.
            switchToRoot();
            terminateProgram(name);
            dropRoot();
            QVERIFY(ended.wait(kelvoran::test::scaled(20000)));
            // Signal 9 ends the process without an exit code, which QProcess reports as a crash.
            QCOMPARE(userVictim.exitStatus(), QProcess::CrashExit);
            QTRY_VERIFY_WITH_TIMEOUT(killersGone(), 20000);
        }
        // The event loop ran while the test waited for the user's process and the killer, so an
        // end of root's process would show in the state by now.
        QCOMPARE(rootVictim.state(), QProcess::Running);
        rootVictim.kill();
        QVERIFY(rootVictim.waitForFinished(kelvoran::test::scaled(30000)));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestKillall)
#include "tst_killall.moc"
