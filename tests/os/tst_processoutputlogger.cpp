/*
 * Runs short /bin/sh children under a ProcessOutputLogger and checks the debug messages it writes,
 * word for word. Each test attaches a logger to a QProcess, starts the child, waits through the
 * logger and then reads the messages back from a LogCapture. The places where the capture is
 * created and the waits are made decide which messages a comparison sees. The tests also cover
 * output kept in memory, a program that cannot start, and a process object destroyed before its
 * logger.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "TestTime.h"

#include "os/ProcessOutputLogger.h"

#include <QSignalSpy>

using kelvoran::test::LogCapture;

namespace {

// A child that prints one piece of output (printf's %b escapes) for each line
// the test writes to it, and ends when its input closes.
const QStringList pieceByPiece { "-c",
    "while IFS= read -r piece; do printf '%b' \"$piece\"; done" };

// The quotes and double spaces belong to the logged text: outputLine("a") must equal "probe"  ===
// "stdout"  ==>>  "a" character for character.
QString outputLine(const QString &line)
{
    return QStringLiteral("\"probe\"  ===  \"stdout\"  ==>>  \"%1\"").arg(line);
}

// Keeps the messages that begin with the quoted name, so debug output from elsewhere cannot upset
// a comparison of whole lists.
QStringList loggedLines(const LogCapture &log)
{
    return log.defaultLines(QtDebugMsg).filter(QRegularExpression("^\"probe\""));
}

} // namespace

class TestProcessOutputLogger : public QObject {
    Q_OBJECT

private slots:
    // Lines are logged as soon as they are complete; a partial line waits for
    // the rest of it, or for the end of the process.
    void logsCompleteLinesAsTheyArrive_data()
    {
        QTest::addColumn<QStringList>("pieces");
        // Needs one entry for each piece, an empty one where nothing is logged yet, because the
        // loop reads both lists with the same index.
        QTest::addColumn<QList<QStringList>>("linesAfterEachPiece");
        QTest::addColumn<QStringList>("linesAtTheEnd");

        // "ab" has no newline and logs nothing; "c\\n" reaches the shell as a backslash and an n,
        // which printf %b turns into a newline, so the joined line "abc" appears after the second
        // piece.
        QTest::newRow("line completed by the next piece")
            << QStringList { "ab", "c\\n" } << QList<QStringList> { {}, { outputLine("abc") } }
            << QStringList();
        // "two" never gets its newline, so it is due only once the process has ended.
        QTest::newRow("last line without newline")
            << QStringList { "one\\ntwo" } << QList<QStringList> { { outputLine("one") } }
            << QStringList { outputLine("two") };
        // The complete part is trimmed as a whole before it is split into lines.
        QTest::newRow("blank lines around a line")
            << QStringList { "\\n\\nx\\n\\n" } << QList<QStringList> { { outputLine("x") } }
            << QStringList();
        // Trimming the block leaves "a \n\n b"; splitting it gives "a ", "" and " b", and each
        // line is trimmed again. The inner blank line therefore survives as an empty one.
        QTest::newRow("blank line inside a block")
            << QStringList { "  a \\n\\n b\\n" }
            << QList<QStringList> { { outputLine("a"), outputLine(""), outputLine("b") } }
            << QStringList();
    }

    void logsCompleteLinesAsTheyArrive()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QList<QStringList>, linesAfterEachPiece);
        QFETCH(QStringList, linesAtTheEnd);

        LogCapture log(LogCapture::Forwarding::On);
        QProcess process;
        auto logger = ProcessOutputLogger::create("probe", &process);
        process.start("/bin/sh", pieceByPiece);
        QVERIFY(logger->waitForStarted(kelvoran::test::scaled(10)));

        QStringList expected;
        for (int i = 0; i < pieces.size(); ++i) {
            // A fresh spy for each piece makes the wait below answer to this piece's output.
            // Without that wait two pieces could arrive together, and the comparison after each
            // piece would mean nothing.
            QSignalSpy output(&process, &QProcess::readyReadStandardOutput);
            // The added newline ends the shell's read and is not printed, so the child outputs
            // just the piece itself.
            process.write(pieces.at(i).toUtf8() + "\n");
            QVERIFY(output.wait(kelvoran::test::scaled(10000)));
            expected += linesAfterEachPiece.at(i);
            QCOMPARE(loggedLines(log), expected);
        }
        // End of input makes read fail, which ends the loop with exit code 0.
        process.closeWriteChannel();
        QVERIFY(logger->waitForFinished(kelvoran::test::scaled(10)));
        // The unfinished line must be logged ahead of the exit message, so it is appended to the
        // expected list first.
        expected += linesAtTheEnd;
        expected += "\"probe\"  === process finished with exit code:  0 , exit status:  "
                    "QProcess::NormalExit  ===";
        QCOMPARE(loggedLines(log), expected);
    }

    void keptOutputHoldsEveryByte()
    {
        QProcess process;
        auto logger = ProcessOutputLogger::createKeepingOutput("probe", &process);
        LogCapture log(LogCapture::Forwarding::On);
        // The blank line and the leading space in the output are what the log would trim; the kept
        // bytes must still have them. Exit code 3 shows that the child's own code reaches the log.
        process.start(
            "/bin/sh", { "-c", "printf 'one\\n\\n two'; printf 'bad\\nnews' >&2; exit 3" });
        QVERIFY(logger->waitForFinished(kelvoran::test::scaled(10)));
        QCOMPARE(logger->standardOutput(), QByteArray("one\n\n two"));
        QCOMPARE(logger->standardError(), QByteArray("bad\nnews"));
        // "news" has no newline, so this also shows the rest of stderr being logged at the end.
        QVERIFY(loggedLines(log).contains("\"probe\"  ===  \"stderr\"  ==>>  \"news\""));
        QVERIFY(
            loggedLines(log).contains("\"probe\"  === process finished with exit code:  3 , exit "
                                      "status:  QProcess::NormalExit  ==="));
        // Has to follow the two reads above, since it is reading output that was not kept that
        // logs this warning.
        QVERIFY(log.defaultLines(QtDebugMsg).filter("misconfiguration").isEmpty());
    }

    void outputNotKeptIsEmptyWithAWarning()
    {
        QProcess process;
        auto logger = ProcessOutputLogger::create("probe", &process);
        process.start("/bin/sh", { "-c", "echo out; echo err >&2" });
        QVERIFY(logger->waitForFinished(kelvoran::test::scaled(10)));
        // Created after the process has ended, so the capture holds nothing but what the two
        // getters log, and the unfiltered list can be compared whole.
        LogCapture log(LogCapture::Forwarding::On);
        QCOMPARE(logger->standardOutput(), QByteArray());
        QCOMPARE(logger->standardError(), QByteArray());
        QCOMPARE(log.defaultLines(QtDebugMsg),
            QStringList({ "Warning, misconfiguration: stdout was not kept in memory - empty "
                          "bytearray is returned",
                "Warning, misconfiguration: stderr was not kept in memory - empty bytearray is "
                "returned" }));
    }

    void processThatCannotStart()
    {
        QProcess process;
        auto logger = ProcessOutputLogger::create("probe", &process);
        LogCapture log(LogCapture::Forwarding::On);
        // Never started: nothing to wait for.
        QVERIFY(logger->waitForFinished(kelvoran::test::scaled(30)));
        process.start("/nonexistent/kelvoran-probe", QStringList());
        // The failed start leaves nothing running, so the wait for the end still succeeds, and the
        // log holds the error alone, with no exit message.
        QVERIFY(!logger->waitForStarted(kelvoran::test::scaled(10)));
        QVERIFY(logger->waitForFinished(kelvoran::test::scaled(30)));
        QCOMPARE(loggedLines(log),
            QStringList { "\"probe\"  === an error occurred:  QProcess::FailedToStart  ===" });
    }

    // A process killed while running: its error, what it printed and its end.
    void killedProcessAndItsDestruction()
    {
        // Held by pointer so that the process can be destroyed while its logger lives on.
        auto process = std::make_unique<QProcess>();
        auto logger = ProcessOutputLogger::create("probe", process.get());
        LogCapture log(LogCapture::Forwarding::On);
        // exec puts sleep in the shell's place, so the kill hits the one process that holds the
        // output pipe. Otherwise sleep would outlive the shell and keep the pipe open.
        process->start("/bin/sh", { "-c", "printf partial; exec sleep 60" });
        QSignalSpy output(process.get(), &QProcess::readyReadStandardOutput);
        // The kill must come after the output has arrived, or "partial" might never be printed.
        QVERIFY(output.wait(kelvoran::test::scaled(10000)));
        process->kill();
        QVERIFY(logger->waitForFinished(kelvoran::test::scaled(10)));
        process.reset();
        // The unfinished line comes right after the error, before the exit message. The exit code
        // 9 is the number of the signal that kill() sends, SIGKILL.
        QCOMPARE(loggedLines(log),
            QStringList({ "\"probe\"  === an error occurred:  QProcess::Crashed  ===",
                outputLine("partial"),
                // Qt reports the crash before it marks the process as ended.
                "\"probe\"  === the process is still running  ===",
                "\"probe\"  === process finished with exit code:  9 , exit status:  "
                "QProcess::CrashExit  ===",
                "\"probe\"  === process destroyed  ===" }));
        // With the process object gone, the logger must still answer, and count the process as
        // finished.
        QVERIFY(logger->waitForFinished(kelvoran::test::scaled(1)));
    }
};

KELVORAN_TEST_MAIN(TestProcessOutputLogger)
#include "tst_processoutputlogger.moc"
