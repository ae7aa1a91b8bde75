#include "CodeProbe.h"
#include "NamespaceSandbox.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestUser.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using kelvoran::test::CodeDoor;
using kelvoran::test::CodeProbe;
using kelvoran::test::TestUser;

namespace {

const QString installedExecutable = QStringLiteral(KELVORAN_INSTALLED_EXECUTABLE);
const QString refusal = QStringLiteral("pkexec: not in this test");

// pkexec as a test must have it: it starts nothing, says so on standard
// error, fails, and keeps the arguments it was given.
const QByteArray fakePkexec = "#!/bin/sh\n"
                              "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../pkexec-arguments\"\n"
                              "echo 'pkexec: not in this test' >&2\n"
                              "exit 127\n";

// What the fake pkexec keeps when asked to start the client with these arguments.
QString askedOfPkexec(const QStringList &arguments)
{
    return (QStringList { KELVORAN_BINARY } + arguments).join('\n') + '\n';
}

bool writeProgram(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

} // namespace

// The command the package puts in the PATH, as an ordinary user types it,
// with a pkexec that refuses loudly: the help, the version, the latency
// ping, the library test and the list of the GUI settings' words run the
// client as the user, and so do arguments the client refuses, which it then
// names, and a window without a display; everything else goes to pkexec,
// whatever the arguments' form. The command is the build's own, pointed at
// the built client.
class TestPathCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY(m_directory.isValid());
        QVERIFY(QDir(m_directory.path()).mkpath("bin"));
        QVERIFY(QDir(m_directory.path()).mkpath("config"));

        QFile command(KELVORAN_PATH_COMMAND);
        QVERIFY(command.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(command.readAll());
        QCOMPARE(text.count(installedExecutable), 1);
        text.replace(installedExecutable, KELVORAN_BINARY);
        QVERIFY(writeProgram(m_directory.filePath("kelvoran"), text.toUtf8()));
        QVERIFY(writeProgram(m_directory.filePath("bin/pkexec"), fakePkexec));
        QVERIFY(TestUser::ownTree(m_directory.path()));
        QVERIFY2(m_probe.isValid(), qPrintable(m_probe.failure()));

        // The words as the client lists them, in its help and in the GUI
        // settings' help.
        const Command help = runCommand({ "--help" });
        const QRegularExpressionMatch settings
            = QRegularExpression("--settings <([^>]*)>").match(help.output);
        QVERIFY2(settings.hasMatch(), qPrintable(help.output));
        m_settingsWords = settings.captured(1).split('|');
        const Command guiHelp = runCommand({ "--guiSettingsUtility", "help" });
        QRegularExpressionMatchIterator words
            = QRegularExpression("\t(\\w+): ").globalMatch(guiHelp.output);
        while (words.hasNext())
            m_guiSettingsWords << words.next().captured(1);
        QVERIFY2(!m_guiSettingsWords.isEmpty(), qPrintable(guiHelp.output));
    }

    void runsAsTheUserOnlyWhatNeedsNoRoot_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("throughPkexec");
        QTest::addColumn<QString>("standardOutput");

        const QString help = "^Usage: ";
        const QString milliseconds = "^[0-9]+\n$";
        const QString guiWords = "^Options are: ";
        QTest::newRow("help") << QStringList { "--help" } << false << help;
        QTest::newRow("-h") << QStringList { "-h" } << false << help;
        QTest::newRow("help beats the clean-up")
            << QStringList { "--cleanup", "--help" } << false << help;
        QTest::newRow("ping") << QStringList { "--ping", "127.0.0.1" } << false << milliseconds;
        QTest::newRow("ping=") << QStringList { "--ping=127.0.0.1" } << false << milliseconds;
        QTest::newRow("ping among options that only shape the window") << QStringList {
            "--environment", "test", "--ping", "127.0.0.1", "--beta-multi-windows"
        } << false << milliseconds;
        QTest::newRow("library test") << QStringList { "--library-test" } << false << "^$";
        QTest::newRow("ping after one dash")
            << QStringList { "-ping", "127.0.0.1" } << false << milliseconds;
        QTest::newRow("library test beats the clean-up")
            << QStringList { "--cleanup", "--library-test" } << false << "^$";
        QTest::newRow("version") << QStringList { "--version" } << false << "^Kelvoran ";
        QTest::newRow("-v beats the clean-up")
            << QStringList { "--cleanup", "-v" } << false << "^Kelvoran ";
        QTest::newRow("GUI settings' words")
            << QStringList { "--guiSettingsUtility", "help" } << false << guiWords;
        QTest::newRow("GUI settings' words after =")
            << QStringList { "--guiSettingsUtility=help" } << false << guiWords;

        QTest::newRow("no option: the client") << QStringList() << true << "";
        QTest::newRow("clean-up") << QStringList { "--cleanup" } << true << "";
        QTest::newRow("clean-up after one dash") << QStringList { "-cleanup" } << true << "";
        QTest::newRow("an option's value after one dash")
            << QStringList { "-environment", "--help" } << true << "";
        QTest::newRow("settings") << QStringList { "--settings", "rewrite" } << true << "";
        QTest::newRow("GUI settings")
            << QStringList { "--guiSettingsUtility", "enableHighDpi" } << true << "";
        // The client reads the last value of an option given twice.
        QTest::newRow("GUI settings' last word counts")
            << QStringList { "--guiSettingsUtility", "help", "--guiSettingsUtility=disableHighDpi" }
            << true << "";
        QTest::newRow("settings beat the GUI settings' words")
            << QStringList { "--guiSettingsUtility=help", "--settings", "rewrite" } << true << "";
        QTest::newRow("the window beats the GUI settings' words") << QStringList {
            "--service-address", "127.0.0.1", "--service-port=9", "--guiSettingsUtility", "help"
        } << true << "";
        // Only the value of the run mode that decides counts.
        QTest::newRow("clean-up beats a settings word the client refuses")
            << QStringList { "--cleanup", "--settings", "nonsense" } << true << "";
        QTest::newRow("settings beat a GUI settings' word the client refuses")
            << QStringList { "--settings", "rewrite", "--guiSettingsUtility", "nonsense" } << true
            << "";
        QTest::newRow("the service's window ignores the WebSocket's port") << QStringList {
            "--service-address", "127.0.0.1", "--service-port", "9", "--enable-websocket", "70000"
        } << true << "";
        QTest::newRow("clean-up beats ping")
            << QStringList { "--ping", "127.0.0.1", "--cleanup" } << true << "";
        QTest::newRow("settings beat ping")
            << QStringList { "--ping=127.0.0.1", "--settings=reset" } << true << "";
        // The client reads what follows "--" as arguments, not options.
        QTest::newRow("help after --") << QStringList { "--", "--help" } << true << "";
        QTest::newRow("help as an option's value")
            << QStringList { "--environment", "--help" } << true << "";
        QTest::newRow("an option's value that reads like one of Qt's")
            << QStringList { "--environment", "-qmljsdebugger=port:1", "--library-test" } << false
            << "^$";
    }

    void runsAsTheUserOnlyWhatNeedsNoRoot()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, throughPkexec);
        QFETCH(QString, standardOutput);

        const Command run = runCommand(arguments);
        if (throughPkexec) {
            QVERIFY2(run.errors.contains(refusal), qPrintable(run.errors));
            QCOMPARE(run.exitCode, 127);
            QCOMPARE(run.pkexecArguments, askedOfPkexec(arguments));
            return;
        }
        QVERIFY2(run.pkexecArguments.isNull(), qPrintable(run.errors));
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY2(QRegularExpression(standardOutput).match(run.output).hasMatch(),
            qPrintable(run.output));
    }

    // Whatever the client refuses, it refuses as the user who typed it,
    // with its own message, before anyone is asked for root.
    void refusesAsTheUserWhatTheClientRefuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("exitCode");
        const QString bothOptions = "Both options, --service-address and --service-port, are "
                                    "required";
        const QString unknownSettingsAction = "Unknown settings action ";
        const QString guiWords = "Options are: ";
        QTest::newRow("unknown option")
            << QStringList { "--bogus" } << "Unknown option 'bogus'." << 1;
        QTest::newRow("unknown option beside the clean-up")
            << QStringList { "--cleanup", "--bogus" } << "Unknown option 'bogus'." << 1;
        QTest::newRow("one of Qt's options before the help")
            << QStringList { "-style", "fusion", "--help" } << "Unknown option 'style'." << 1;
        QTest::newRow("a value for an option that takes none")
            << QStringList { "--cleanup=now" } << "Unexpected value after '--cleanup'." << 1;
        QTest::newRow("a missing value")
            << QStringList { "--settings" } << "Missing value after '--settings'." << 1;
        QTest::newRow("a settings word it does not know")
            << QStringList { "--settings", "nonsense" } << unknownSettingsAction + "\"nonsense\""
            << 2;
        QTest::newRow("an empty settings word")
            << QStringList { "--settings=" } << unknownSettingsAction + "\"\"" << 2;
        QTest::newRow("an option's value after one dash")
            << QStringList { "-settings", "--help" } << unknownSettingsAction + "\"--help\"" << 2;
        QTest::newRow("the last settings word counts")
            << QStringList { "--settings=rewrite", "--settings", "bogus" }
            << unknownSettingsAction + "\"bogus\"" << 2;
        QTest::newRow("a GUI settings' word it does not know")
            << QStringList { "--guiSettingsUtility", "nonsense" } << guiWords << 2;
        QTest::newRow("the last GUI settings' word counts") << QStringList {
            "--guiSettingsUtility=enableHighDpi", "--guiSettingsUtility", "nonsense"
        } << guiWords << 2;
        QTest::newRow("the service's port out of range")
            << QStringList { "--service-address", "127.0.0.1", "--service-port", "70000" }
            << "The specified port is invalid: 70000" << 1;
        QTest::newRow("the service's port alone")
            << QStringList { "--service-port", "70000" } << bothOptions << 1;
        QTest::newRow("the service's address alone")
            << QStringList { "--service-address=127.0.0.1" } << bothOptions << 1;
        QTest::newRow("the WebSocket's port out of range")
            << QStringList { "--enable-websocket", "70000" }
            << "The specified port is invalid: 70000" << 1;
    }

    void refusesAsTheUserWhatTheClientRefuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(int, exitCode);

        const Command run = runCommand(arguments);
        QVERIFY2(run.pkexecArguments.isNull(), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
        QCOMPARE(run.exitCode, exitCode);
    }

    // The command's lists of words are the client's own: those its help
    // gives.
    void knowsTheWordsTheClientTakes()
    {
        QCOMPARE(scriptWords("settings_words"), m_settingsWords);
        QCOMPARE(scriptWords("gui_settings_words"), m_guiSettingsWords);
    }

    // Each word the client lists asks for root; the same word with a letter
    // of another case the client refuses, as the user.
    void asksForRootOnlyForAWordTheClientTakes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Empty for a word the client takes.
        QTest::addColumn<QString>("refusal");
        for (const QString &word : m_settingsWords) {
            const QString otherCase = inOtherCase(word);
            QTest::addRow("settings %s", qPrintable(word))
                << QStringList { "--settings", word } << QString();
            QTest::addRow("settings %s", qPrintable(otherCase)) << QStringList { "--settings",
                otherCase } << "Unknown settings action \"" + otherCase + "\"";
        }
        for (const QString &word : m_guiSettingsWords) {
            const QString otherCase = inOtherCase(word);
            QTest::addRow("GUI settings %s", qPrintable(word))
                << QStringList { "--guiSettingsUtility", word } << QString();
            QTest::addRow("GUI settings %s", qPrintable(otherCase))
                << QStringList { "--guiSettingsUtility", otherCase } << "Options are: ";
        }
    }

    void asksForRootOnlyForAWordTheClientTakes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refusal);

        const Command run = runCommand(arguments);
        if (refusal.isEmpty()) {
            QCOMPARE(run.pkexecArguments, askedOfPkexec(arguments));
            return;
        }
        QVERIFY2(run.pkexecArguments.isNull(), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(refusal), qPrintable(run.errors));
        QCOMPARE(run.exitCode, 2);
    }

    void asksForRootOnlyForAPortTheClientTakes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("port");
        const QStringList ports { "1", "65535", "00080", "0", "65536", "70000", "000001", "", "+80",
            " 80", "8a", "\u0663" };
        for (const QString &port : ports) {
            QTest::addRow("service port \"%s\"", qPrintable(port))
                << QStringList { "--service-address", "127.0.0.1", "--service-port=" + port }
                << port;
            QTest::addRow("WebSocket port \"%s\"", qPrintable(port))
                << QStringList { "--enable-websocket", port } << port;
        }
    }

    // The client judges each port itself, without a display, where one it
    // takes ends at the missing display: the command asks for root for just
    // those.
    void asksForRootOnlyForAPortTheClientTakes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, port);

        const Command client = runCommand(KELVORAN_BINARY, arguments, commandEnvironment());
        const QString refusal = "The specified port is invalid: " + port;
        const bool taken = !client.errors.contains(refusal);
        QVERIFY2(client.exitCode != 0, qPrintable(client.errors));

        const Command run = runCommand(arguments);
        if (taken) {
            QCOMPARE(run.pkexecArguments, askedOfPkexec(arguments));
            return;
        }
        QVERIFY2(run.pkexecArguments.isNull(), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(refusal), qPrintable(run.errors));
        QCOMPARE(run.exitCode, 1);
    }

    void aWindowWithoutADisplayRunsAsTheUser_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("display");
        QTest::addColumn<bool>("throughPkexec");
        const QStringList window;
        const QStringList webSocket { "--enable-websocket", "47000" };
        const QStringList windowAlone { "--service-address", "127.0.0.1", "--service-port", "9" };
        const QStringList none;
        const QStringList x { "DISPLAY=:97" };
        QTest::newRow("the client") << window << none << false;
        QTest::newRow("the client over a WebSocket") << webSocket << none << false;
        QTest::newRow("the window alone") << windowAlone << none << false;
        QTest::newRow("the client, DISPLAY empty") << window << QStringList { "DISPLAY=" } << false;
        QTest::newRow("the client on X") << window << x << true;
        QTest::newRow("the window alone on X") << windowAlone << x << true;
        QTest::newRow("the client on Wayland")
            << window << QStringList { "WAYLAND_DISPLAY=wayland-0" } << true;
        QTest::newRow("clean-up") << QStringList { "--cleanup" } << none << true;
        QTest::newRow("settings") << QStringList { "--settings", "rewrite" } << none << true;
        QTest::newRow("GUI settings")
            << QStringList { "--guiSettingsUtility", "enableHighDpi" } << none << true;
    }

    // Where neither display variable is set (a text console, ssh without X
    // forwarding), a window cannot open: the client says so as the user,
    // before anyone is asked for a password. What needs no display still
    // asks for root, and so does a window with either variable.
    void aWindowWithoutADisplayRunsAsTheUser()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, display);
        QFETCH(bool, throughPkexec);

        QProcessEnvironment environment = commandEnvironment();
        environment.remove("DISPLAY");
        for (const QString &variable : display)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        const Command run = runCommand(arguments, environment);
        if (throughPkexec) {
            QCOMPARE(run.pkexecArguments, askedOfPkexec(arguments));
            return;
        }
        QVERIFY2(run.pkexecArguments.isNull(), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(
                     "No display: Kelvoran needs an X11 or Wayland session; DISPLAY is not set"),
            qPrintable(run.errors));
        QCOMPARE(run.exitCode, 1);
    }

    void qtOptionsLoadNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("probe");
        for (const CodeDoor &door : kelvoran::test::qtOptionDoors())
            QTest::newRow(door.name) << door.arguments << door.environment << door.probe;
    }

    // Qt's options that load code, given to the command: the client says
    // they are unknown and nothing is loaded, though each door stands open
    // in a Qt program that hands Qt its arguments (on Qt's offscreen
    // platform, as a window's application object would be made).
    void qtOptionsLoadNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QString, probe);

        const QStringList filled = m_probe.arguments(arguments);
        QProcessEnvironment withDoor = m_probe.environment(commandEnvironment(), environment);
        withDoor.insert("QT_QPA_PLATFORM", "offscreen");
        const Command run = runCommand(filled, withDoor);
        QVERIFY2(run.pkexecArguments.isNull(), qPrintable(run.errors));
        QCOMPARE(CodeProbe::loadedIn(run.errors.toUtf8()), QStringList());
        QCOMPARE(m_probe.takeRootRecords(), QByteArray());
        QVERIFY2(run.errors.contains("Unknown option"), qPrintable(run.errors));
        QCOMPARE(run.exitCode, 1);

        if (!probe.isEmpty()) {
            const QByteArray control = m_probe.control(filled, withDoor);
            QVERIFY2(CodeProbe::loadedIn(control).contains(probe), control.constData());
        }
    }

private:
    struct Command {
        int exitCode = -1;
        QString output;
        QString errors;
        // Null when pkexec was not asked.
        QString pkexecArguments;
    };

    QProcessEnvironment commandEnvironment() const
    {
        QProcessEnvironment environment;
        environment.insert("PATH", m_directory.filePath("bin") + ":/usr/sbin:/usr/bin:/sbin:/bin");
        environment.insert("XDG_CONFIG_HOME", m_directory.filePath("config"));
        // Her desktop's, which pkexec keeps; no window gets as far as asking it.
        environment.insert("DISPLAY", ":97");
        // The sanitizer's leak check cannot inspect a process that changed its ids.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        return environment;
    }

    // The command as the test user types it.
    Command runCommand(const QStringList &arguments)
    {
        return runCommand(arguments, commandEnvironment());
    }

    Command runCommand(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        return runCommand(m_directory.filePath("kelvoran"), arguments, environment);
    }

    Command runCommand(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment)
    {
        const QString recorded = m_directory.filePath("pkexec-arguments");
        QFile::remove(recorded);
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start("setpriv",
            QStringList { "--reuid=" + QString::number(TestUser::uid()),
                "--regid=" + QString::number(TestUser::gid()), "--init-groups", "--", program }
                + arguments);
        Command command;
        if (!run.waitForFinished(kelvoran::test::scaled(60000)))
            run.kill();
        command.exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
        command.output = QString::fromUtf8(run.readAllStandardOutput());
        command.errors = QString::fromUtf8(run.readAllStandardError());
        if (QFile::exists(recorded))
            command.pkexecArguments = QString::fromUtf8(kelvoran::test::readFile(recorded));
        return command;
    }

    // The word with its first letter in the other case.
    static QString inOtherCase(const QString &word)
    {
        const QChar first = word.front();
        return (first.isUpper() ? first.toLower() : first.toUpper()) + word.mid(1);
    }

    // The words of a list the command keeps, as its text gives them.
    static QStringList scriptWords(const QString &name)
    {
        QFile command(KELVORAN_PATH_COMMAND);
        if (!command.open(QIODevice::ReadOnly))
            return { "cannot read " KELVORAN_PATH_COMMAND };
        const QRegularExpressionMatch list
            = QRegularExpression("^" + name + "='([^']*)'$", QRegularExpression::MultilineOption)
                  .match(QString::fromUtf8(command.readAll()));
        return list.captured(1).split(' ', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_directory;
    CodeProbe m_probe;
    QStringList m_settingsWords;
    QStringList m_guiSettingsWords;
};

KELVORAN_ROOT_TEST_MAIN(TestPathCommand)
#include "tst_pathcommand.moc"
