/*
 * Checks three separate helpers of the GUI: the numbered preference types, the style sheet reader
 * and the listing of running processes. For the listing, writeLister() puts a shell script into a
 * temporary directory; listRunningProcesses() runs it in place of a real ps and filters what it
 * prints by user id, using psPattern. The script also leaves its process id in a file, which later
 * tells whether it ran and whether it is gone. The PATH test changes the environment of the whole
 * process, so it must put it back before it compares anything.
 */
#include "TestMain.h"
#include "TestTime.h"

#include "gui/GuiPreference.h"
#include "gui/GuiTrayPreference.h"
#include "gui/StyleSheet.h"
#include "gui/listRunningProcesses.h"

#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>

namespace {

// Group 1 is the user id, group 2 the program up to the first space, so " 1000 /usr/bin/bravo
// --flag" gives "1000" and "/usr/bin/bravo". A line that does not begin with digits, such as the
// header, has no match.
const QString psPattern = QStringLiteral("^\\s*(\\d+)\\s+([^ ]+)");

// A program that prints the listing (and writes its process id to a file
// first, so a test can look for it afterwards).
QString writeLister(const QTemporaryDir &dir, const QByteArray &listing, bool hang = false)
{
    const QString listingPath = dir.filePath("listing");
    QFile listingFile(listingPath);
    if (!listingFile.open(QIODevice::WriteOnly) || listingFile.write(listing) != listing.size())
        return {};
    listingFile.close();
    const QString path = dir.filePath("lister");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // $$ is the shell's own id. With hang, exec turns that same process into sleep, so the id in
    // the file stays the one to look for; a plain "sleep 60" would be a child with another id.
    script.write("#!/bin/sh\necho $$ > '" + dir.filePath("pid").toUtf8() + "'\ncat '"
        + listingPath.toUtf8() + "'\n" + (hang ? "exec sleep 60\n" : ""));
    script.close();
    // The script is started directly through its #! line, which needs the execute bit.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class TestGuiUtilities : public QObject {
    Q_OBJECT

private slots:
    void preferences_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("trayIcons");
        QTest::newRow("classic") << 1 << "Classic"
                                 << "Classic";
        QTest::newRow("modern") << 2 << "Modern"
                                << "Modern";
        // Only the name falls back: value() still has to return 5.
        QTest::newRow("unknown: each its own default's name") << 5 << "Classic"
                                                              << "Modern";
    }

    void preferences()
    {
        QFETCH(int, value);
        QFETCH(QString, theme);
        QFETCH(QString, trayIcons);
        QCOMPARE(GuiPreference(value).value(), value);
        QCOMPARE(GuiPreference(value).toString(), theme);
        QCOMPARE(GuiTrayPreference(value).value(), value);
        QCOMPARE(GuiTrayPreference(value).toString(), trayIcons);

        // As item data of the settings dialog's choices.
        const QVariant themeData = QVariant::fromValue(GuiPreference(value));
        const QVariant trayData = QVariant::fromValue(GuiTrayPreference(value));
        QCOMPARE(themeData.typeName(), "GuiPreference");
        QCOMPARE(trayData.typeName(), "GuiTrayPreference");
        QCOMPARE(themeData.value<GuiPreference>().value(), value);
        QCOMPARE(trayData.value<GuiTrayPreference>().value(), value);
    }

    void preferenceDefaults()
    {
        // 1 is "Classic" and 2 is "Modern", the same names that an unknown value gets in
        // preferences_data().
        QCOMPARE(GuiPreference().value(), 1);
        QCOMPARE(GuiTrayPreference().value(), 2);
    }

    void styleSheetRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("whole file, as Latin-1")
            << QByteArray("QDialog { color: #fff; }\n/* caf\xe9 */\n") << true
            << QString("QDialog { color: #fff; }\n/* caf\u00e9 */\n");
        // The length is given because the constructor would otherwise stop at the NUL: 22
        // characters, the NUL and 23 more make 46.
        QTest::newRow("up to the first NUL byte")
            << QByteArray("QLabel { color: red; }\0QLabel { color: blue; }", 46) << true
            << "QLabel { color: red; }";
        QTest::newRow("empty file") << QByteArray() << true << "";
        QTest::newRow("unreadable") << QByteArray() << false << "";
    }

    void styleSheetRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, sheet);
        QTemporaryDir dir;
        const QString path = dir.filePath("sheet.qss");
        if (exists) {
            // The file object ends with this block, which flushes and closes it before the sheet
            // is read.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
        }
        QCOMPARE(StyleSheet::read(path), sheet);
    }

    void listingIsFiltered_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QStringList>("names");

        // Of these lines, user 1000 has bravo twice, alpha, Charlie and Alpha2. User 10000 must
        // not pass as 1000, so the id is compared whole, and " 1000" without a program is dropped.
        const QByteArray listing = "  EUID COMMAND\n"
                                   " 1000 /usr/bin/bravo --flag\n"
                                   "    0 /usr/sbin/rootonly\n"
                                   " 1000 alpha\n"
                                   " 10000 /opt/other/user\n"
                                   "1000 /usr/lib/Charlie x y\n"
                                   " 1000 /usr/bin/bravo\n"
                                   "garbage line\n"
                                   "\n"
                                   " 1000\n"
                                   " 1000 /usr/bin/Alpha2\n";
        // Directories and arguments are gone, bravo appears once, and the order ignores case: by
        // character code, "Alpha2" and "Charlie" would come before "alpha".
        const QStringList names { "alpha", "Alpha2", "bravo", "Charlie" };
        QTest::newRow("newline ends") << listing << names;
        // The second group of the pattern takes in anything but a space, so a carriage return left
        // on the line would end up in the name, as in "alpha\r".
        QTest::newRow("carriage return and newline ends")
            << QByteArray(listing).replace("\n", "\r\n") << names;
        // The name is what follows the last slash: nothing for "/usr/bin/", "A" for "b/A".
        QTest::newRow("name with a trailing slash part kept empty")
            << QByteArray(" 1000 /usr/bin/\n 1000 b/A\n") << QStringList { "", "A" };
        QTest::newRow("nothing of the user") << QByteArray("    0 /sbin/init\n") << QStringList();
        QTest::newRow("no output") << QByteArray() << QStringList();
    }

    void listingIsFiltered()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        const QString lister = writeLister(dir, listing);
        QVERIFY(!lister.isEmpty());
        QCOMPARE(listRunningProcesses({ lister, {}, "1000", QRegExp(psPattern) }), names);
    }

    void listerOutlivingTheTimeOutIsKilled()
    {
        QTemporaryDir dir;
        const QString lister = writeLister(dir, " 1000 /usr/bin/bravo\n", true);
        QElapsedTimer timer;
        timer.start();
        // The matching bravo line is printed before the script hangs, yet a run that times out has
        // to give an empty list, not a partial one.
        QCOMPARE(
            listRunningProcesses({ lister, {}, "1000", QRegExp(psPattern) }, 300), QStringList());
        // Far less than the 60 seconds of the sleep, so the call cannot have waited for the script
        // to end by itself.
        QVERIFY(timer.elapsed() < kelvoran::test::scaled(3000));
        QFile pidFile(dir.filePath("pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        QVERIFY(pid > 0);
        // Signal 0 only asks whether the process exists. A killed child that nobody has waited for
        // still exists, so this also needs it to be reaped.
        QVERIFY(::kill(pid, 0) != 0);
    }

    void programByNameComesFromTheSystemDirectories()
    {
        // A "ps" planted on the search path must not be the one that runs.
        QTemporaryDir dir;
        const QString planted = writeLister(dir, " 4242 /planted/by-path\n");
        // The script names its listing and pid file by absolute path, so it would work under the
        // new name too.
        QVERIFY(QFile::rename(planted, dir.filePath("ps")));
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + savedPath);
        const QStringList names
            = listRunningProcesses({ "ps", { "-eo", "euid,args" }, "4242", QRegExp(psPattern) });
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the planted directory on the path for later tests.
        qputenv("PATH", savedPath);
        QCOMPARE(names, QStringList());
        // Writing this file is the first thing the script does, so its absence shows that the
        // script was not started at all, whatever became of its output.
        QVERIFY(!QFile::exists(dir.filePath("pid")));

        // The system's ps does run: it lists itself among this user's programs.
        QVERIFY(listRunningProcesses(
            { "ps", { "-eo", "euid,args" }, QString::number(geteuid()), QRegExp(psPattern) })
                    .contains("ps"));
    }

    void missingProgramGivesNothing()
    {
        QCOMPARE(listRunningProcesses({ "/nonexistent/ps", {}, "1000", QRegExp(psPattern) }),
            QStringList());
        QCOMPARE(listRunningProcesses({ "no-such-tool-here", {}, "1000", QRegExp(psPattern) }),
            QStringList());
    }
};

KELVORAN_TEST_MAIN(TestGuiUtilities)
#include "tst_guiutilities.moc"
