/*
 * Exercises the program's message handlers by installing them for real, logging through Qt, and
 * then looking at what landed in the log directory, on standard error, or in the list kept by a
 * recording handler. That recorder stands in for whatever output was there before, so a line found
 * in it was passed on or fell back, and a line missing from it was consumed. Most tests first
 * install it through a guard object and then build the handler under test, so destruction in
 * reverse order unwinds the handlers correctly. The log directory and the recorded list are shared
 * by the tests, and each test starts from a cleared state.
 */
#include "TestFiles.h"
#include "TestMain.h"

#include "logging/DisplayLossWatch.h"
#include "logging/EarlyLogBuffer.h"
#include "logging/FileMessageHandler.h"
#include "logging/LogMessagePattern.h"
#include "logging/NullMessageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::readFile;
using kelvoran::test::writeFile;

namespace {

// Taken from the handler itself, so the boundary rows follow a changed limit. The boundary differs
// by moment: at start a file of exactly this size is shifted away, while a running handler still
// adds a line to it and shifts once the size is above it.
constexpr qint64 limit = FileMessageHandler::maximumFileSize;

// Qt builds this location from the organisation and application names, so the path is worked out
// at each call and not stored before main has run.
QString logDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
}

QString logPath(const QString &name)
{
    return logDir() + "/" + name;
}

// The closing newline lets readLine() return exactly this value, which is how a moved file is
// traced to its old name: marker("log_1.txt") is the 17 bytes "marker:log_1.txt" plus newline.
QByteArray marker(const QString &name)
{
    return "marker:" + name.toUtf8() + "\n";
}

// A log file that starts with its own name and is then extended, sparse, to the
// given size, so that 20 MiB files cost nothing.
void makeFile(const QString &name, qint64 size)
{
    QFile file(logPath(name));
    // A failing QVERIFY leaves just this helper: the test is marked as failed, but its caller goes
    // on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(marker(name));
    // Resizing also cuts. A size of 10 leaves "marker:log", so a test that reads the marker back
    // needs a size of at least the marker's length; the rotation rows use 100 or more.
    QVERIFY(file.resize(size));
}

QList<QByteArray> lines(const QString &path)
{
    QList<QByteArray> result = readFile(path).split('\n');
    // Splitting "a\nb\n" yields "a", "b" and an empty piece, which is dropped so that size()
    // counts lines. An empty file gives an empty list, and an unfinished last line still counts.
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

int mode(const QString &path)
{
    // The mask keeps the set-id and sticky bits besides the nine permission bits, so an unexpected
    // one fails the comparison too. A missing file gives -1, which equals no mode.
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                     : -1;
}

// A Qt message handler is a plain function without a state of its own, so what it receives has to
// go into a variable at this level.
QStringList recorded;

// Keeps the bare message, without type, category or pattern, so the tests compare against the text
// exactly as it was logged.
void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    recorded.append(message);
}

// Puts back the handler that was installed when it was made (the test
// framework's), also when a check fails half-way.
class HandlerRestorer {
public:
    // A null replacement selects Qt's default handler. The previous handler is what
    // qInstallMessageHandler() returns, so installing and saving are one step.
    explicit HandlerRestorer(QtMessageHandler replacement)
        : m_saved(qInstallMessageHandler(replacement))
    {
    }
    // Puts the saved handler in place whatever is installed by then. The guard therefore has to be
    // declared before the handler under test, so that it is destroyed after it.
    ~HandlerRestorer() { qInstallMessageHandler(m_saved); }

private:
    QtMessageHandler m_saved;
};

// Points file descriptor 2 at a temporary file for as long as it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        // Opening creates the file; before that there is neither a descriptor to duplicate nor a
        // name to read it by.
        m_file.open();
        // Text still buffered belongs to the old target and must leave before descriptor 2
        // changes.
        std::fflush(stderr);
        // The duplicate keeps the original target open, since dup2() closes what descriptor 2
        // referred to; without it there would be nothing to return to.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        // Flushed while descriptor 2 is still the temporary file, so that late output does not
        // spill into the real standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    // Can be called while the capture is running: it reads by file name, so the position at which
    // descriptor 2 writes is not moved.
    QString text()
    {
        std::fflush(stderr);
        return QString::fromUtf8(readFile(m_file.fileName()));
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Group 1 is the type letter and group 2 the rest of the line, including a category if one is
// shown. "[2024-05-06 7:08:09.123 UTC W] tunnel up" gives "W" and "tunnel up"; the hour may have
// one digit or two.
const QRegularExpression linePattern(
    "^\\[\\d{4}-\\d{2}-\\d{2} \\d{1,2}:\\d{2}:\\d{2}\\.\\d{3} \\S+ ([DIWCF])\\] (.*)$");

} // namespace

// Qt Test fills a table from the slot ending in _data, then runs the slot of the same name once
// for each row, with init() before each run. Rows therefore cannot build on what an earlier row
// left behind.
class TestLogging : public QObject {
    Q_OBJECT

private slots:
    // The pattern holds for the whole process. The checks for "W] " on standard error depend on it
    // as well, because there Qt's default handler formats the lines.
    void initTestCase() { qSetMessagePattern(logMessagePattern()); }

    void init()
    {
        // Three leftovers are possible: a log directory, a plain file in its place after a test
        // that blocked it, and the directory moved aside. The last must go too, since a rename
        // onto an existing name fails and would break the next blocking.
        QDir(logDir()).removeRecursively();
        QFile::remove(logDir());
        QDir(logDir() + "-moved").removeRecursively();
        recorded.clear();
    }

    void writesOneFormattedUtf8LinePerMessageAtOnce_data()
    {
        // The type travels as a plain int and is cast back in the test. There is no row for a
        // fatal message, because logging one ends the process.
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("default category is not shown")
            << int(QtWarningMsg) << QByteArray("default") << "tunnel up"
            << "W"
            << "tunnel up";
        QTest::newRow("other categories are shown")
            << int(QtDebugMsg) << QByteArray("kelvoran.dns") << "resolver set"
            << "D"
            << "kelvoran.dns: resolver set";
        QTest::newRow("non-ASCII text as UTF-8")
            << int(QtInfoMsg) << QByteArray("default") << QString::fromUtf8("Grüße aus Zürich ✓")
            << "I" << QString::fromUtf8("Grüße aus Zürich ✓");
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("default") << "no route"
                                  << "C"
                                  << "no route";
    }

    void writesOneFormattedUtf8LinePerMessageAtOnce()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(QString, text);
        QFETCH(QString, letter);
        QFETCH(QString, expectedText);

        HandlerRestorer restorer(recordingHandler);
        FileMessageHandler handler;
        // Built by hand because the category comes from the table; qWarning() and its kin would
        // use the default one. The logger keeps just the pointer, so the byte array must outlive
        // it.
        QMessageLogger logger(nullptr, 0, nullptr, category.constData());
        switch (QtMsgType(type)) {
        case QtDebugMsg:
            logger.debug("%s", qUtf8Printable(text));
            break;
        case QtInfoMsg:
            logger.info("%s", qUtf8Printable(text));
            break;
        case QtWarningMsg:
            logger.warning("%s", qUtf8Printable(text));
            break;
        default:
            logger.critical("%s", qUtf8Printable(text));
            break;
        }
        // Read through another handle right away: the line must already be there.
        const QList<QByteArray> written = lines(logPath("log_0.txt"));
        // Exactly one line also shows that the handler writes no line of its own when it starts.
        QCOMPARE(written.size(), 1);
        const QRegularExpressionMatch match = linePattern.match(QString::fromUtf8(written.first()));
        QVERIFY2(match.hasMatch(), written.first().constData());
        QCOMPARE(match.captured(1), letter);
        QCOMPARE(match.captured(2), expectedText);
        // A line that reached the file must not appear at the previous handler as well.
        QVERIFY(!recorded.join('\n').contains(text));
    }

    void keepsTheLogPrivateToTheUser_data()
    {
        QTest::addColumn<bool>("existedLoose");
        QTest::newRow("new installation") << false;
        QTest::newRow("readable files of an earlier version") << true;
    }

    void keepsTheLogPrivateToTheUser()
    {
        QFETCH(bool, existedLoose);
        if (existedLoose) {
            QVERIFY(QDir().mkpath(logDir()));
            // Ten bytes is far below the limit, so the handler continues this very file and has to
            // tighten its mode, not merely create a new file with the right one.
            makeFile("log_0.txt", 10);
            ::chmod(QFile::encodeName(logDir()).constData(), 0755);
            ::chmod(QFile::encodeName(logPath("log_0.txt")).constData(), 0644);
        }
        // With an empty mask the system removes no permission bits, so the modes checked below are
        // the handler's own doing and not a gift of the environment.
        const mode_t savedMask = ::umask(0);
        {
            HandlerRestorer restorer(recordingHandler);
            FileMessageHandler handler;
            qInfo("connected to 198.51.100.7");
        }
        ::umask(savedMask);
        QCOMPARE(mode(logDir()), 0700);
        QCOMPARE(mode(logPath("log_0.txt")), 0600);
    }

    void rotatesAtStart_data()
    {
        // Files present before start as "name=size" (each begins with a marker
        // naming it); files after start as "name<-origin", origin "new" for a
        // file started by the handler.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        const QString full = QString::number(limit);
        QTest::newRow("new installation") << QStringList {} << QStringList { "log_0.txt<-new" };
        // The probe line carries this file past the limit, yet no log_1.txt is expected: the size
        // counts before a line is written, not after.
        QTest::newRow("file 0 one byte short of the limit is continued")
            << QStringList { "log_0.txt=" + QString::number(limit - 1) }
            << QStringList { "log_0.txt<-log_0.txt" };
        QTest::newRow("file 0 at the limit is shifted up")
            << QStringList { "log_0.txt=" + full }
            << QStringList { "log_0.txt<-new", "log_1.txt<-log_0.txt" };
        QTest::newRow("five files: the oldest is deleted")
            << QStringList { "log_0.txt=" + full, "log_1.txt=100", "log_2.txt=100", "log_3.txt=100",
                   "log_4.txt=100" }
            << QStringList { "log_0.txt<-new", "log_1.txt<-log_0.txt", "log_2.txt<-log_1.txt",
                   "log_3.txt<-log_2.txt", "log_4.txt<-log_3.txt" };
        // The sixth file is removed and not shifted to log_6.txt, and the old log_4.txt still
        // gives way to log_3.txt.
        QTest::newRow("a stray sixth file goes as well")
            << QStringList { "log_0.txt=" + full, "log_1.txt=100", "log_2.txt=100", "log_3.txt=100",
                   "log_4.txt=100", "log_5.txt=100" }
            << QStringList { "log_0.txt<-new", "log_1.txt<-log_0.txt", "log_2.txt<-log_1.txt",
                   "log_3.txt<-log_2.txt", "log_4.txt<-log_3.txt" };
        // Each file moves up by one number and gaps are not closed: 0 becomes 1, 1 becomes 2, and
        // 3 becomes 4, which leaves number 3 free.
        QTest::newRow("gaps move along")
            << QStringList { "log_0.txt=" + full, "log_1.txt=100", "log_3.txt=100" }
            << QStringList { "log_0.txt<-new", "log_1.txt<-log_0.txt", "log_2.txt<-log_1.txt",
                   "log_4.txt<-log_3.txt" };
        // A full log_1.txt sets nothing in motion; the size of file 0 alone decides.
        QTest::newRow("without file 0 nothing moves")
            << QStringList { "log_1.txt=" + full, "log_2.txt=100" }
            << QStringList { "log_0.txt<-new", "log_1.txt<-log_1.txt", "log_2.txt<-log_2.txt" };
        // File 0 is small here, so the clean-up happens without a shift. It takes log_.txt and the
        // form with eight digits, a dash and six digits, but leaves the dashed date and foreign
        // names alone.
        QTest::newRow("files of earlier naming schemes are deleted")
            << QStringList { "log_.txt=100", "log_20200102-030405.txt=100", "log_0.txt=100",
                   "log_2020-01-02.txt=100", "notes.txt=100" }
            << QStringList { "log_0.txt<-log_0.txt", "log_2020-01-02.txt<-log_2020-01-02.txt",
                   "notes.txt<-notes.txt" };
        // A name has to match as a whole: text before "log_" or after ".txt" keeps a file out of
        // the shift.
        QTest::newRow("other files that end like log files stay put")
            << QStringList { "log_0.txt=" + full, "old-log_1.txt=100", "log_1.txt.bak=100" }
            << QStringList { "log_0.txt<-new", "log_1.txt<-log_0.txt",
                   "old-log_1.txt<-old-log_1.txt", "log_1.txt.bak<-log_1.txt.bak" };
    }

    void rotatesAtStart()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        // Checked while the handler runs: its closing lines may rotate again.
        QVERIFY(QDir().mkpath(logDir()));
        // Sizes before the start, looked up later by the origin's name, since a shifted file has a
        // new one.
        QMap<QString, qint64> sizes;
        for (const QString &entry : before) {
            const QStringList parts = entry.split('=');
            makeFile(parts[0], parts[1].toLongLong());
            sizes.insert(parts[0], parts[1].toLongLong());
        }
        HandlerRestorer restorer(recordingHandler);
        FileMessageHandler handler;
        qInfo("rotation probe");

        QStringList expectedNames;
        for (const QString &entry : after)
            expectedNames.append(entry.section("<-", 0, 0));
        expectedNames.sort();
        // Comparing the whole listing catches files that should have gone as well as missing ones;
        // both sides are sorted by name.
        QCOMPARE(QDir(logDir()).entryList(QDir::Files, QDir::Name), expectedNames);
        for (const QString &entry : after) {
            const QString name = entry.section("<-", 0, 0);
            const QString origin = entry.section("<-", 1, 1);
            QFile file(logPath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A new file opens with a formatted line and not with a marker, which rules out an old
            // file that was merely continued.
            if (origin == "new") {
                const QByteArray content = file.readAll();
                QVERIFY2(content.startsWith("[") && content.contains("] rotation probe\n"),
                    qPrintable(name));
            } else {
                QCOMPARE(file.readLine(), marker(origin));
                // A shifted file keeps its size and a continued one has grown by the probe line,
                // so "at least" covers both and still detects a truncated file.
                QVERIFY(file.size() >= sizes.value(origin));
            }
        }
    }

    // The file is resized behind the running handler to reach the limit without writing that much.
    // The first resize stops exactly at the limit; the line then written takes the file above it,
    // so the following line triggers the shift.
    void rotatesWhenALineArrivesAboveTheLimit()
    {
        QVERIFY(QDir().mkpath(logDir()));
        makeFile("log_0.txt", 100);
        HandlerRestorer restorer(recordingHandler);
        FileMessageHandler handler;
        qInfo("first");
        // Exactly at the limit the file is still continued...
        QVERIFY(QFile::resize(logPath("log_0.txt"), limit));
        qInfo("at the limit");
        QVERIFY(!QFileInfo::exists(logPath("log_1.txt")));
        // ...and the first line above it starts the new file 0.
        qInfo("crossing");
        const QList<QByteArray> newLines = lines(logPath("log_0.txt"));
        QCOMPARE(newLines.size(), 1);
        QVERIFY(newLines.first().endsWith("] crossing"));
        // The old file ends with the one line written at the limit.
        QFile old(logPath("log_1.txt"));
        // Whatever stands from this offset on was written after the resize, so the large sparse
        // part need not be read.
        QVERIFY(old.open(QIODevice::ReadOnly) && old.seek(limit));
        const QByteArray tail = old.readAll();
        QCOMPARE(tail.count('\n'), 1);
        QVERIFY(tail.endsWith("] at the limit\n"));
        // A second line joins the new file, so crossing the limit shifts once and not for each
        // later line.
        qInfo("next");
        QCOMPARE(lines(logPath("log_0.txt")).size(), 2);
    }

    void unusableDirectoryWarnsOnceOnStandardError_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("warning");
        QTest::newRow("logs is a file")
            << "logs"
            << "FileMessageHandler error, log can not be written: Can't create " + logDir();
        QTest::newRow("file 0 is a directory")
            << "logs/log_0.txt"
            << "FileMessageHandler: Can't write to: " + logPath("log_0.txt");
        // Put there by the user, whose directory it is: a FIFO would hold
        // the process in its open, a link would have a line logged while
        // the ids are root's written to another file.
        QTest::newRow("file 0 is a FIFO")
            << "fifo:logs/log_0.txt"
            << "FileMessageHandler: Can't write to: " + logPath("log_0.txt");
        QTest::newRow("file 0 is a link to another file")
            << "link:logs/log_0.txt"
            << "FileMessageHandler: Can't write to: " + logPath("log_0.txt");
    }

    void unusableDirectoryWarnsOnceOnStandardError()
    {
        // The prefixes "fifo:" and "link:" are five characters long, hence mid(5):
        // "fifo:logs/log_0.txt" gives "logs/log_0.txt". Without a prefix, "logs" becomes a plain
        // file and any other value a directory.
        QFETCH(QString, blocker);
        QFETCH(QString, warning);
        // Root may write anywhere, so the directory is made unusable by its shape.
        const QString base = QFileInfo(logDir()).path();
        QVERIFY(QDir().mkpath(base));
        const QString elsewhere = base + "/elsewhere.txt";
        if (blocker == "logs") {
            QFile file(base + "/logs");
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (blocker.startsWith("fifo:")) {
            QVERIFY(QDir().mkpath(logDir()));
            QCOMPARE(::mkfifo(QFile::encodeName(base + "/" + blocker.mid(5)).constData(), 0600), 0);
        } else if (blocker.startsWith("link:")) {
            QVERIFY(QDir().mkpath(logDir()));
            writeFile(elsewhere, "kept\n");
            QVERIFY(QFile::link(elsewhere, base + "/" + blocker.mid(5)));
        } else {
            QVERIFY(QDir().mkpath(base + "/" + blocker));
        }

        // Outlives the inner block, so what the handler says while being destroyed is captured
        // too.
        StandardErrorCapture capture;
        {
            HandlerRestorer restorer(nullptr); // Qt's own output to standard error
            FileMessageHandler handler;
            qWarning("still reported");
        }
        const QString text = capture.text();
        // The later message must not raise the complaint a second time.
        QCOMPARE(text.count("W] FileMessageHandler"), 1);
        QVERIFY2(text.contains("W] " + warning + "\n"), qPrintable(text));
        // When the log is unusable from the start, messages still come through in full, unlike the
        // line that triggers a failed switch in a running handler.
        QVERIFY2(text.contains("W] still reported\n"), qPrintable(text));
        if (blocker.startsWith("link:"))
            QCOMPARE(readFile(elsewhere), QByteArray("kept\n"));
    }

    void failedReopenFallsBackToThePreviousOutput()
    {
        QVERIFY(QDir().mkpath(logDir()));
        makeFile("log_0.txt", 100);
        HandlerRestorer restorer(recordingHandler);
        FileMessageHandler handler;
        qInfo("before");
        // One byte above the limit makes the next line ask for a new file, which the blocked
        // directory then refuses.
        QVERIFY(QFile::resize(logPath("log_0.txt"), limit + 1));
        blockLogDirectory();

        qWarning("lost during the switch");
        qWarning("after");
        QVERIFY(recorded.contains("FileMessageHandler: Can't write to: " + logPath("log_0.txt")));
        QVERIFY(recorded.contains("FileMessageHandler error: switched back to previous handler"));
        // The line that triggered the switch is given up, two notices go to the previous handler,
        // and from then on lines arrive there directly.
        QCOMPARE(recorded.last(), QString("after"));
        QVERIFY(!recorded.contains("lost during the switch"));
        // The moved file may still be open in the handler, so this shows that it is no longer
        // written to after the fallback.
        QVERIFY(!readFile(logDir() + "-moved/log_0.txt").contains("after"));
    }

    void stackedHandlersFallBackWithoutRecursion()
    {
        QVERIFY(QDir().mkpath(logDir()));
        makeFile("log_0.txt", 100);
        HandlerRestorer restorer(recordingHandler);
        FileMessageHandler older;
        FileMessageHandler newer;
        qInfo("written once");
        // Both handlers use the same file, so a newer one that also passed lines down would leave
        // the text there twice.
        QCOMPARE(readFile(logPath("log_0.txt")).count("written once"), 1);

        // The newer handler falls back onto the older one, whose file is just
        // as unusable: every line must end at the recorder, none loop.
        QVERIFY(QFile::resize(logPath("log_0.txt"), limit + 1));
        blockLogDirectory();
        qWarning("lost during the switch");
        qWarning("after");
        QCOMPARE(recorded.last(), QString("after"));
        // One notice from each handler: the newer falls back to the older, which fails in the same
        // way and falls back to the recorder.
        QCOMPARE(recorded.count("FileMessageHandler error: switched back to previous handler"), 2);
    }

    void releasingHandlersInAnyOrderRestoresThePreviousOutput()
    {
        HandlerRestorer restorer(recordingHandler);
        auto older = std::make_unique<FileMessageHandler>();
        auto newer = std::make_unique<FileMessageHandler>();
        older.reset(); // released below the newer one: the newer one must go on
        qInfo("still to the file");
        QVERIFY(readFile(logPath("log_0.txt")).contains("] still to the file\n"));
        QVERIFY(!recorded.contains("still to the file"));
        // The handler below this one is already destroyed, so its release has to lead past it to
        // the recorder and not call into a freed object.
        newer.reset();
        qInfo("back at the recorder");
        QCOMPARE(recorded.last(), QString("back at the recorder"));
        QVERIFY(!readFile(logPath("log_0.txt")).contains("back at the recorder"));
    }

    void noneOptionDropsEverythingUntilReleased()
    {
        StandardErrorCapture capture;
        {
            HandlerRestorer restorer(nullptr);
            {
                qInstallMessageHandler(nullMessageHandler);
                NullMessageHandler handler;
                qWarning("dropped");
                qCritical("dropped too");
            }
            // The outer guard is still alive here, so it is the end of the inner block that
            // brought the output back.
            qWarning("reported again");
        }
        const QString text = capture.text();
        QVERIFY2(!text.contains("dropped"), qPrintable(text));
        QVERIFY2(text.contains("W] reported again\n"), qPrintable(text));
    }

    // Qt's window-system layer says its display connection broke, then exits:
    // the watch runs its action on exactly those warnings, after the line has
    // reached the log, and passes every message on. Gone, it changes nothing.
    void displayLossWatchActsOnQtsReportAlone_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        // A loss needs both the type and the wording: a warning whose text begins with one of Qt's
        // phrases. The last three rows each break one of these conditions.
        QTest::addColumn<bool>("lost");
        QTest::newRow("X11") << int(QtWarningMsg)
                             << "The X11 connection broke (error 1). Did the X11 server die?"
                             << true;
        QTest::newRow("X11, the reason in words")
            << int(QtWarningMsg) << "The X11 connection broke: I/O error (code 1)" << true;
        QTest::newRow("Wayland") << int(QtWarningMsg)
                                 << "The Wayland connection broke. Did the Wayland compositor die?"
                                 << true;
        QTest::newRow("Wayland, another error")
            << int(QtWarningMsg)
            << "The Wayland connection experienced a fatal error: Protocol error" << true;
        QTest::newRow("the text inside another line")
            << int(QtWarningMsg) << "Said: The X11 connection broke" << false;
        QTest::newRow("as a debug line")
            << int(QtDebugMsg) << "The X11 connection broke (error 1). Did the X11 server die?"
            << false;
        QTest::newRow("another warning")
            << int(QtWarningMsg) << "QXcbConnection: XCB error: 3" << false;
    }

    void displayLossWatchActsOnQtsReportAlone()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(bool, lost);

        HandlerRestorer restorer(recordingHandler);
        QStringList seenByTheAction;
        {
            // The action copies the recorded list at the moment it runs. Had it run before the
            // message was passed on, the copy would be empty and the check for a lost display
            // would fail.
            DisplayLossWatch watch([&seenByTheAction] { seenByTheAction = recorded; });
            const QMessageLogContext context(nullptr, 0, nullptr, "default");
            // Calls the installed handler with the row's type and an untouched text, without going
            // through a format string.
            qt_message_output(QtMsgType(type), context, message);
        }
        QCOMPARE(recorded, QStringList { message });
        QCOMPARE(seenByTheAction, lost ? QStringList { message } : QStringList());

        // Sent after the watch is gone, so the message must reach the recorder directly and
        // exactly once more.
        qt_message_output(
            QtMsgType(type), QMessageLogContext(nullptr, 0, nullptr, "default"), message);
        QCOMPARE(recorded, QStringList({ message, message }));
    }

    // What is logged before the log's destination is known reaches the
    // destination chosen afterwards, all of it and in order; lines never
    // handed on reach the output from before only when they are warnings or
    // worse, so that a start that ends early still says why.
    void earlyLinesFollowTheChosenDestination_data()
    {
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QStringList>("atTheOutput");
        QTest::addColumn<QStringList>("atTheDestination");

        const QStringList all { "identity", "note", "refused", "ids kept" };
        QTest::newRow("handed on") << true << QStringList() << all;
        QTest::newRow("never handed on")
            << false << QStringList { "refused", "ids kept" } << QStringList();
    }

    void earlyLinesFollowTheChosenDestination()
    {
        QFETCH(bool, delivered);
        QFETCH(QStringList, atTheOutput);
        QFETCH(QStringList, atTheDestination);

        HandlerRestorer restorer(recordingHandler);
        recorded.clear();
        QStringList destination;
        {
            EarlyLogBuffer early;
            qDebug("identity");
            qInfo("note");
            qWarning("refused");
            qCritical("ids kept");
            // Nothing gets through while the buffer is holding, not even the critical line.
            QCOMPARE(recorded, QStringList());
            if (delivered) {
                early.stopHolding();
                // The recorder plays both the old output and the chosen destination. Setting its
                // list aside around deliver() separates the two: what arrives in between counts as
                // the destination's, and the earlier content is put back afterwards.
                const QStringList before = std::exchange(recorded, {});
                early.deliver();
                destination = std::exchange(recorded, before);
            }
        }
        // Checked after the buffer is destroyed, because that is when undelivered warnings come
        // out; in the delivered row it also shows that they are not repeated.
        QCOMPARE(recorded, atTheOutput);
        QCOMPARE(destination, atTheDestination);
        // A debug line is the kind the buffer would have dropped, so its arrival proves that no
        // holding is left.
        qDebug("afterwards");
        QCOMPARE(recorded.last(), QString("afterwards"));
    }

private:
    // Moves the directory away and puts a plain file in its place, so that file 0
    // can no longer be created, whoever runs the test.
    void blockLogDirectory()
    {
        // Renamed and not deleted, so that a file the handler has open keeps its content under a
        // name the tests can read.
        QVERIFY(QDir().rename(logDir(), logDir() + "-moved"));
        QFile file(logDir());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
};

KELVORAN_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
