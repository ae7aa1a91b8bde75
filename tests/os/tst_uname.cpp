/*
 * Runs the uname wrapper against the system's utility, a path that does not exist and a script
 * that hangs, and checks what it logs and throws. Each test sets up a LogCapture before calling
 * run(), then reads the debug lines back by position or by text. A uname that runs and fails is
 * visible only in the log, while one that cannot start or does not finish raises UnameFailed.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "os/linux/Uname.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <csignal>

using kelvoran::test::LogCapture;

class TestUname : public QObject {
    Q_OBJECT

private slots:
    void logsTheSystemDescription()
    {
        LogCapture log(LogCapture::Forwarding::On);
        Uname("srvmpio").run();
        const QStringList lines = log.defaultLines(QtDebugMsg);
        // One starting line, three for standard output (init, text, end), one for the empty
        // standard error and one for the exit: 1 + 3 + 1 + 1 = 6.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), QString("Starting uname  \"-srvmpio\""));
        QCOMPARE(lines.at(1), QString("uname ===  \"stdout\"  ==>> [init]  ==="));
        QVERIFY2(lines.at(2).startsWith("uname ===  \"stdout\"  ==>>  \"Linux "),
            qPrintable(lines.at(2)));
        QVERIFY2(lines.at(2).contains(QSysInfo::kernelVersion()), qPrintable(lines.at(2)));
        QCOMPARE(lines.at(3), QString("uname ===  \"stdout\"  ==>> [end]  ==="));
        QCOMPARE(lines.at(4), QString("uname ===  \"stderr\"  ==>> [empty]  ==="));
        QCOMPARE(lines.at(5),
            QString("uname === exit code:  0 , exit status:  QProcess::NormalExit  ==="));
    }

    // Only logged: the system information is a courtesy, not a precondition.
    void rejectedOptionsAreLoggedNotThrown()
    {
        LogCapture log(LogCapture::Forwarding::On);
        Uname("Z").run();
        const QStringList lines = log.defaultLines(QtDebugMsg);
        QCOMPARE(lines.at(1), QString("uname ===  \"stdout\"  ==>> [empty]  ==="));
        QCOMPARE(lines.at(2), QString("uname ===  \"stderr\"  ==>> [init]  ==="));
        // Init is at index 2, so an end at 4 or later leaves room for at least one line of error
        // text; a missing end gives -1 and fails too.
        QVERIFY(lines.indexOf("uname ===  \"stderr\"  ==>> [end]  ===") > 3);
        QVERIFY2(lines.last().startsWith("uname === exit code:  1 ,"), qPrintable(lines.last()));
    }

    void missingProgram()
    {
        LogCapture log(LogCapture::Forwarding::On);
        Uname uname("srvmpio", "/nonexistent/uname");
        try {
            uname.run();
            QFAIL("no exception");
        } catch (const UnameFailed &failure) {
            QCOMPARE(
                failure.message(), QString("uname Failed: The program uname failed to start."));
            QCOMPARE(failure.info(),
                QString("Please check that uname utility is correctly installed in your system."));
        }
        QVERIFY(
            log.defaultLines(QtDebugMsg).last().startsWith("uname failed to start, exit code: "));
    }

    // A program that hangs is given up on, and killed when the object goes.
    void hangingProgram()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath("uname");
        const QString pidFile = dir.filePath("pid");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With exec, sleep takes over the shell's process id, so the id in the file is that of the
        // process to be killed.
        file.write(QString("#!/bin/sh\necho $$ > %1\nexec sleep 60\n").arg(pidFile).toUtf8());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));

        LogCapture log(LogCapture::Forwarding::On);
        pid_t child = 0;
        {
            Uname uname("srvmpio", script, 10000, 300);
            // The second run kills what the first left running.
            for (int run = 0; run < 2; ++run) {
                // Without this, the wait below could be satisfied by the id left from the first
                // run.
                QFile::remove(pidFile);
                try {
                    uname.run();
                    QFAIL("no exception");
                } catch (const UnameFailed &failure) {
                    QCOMPARE(failure.message(),
                        QString("uname Failed: The program uname failed to finish."));
                }
                // run() may give up before the script has written its id, and the redirection
                // creates the file empty first, so the size is polled, not the existence.
                QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
                QFile pid(pidFile);
                QVERIFY(pid.open(QIODevice::ReadOnly));
                const pid_t started = pid.readAll().trimmed().toInt();
                QVERIFY(started > 0);
                // Signal 0 only asks whether the process exists. An id of 0 would address the
                // test's own process group, hence the guard in the first round.
                if (child > 0)
                    QCOMPARE(kill(child, 0), -1);
                child = started;
            }
            QCOMPARE(log.defaultLines(QtDebugMsg).filter("uname did not finish in time").size(), 2);
            QVERIFY(log.defaultLines(QtDebugMsg)
                        .contains("uname === the process is still running  ==="));
            // The second child outlives its failed run; leaving this scope destroys the Uname,
            // after which the same query must fail.
            QCOMPARE(kill(child, 0), 0);
        }
        QCOMPARE(kill(child, 0), -1);
    }
};

KELVORAN_TEST_MAIN(TestUname)
#include "tst_uname.moc"
