/*
 * Drives the log dialog and the progress dialog as real windows on an X server, with clicks, frame
 * closes and the clipboard going through XDriver. A log test writes the log file first and then
 * opens a dialog, which reads it on construction and again on refresh. The log file, the theme
 * setting and the compiled-in resources are shared by the whole process, so init() resets the
 * first two before each test, and the one test that unloads the resources loads them again itself.
 * Screenshots are taken along the way.
 */
#include "LogCapture.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "gui/LogDialog.h"
#include "gui/ProgressBarDialog.h"
#include "gui/StyleSheet.h"
#include "gui/showLogDialog.h"
#include "logging/privateLogDirectory.h"
#include "settings/GuiSettings.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTextBrowser>
#include <memory>
#include <sys/stat.h>

using kelvoran::test::LogCapture;
using kelvoran::test::ScreenGrab;
using kelvoran::test::XDriver;

namespace {

// The text the viewer shows in place of a log when there is no file.
const QString noLog = QStringLiteral("No log found, or log file can not be opened.");

QString logPath()
{
    return privateLogDirectory().filePath("log_0.txt");
}

// What the process has read so far, counted by the kernel; -1 when unknown.
qint64 bytesReadSoFar()
{
    // The rchar counter covers data returned by read calls even when it comes from the page cache,
    // so a log that was written a moment ago is still counted. For a line "rchar: 4096", mid(6)
    // drops the label and the result is 4096.
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Replaces the log by default; pass QIODevice::Append to add to it. Returns false when the file
// does not open or takes fewer bytes than given. The file is closed on return, so a dialog can
// read the content straight away.
bool writeLog(const QByteArray &content, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(logPath());
    return file.open(mode) && file.write(content) == content.size();
}

// The log dialogs showLogDialog opened that are not yet in the list.
LogDialog *newLogDialog(const QList<QPointer<LogDialog>> &known)
{
    // showLogDialog() hands back no pointer, so the new dialog is searched for among the top-level
    // widgets. Hidden dialogs are skipped, and the result is null when no new one is found.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<LogDialog *>(widget);
        if (dialog && dialog->isVisible() && !known.contains(dialog))
            return dialog;
    }
    return nullptr;
}

// Finds the text view by its object name, which therefore has to stay the same in the dialog; a
// renamed widget gives null.
QTextBrowser *viewer(QWidget *dialog)
{
    return dialog->findChild<QTextBrowser *>("logViewer");
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(name);
}

// Theme 1 is the classic one; any other number is named modern. The name labels the screenshots.
QString themeName(int theme)
{
    return theme == 1 ? "classic" : "modern";
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    // The clicks and frame closes need real X11 windows, which Qt's other platform plugins do not
    // provide.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    // Runs before each test function and data row, because the setting and the file would
    // otherwise carry over from the row before.
    void init()
    {
        GuiSettings().setShowTheme(1);
        QFile::remove(logPath());
    }

    void logDialogShowsTheCurrentLog_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no log yet") << false << QByteArray() << noLog;
        QTest::newRow("UTF-8 lines")
            << true << QByteArray("first \xc3\xbc\nsecond\n") << "first \u00fc\nsecond\n";
        // The length is given because QByteArray would otherwise stop at the NUL byte. The 20
        // bytes are "first" and its newline (6), "second" (6), the NUL (1), "hidden" and its
        // newline (7).
        QTest::newRow("a NUL byte ends the text")
            << true << QByteArray("first\nsecond\0hidden\n", 20) << "first\nsecond";
    }

    void logDialogShowsTheCurrentLog()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        if (exists)
            QVERIFY(writeLog(content));
        LogDialog dialog;
        // Compared before show(): the constructor has already loaded the log.
        QCOMPARE(viewer(&dialog)->toPlainText(), shown);
        QVERIFY(viewer(&dialog)->isReadOnly());
        // The log records connection history: the directory stays private.
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(privateLogDirectory().path()).constData(), &status), 0);
        // The mask strips the file type bits and leaves the permissions: all rights for the owner,
        // none for group and others.
        QCOMPARE(status.st_mode & 0777, 0700u);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000)));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, dialog.winId(), "classic", "shown");
    }

    // A log that grew large opens at once with its newest lines, from a
    // whole line on, and says that it was cut.
    void largeLogOpensAtOnceWithItsEnd()
    {
        // Builds a little over 1 MiB of whole, numbered lines. The two-byte letter in each line
        // gives a careless cut the chance to split a character.
        QByteArray chunk;
        for (int i = 0; chunk.size() < 1024 * 1024; ++i)
            chunk += "2026-12-15 20:00:00 Connecting to 192.0.2.10, attempt \xc3\xbc "
                + QByteArray::number(i) + "\n";
        {
            // The inner block closes the file, which flushes its buffer before the dialog reads
            // it.
            QFile file(logPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int megabytes = 0; megabytes < 200; ++megabytes)
                QVERIFY(file.write(chunk) == chunk.size());
            QVERIFY(file.write("the newest line\n") > 0);
        }
        // Taken after the log is written and just before the dialog is built, so the difference
        // covers opening and showing it.
        const qint64 before = bytesReadSoFar();
        QVERIFY(before >= 0);
        LogDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000)));
        // At once: it reads the log's end, not the 200 MB before it.
        const qint64 read = bytesReadSoFar() - before;
        // The limit of 8 MiB leaves room for other reads while the window opens, yet is far below
        // the 200 MiB a full read would take.
        QVERIFY2(read < 8 * 1024 * 1024, qPrintable(QString("read %1 bytes to open").arg(read)));

        const QString text = viewer(&dialog)->toPlainText();
        const QString notice = "The log is larger than 2 MB: only its last lines are shown.\n\n";
        QVERIFY2(text.startsWith(notice + "2026-12-15 "), qPrintable(text.left(200)));
        // Numbering starts at 0, so the last number in a chunk is its line count minus one: 3
        // lines would end with 2.
        QVERIFY(text.endsWith("\n2026-12-15 20:00:00 Connecting to 192.0.2.10, attempt \u00fc "
            + QString::number(chunk.count('\n') - 1) + "\nthe newest line\n"));
        // Half of a two-byte character would be decoded as U+FFFD.
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
        const int shown = text.toUtf8().size() - notice.toUtf8().size();
        // The shown part may be at most 2097152 bytes and must exceed 2096952. The gap of 200
        // bytes allows for the partial first line that is dropped; a line here is under 70 bytes
        // long.
        QVERIFY2(shown <= 2 * 1024 * 1024 && shown > 2 * 1024 * 1024 - 200,
            qPrintable(QString::number(shown)));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, dialog.winId(), "classic", "cut");
    }

    void logMarkupIsShownLiterallyAndNothingIsFetched()
    {
        QTcpServer listener;
        // No port is named, so the system picks a free one, which then goes into the image
        // address. A viewer that loaded the image would have to connect here.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const QString line = QString("<b>server said</b><img src=\"http://127.0.0.1:%1/probe.png\">"
                                     "<img src=\"file:///etc/hostname\">\n")
                                 .arg(listener.serverPort());
        QVERIFY(writeLog(line.toUtf8()));
        // The control: taken as markup, the same line loses its tags.
        QTextBrowser rich;
        rich.setText(line);
        QVERIFY(!rich.toPlainText().contains("<b>"));

        LogDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000)));
        QCOMPARE(viewer(&dialog)->toPlainText(), line);
        QImage image;
        KELVORAN_GRAB_WINDOW(image, dialog.winId(), "classic", "markup");
        QSignalSpy connected(&listener, &QTcpServer::newConnection);
        QVERIFY(!connected.wait(kelvoran::test::scaled(500)));
    }

    void refreshShowsNewLinesAndCopyPutsTheTextOnTheClipboard()
    {
        QVERIFY(writeLog("Connecting to 192.0.2.10\n"));
        showLogDialog(nullptr);
        // An empty list of known dialogs makes any visible log dialog count as new.
        const QPointer<LogDialog> dialog = newLogDialog({});
        QVERIFY(dialog);
        // No caller owns the dialog, so it has to delete itself when closed. The QPointer turns
        // null at that moment, which the end of this test waits for.
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(QTest::qWaitForWindowExposed(dialog, kelvoran::test::scaled(5000)));
        QVERIFY(writeLog("Connected\n", QIODevice::Append));
        // The dialog shows what it read when it opened; an appended line appears only after a
        // refresh.
        QCOMPARE(viewer(dialog)->toPlainText(), QString("Connecting to 192.0.2.10\n"));

        QVERIFY(XDriver::click(button(dialog, "refreshLogButton")));
        QTRY_COMPARE(
            viewer(dialog)->toPlainText(), QString("Connecting to 192.0.2.10\nConnected\n"));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, dialog->winId(), "classic", "refreshed");

        QVERIFY(XDriver::click(button(dialog, "copyToClipboardButton")));
        QTRY_COMPARE(XDriver::clipboardText(), viewer(dialog)->toPlainText());

        QVERIFY(XDriver::click(button(dialog, "closeButton")));
        QTRY_VERIFY(dialog.isNull());
    }

    void logDialogsAreIndependent()
    {
        QVERIFY(writeLog("one\n"));
        QList<QPointer<LogDialog>> dialogs;
        // Placed 620 pixels apart so that the second dialog does not open right on top of the
        // first, whose buttons are clicked below.
        for (const QPoint &place : { QPoint(0, 0), QPoint(620, 0) }) {
            showLogDialog(nullptr);
            // Passing the dialogs found so far makes the search skip them and return the one just
            // opened.
            dialogs << newLogDialog(dialogs);
            QVERIFY(dialogs.last());
            dialogs.last()->move(place);
            QVERIFY(QTest::qWaitForWindowExposed(dialogs.last(), kelvoran::test::scaled(5000)));
        }
        QVERIFY(writeLog("two\n", QIODevice::Append));

        QVERIFY(XDriver::click(button(dialogs[0], "refreshLogButton")));
        QTRY_COMPARE(viewer(dialogs[0])->toPlainText(), QString("one\ntwo\n"));
        QCOMPARE(viewer(dialogs[1])->toPlainText(), QString("one\n"));

        QVERIFY(XDriver::click(button(dialogs[0], "closeButton")));
        QTRY_VERIFY(dialogs[0].isNull());
        QVERIFY(dialogs[1] && dialogs[1]->isVisible());
        // The second dialog is closed by its window frame, not by its button, and must be deleted
        // just the same.
        QVERIFY(XDriver::closeFromFrame(dialogs[1]->winId()));
        QTRY_VERIFY(dialogs[1].isNull());
    }

    void progressDialogReportsEveryEnd_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("signalsSeen");
        QTest::addColumn<QStringList>("logLines");
        // The order counts: a click on Abort reports the abort first and the closing after it. The
        // other two ways report the closing alone.
        QTest::newRow("Abort clicked")
            << "abort" << QStringList { "abortButtonClicked", "closingDialog" }
            << QStringList { "ProgressDialog aborting", "ProgressDialog closing" };
        QTest::newRow("window frame") << "frame" << QStringList { "closingDialog" }
                                      << QStringList { "ProgressDialog closing" };
        QTest::newRow("close() from the code") << "close" << QStringList { "closingDialog" }
                                               << QStringList { "ProgressDialog closing" };
    }

    void progressDialogReportsEveryEnd()
    {
        QFETCH(QString, way);
        QFETCH(QStringList, signalsSeen);
        QFETCH(QStringList, logLines);
        QStringList created;
        // The raw pointer lets the capture's block cover the construction alone. The checks come
        // after the unique_ptr has taken over, because a failing QCOMPARE returns from the
        // function and would leak the dialog.
        ProgressBarDialog *dialog = nullptr;
        {
            LogCapture log;
            dialog = new ProgressBarDialog;
            created = log.lines(QtDebugMsg);
        }
        const std::unique_ptr<ProgressBarDialog> owner(dialog);
        QCOMPARE(created, QStringList { "ProgressDialog created" });
        QStringList seen;
        connect(
            dialog, &ProgressBarDialog::abortButtonClicked, [&] { seen << "abortButtonClicked"; });
        connect(dialog, &ProgressBarDialog::closingDialog, [&] { seen << "closingDialog"; });
        QSignalSpy finished(dialog, &QDialog::finished);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, kelvoran::test::scaled(5000)));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, dialog->winId(), "classic", "open");

        // A fresh capture, so that only lines logged by the ending are compared.
        LogCapture log;
        if (way == "abort")
            QVERIFY(XDriver::click(button(dialog, "abort")));
        else if (way == "frame")
            QVERIFY(XDriver::closeFromFrame(dialog->winId()));
        else
            dialog->close();
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(seen, signalsSeen);
        QCOMPARE(log.lines(QtDebugMsg), logLines);
    }

    void progressFollowsItsRange_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("shownValue");
        QTest::addColumn<QString>("description");
        // The test sets the range 2 to 10 and the value 5 first. So 7 and 10 are taken over, while
        // 11 and 1 lie outside and leave the bar at 5.
        QTest::newRow("inside") << 7 << 7 << "Resolving 198.51.100.7";
        QTest::newRow("the maximum") << 10 << 10 << "Done";
        QTest::newRow("above: value kept") << 11 << 5 << "Beyond";
        QTest::newRow("below: value kept") << 1 << 5 << "Before";
    }

    void progressFollowsItsRange()
    {
        QFETCH(int, value);
        QFETCH(int, shownValue);
        QFETCH(QString, description);
        ProgressBarDialog dialog;
        auto *bar = dialog.findChild<QProgressBar *>("progressBar");
        auto *label = dialog.findChild<QLabel *>("progressDescripcion");
        QCOMPARE(bar->value(), 0);
        QCOMPARE(label->text(), QString());
        dialog.setRange(2, 10);
        dialog.setProgress(5, "Halfway");
        dialog.setProgress(value, description);
        QCOMPARE(bar->value(), shownValue);
        // The description changes even when the value was refused.
        QCOMPARE(label->text(), description);
        dialog.setTextVisible(false);
        QVERIFY(!bar->isTextVisible());

        // Goes further than QProgressBar::reset(), which leaves the range alone: here 2 to 10
        // becomes 0 to 100 again, with the value at 0 and no text.
        dialog.reset();
        QCOMPARE(label->text(), QString());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    }

    void dialogsFollowTheTheme_data()
    {
        QTest::addColumn<QString>("dialogKind");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("background");
        // The classic theme has one sheet per dialog, the modern theme one sheet for both.
        QTest::newRow("log, classic") << "log" << 1 << ":/resources/LogDialog.qss"
                                      << "#22262f";
        QTest::newRow("log, modern") << "log" << 2 << ":/resources/ModernDialogs.qss"
                                     << "#0c0e27";
        QTest::newRow("progress, classic") << "progress" << 1 << ":/resources/ProgressBarDialog.qss"
                                           << "#22262f";
        QTest::newRow("progress, modern") << "progress" << 2 << ":/resources/ModernDialogs.qss"
                                          << "#0c0e27";
    }

    void dialogsFollowTheTheme()
    {
        QFETCH(QString, dialogKind);
        QFETCH(int, theme);
        QFETCH(QString, sheet);
        QFETCH(QString, background);
        // Must come before the dialog is built, since the constructor picks the sheet.
        GuiSettings().setShowTheme(theme);
        QVERIFY(writeLog("Connected to 203.0.113.5\n"));
        std::unique_ptr<QDialog> dialog;
        if (dialogKind == "log")
            dialog = std::make_unique<LogDialog>();
        else
            dialog = std::make_unique<ProgressBarDialog>();
        // Guards the comparison that follows: two empty strings would be equal too.
        QVERIFY(!StyleSheet::read(sheet).isEmpty());
        QCOMPARE(dialog->styleSheet(), StyleSheet::read(sheet));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), kelvoran::test::scaled(5000)));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, dialog->winId(), themeName(theme), "shown");
        // A pixel close to the corner, where the dialog's background is expected and no child
        // widget. QColor::name() writes it as lower-case #rrggbb, the form used in the table.
        QCOMPARE(QColor(image.pixel(2, 2)).name(), background);
    }

    void missingSheetsLeaveTheDialogsUsable()
    {
        QVERIFY(writeLog("Connected to 203.0.113.5\n"));
        // Takes the compiled-in files away while the two dialogs are built. They are registered
        // again before the first check, because a failing check returns at once and later tests
        // would then run without their sheets.
        Q_CLEANUP_RESOURCE(resources);
        LogDialog log;
        ProgressBarDialog progress;
        Q_INIT_RESOURCE(resources);
        // Still empty after the resources came back, as the sheet is read at construction only.
        QCOMPARE(log.styleSheet(), QString());
        QCOMPARE(progress.styleSheet(), QString());

        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log, kelvoran::test::scaled(5000)));
        QCOMPARE(viewer(&log)->toPlainText(), QString("Connected to 203.0.113.5\n"));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, log.winId(), "unstyled", "shown");
        QVERIFY(XDriver::click(button(&log, "closeButton")));
        QTRY_VERIFY(!log.isVisible());

        QSignalSpy closing(&progress, &ProgressBarDialog::closingDialog);
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress, kelvoran::test::scaled(5000)));
        KELVORAN_GRAB_WINDOW(image, progress.winId(), "unstyled", "shown");
        QVERIFY(XDriver::click(button(&progress, "abort")));
        // The abort button has to work without a sheet too, and closing is reported exactly once.
        QTRY_COMPARE(closing.count(), 1);
    }
};

KELVORAN_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
