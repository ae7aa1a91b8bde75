/*
 * Runs real /bin/sh scripts through ProcessExecutor and checks both the result of execute() and
 * the text left in output(). A table covers exit codes, a crash and the limits of what counts as
 * output, while separate tests cover a missing program and a timeout. The timeout test runs one
 * executor twice, with a file in a temporary directory telling the script which run it is in.
 */
#include "os/ProcessExecutor.h"

#include "TestMain.h"

class ProcessExecutorTest : public QObject {
    Q_OBJECT

private slots:
    void execute_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("output");

        const QString sh = QStringLiteral("/bin/sh");
        QTest::newRow("exit 0 keeps the whole output with its line feed")
            << sh << QStringList { "-c", "printf 'key text\\n'" } << true << "key text\n";
        QTest::newRow("exit 1 fails but keeps what it printed")
            << sh << QStringList { "-c", "printf partial; exit 1" } << false << "partial";
        // The shell writes seven bytes, abc, NUL and def, but only the first three are kept.
        QTest::newRow("output ends at the first NUL byte")
            << sh << QStringList { "-c", "printf 'abc\\000def'" } << true << "abc";
        QTest::newRow("standard error is not the output")
            << sh << QStringList { "-c", "echo noise >&2" } << true << QString();
        // $$ is the shell's own process ID, so the executed program itself dies from the signal.
        QTest::newRow("a crash is no success")
            << sh << QStringList { "-c", "printf half; kill -SEGV $$" } << false << "half";
    }

    void execute()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, succeeds);
        QFETCH(QString, output);

        ProcessExecutor executor { QFileInfo(program), arguments };
        QVERIFY(executor.output().isNull());
        QCOMPARE(executor.execute(30000, 30000), succeeds);
        QCOMPARE(executor.output(), output);
    }

    void missingProgramIsLoggedAndFails()
    {
        ProcessExecutor executor { QFileInfo("/nonexistent/wg"), { "genkey" } };
        // Must come before execute(); the test also fails if this exact message never appears.
        QTest::ignoreMessage(QtDebugMsg, "Can not execute \"/nonexistent/wg\" , file not found");
        QVERIFY(!executor.execute(30000, 30000));
        QVERIFY(executor.output().isNull());
    }

    void timeoutFailsKeepsEarlierOutputAndEndsTheProgram()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("pid");
        // The first run finds no file, creates it and prints; the second writes its process ID
        // there and hangs. exec keeps that ID for sleep, so the file names the process that must
        // end.
        ProcessExecutor executor { QFileInfo("/bin/sh"),
            { "-c",
                QStringLiteral("if [ -e %1 ]; then echo $$ > %1; exec sleep 30; "
                               "fi; touch %1; printf first")
                    .arg(pidFile) } };
        QVERIFY(executor.execute(30000, 30000));
        QCOMPARE(executor.output(), QStringLiteral("first"));

        QVERIFY(!executor.execute(30000, 500));
        QCOMPARE(executor.output(), QStringLiteral("first"));
        const QByteArray pid = kelvoran::test::TemporaryHome::readFile(pidFile).trimmed();
        // An empty ID would make the path below plain /proc/, which exists, and would also mean
        // that the hanging branch never ran.
        QVERIFY(!pid.isEmpty());
        QVERIFY2(!QFileInfo::exists("/proc/" + pid), "the hung program is still running");
    }
};

KELVORAN_TEST_MAIN(ProcessExecutorTest)
#include "tst_processexecutor.moc"
