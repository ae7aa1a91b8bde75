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
// client as the user, and so do arguments the client
// refuses, which it then names; everything else goes to pkexec, whatever the
// arguments' form. The command is the build's own, pointed at the built
// client.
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
            << QStringList { "-settings", "--help" } << true << "";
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
            QCOMPARE(run.pkexecArguments,
                (QStringList { KELVORAN_BINARY } + arguments).join('\n') + '\n');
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
        QTest::newRow("unknown option") << QStringList { "--bogus" } << "Unknown option 'bogus'.";
        QTest::newRow("unknown option beside the clean-up")
            << QStringList { "--cleanup", "--bogus" } << "Unknown option 'bogus'.";
        QTest::newRow("one of Qt's options before the help")
            << QStringList { "-style", "fusion", "--help" } << "Unknown option 'style'.";
        QTest::newRow("a value for an option that takes none")
            << QStringList { "--cleanup=now" } << "Unexpected value after '--cleanup'.";
        QTest::newRow("a missing value")
            << QStringList { "--settings" } << "Missing value after '--settings'.";
    }

    void refusesAsTheUserWhatTheClientRefuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);

        const Command run = runCommand(arguments);
        QVERIFY2(run.pkexecArguments.isNull(), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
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
        const QString recorded = m_directory.filePath("pkexec-arguments");
        QFile::remove(recorded);
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start("setpriv",
            QStringList { "--reuid=" + QString::number(TestUser::uid()),
                "--regid=" + QString::number(TestUser::gid()), "--init-groups", "--",
                m_directory.filePath("kelvoran") }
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

    QTemporaryDir m_directory;
    CodeProbe m_probe;
};

KELVORAN_ROOT_TEST_MAIN(TestPathCommand)
#include "tst_pathcommand.moc"
