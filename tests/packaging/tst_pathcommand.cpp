#include "NamespaceSandbox.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestUser.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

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
// with a pkexec that refuses loudly: the help, the latency ping and the
// library test run the client as the user, everything else goes to pkexec,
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
    }

    void runsAsTheUserOnlyWhatNeedsNoRoot_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("throughPkexec");
        QTest::addColumn<QString>("standardOutput");

        const QString help = "^Usage: ";
        const QString milliseconds = "^[0-9]+\n$";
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
        QTest::newRow("library test beats the clean-up")
            << QStringList { "--cleanup", "--library-test" } << false << "^$";

        QTest::newRow("no option: the client") << QStringList() << true << "";
        QTest::newRow("clean-up") << QStringList { "--cleanup" } << true << "";
        QTest::newRow("settings") << QStringList { "--settings", "rewrite" } << true << "";
        QTest::newRow("GUI settings")
            << QStringList { "--guiSettingsUtility", "help" } << true << "";
        QTest::newRow("clean-up beats ping")
            << QStringList { "--ping", "127.0.0.1", "--cleanup" } << true << "";
        QTest::newRow("settings beat ping")
            << QStringList { "--ping=127.0.0.1", "--settings=reset" } << true << "";
        // The client reads what follows "--" as arguments, not options.
        QTest::newRow("help after --") << QStringList { "--", "--help" } << true << "";
        QTest::newRow("help as an option's value")
            << QStringList { "--environment", "--help" } << true << "";
        // Qt's application objects take their own options out before the
        // client reads the rest: "-style fusion", and here the value, so that
        // "--library-test" becomes the value and the client itself runs.
        QTest::newRow("an option the command does not know")
            << QStringList { "-style", "fusion", "--help" } << true << "";
        QTest::newRow("a value that Qt takes out first")
            << QStringList { "--environment", "-qmljsdebugger=port:1", "--library-test" } << true
            << "";
    }

    void runsAsTheUserOnlyWhatNeedsNoRoot()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, throughPkexec);
        QFETCH(QString, standardOutput);

        const QString recorded = m_directory.filePath("pkexec-arguments");
        QFile::remove(recorded);
        QProcessEnvironment environment;
        environment.insert("PATH", m_directory.filePath("bin") + ":/usr/sbin:/usr/bin:/sbin:/bin");
        environment.insert("XDG_CONFIG_HOME", m_directory.filePath("config"));
        // The sanitizer's leak check cannot inspect a process that changed its ids.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start("setpriv",
            QStringList { "--reuid=" + QString::number(TestUser::uid()),
                "--regid=" + QString::number(TestUser::gid()), "--init-groups", "--",
                m_directory.filePath("kelvoran") }
                + arguments);
        QVERIFY(run.waitForFinished(kelvoran::test::scaled(60000)));
        const QString output = QString::fromUtf8(run.readAllStandardOutput());
        const QString errors = QString::fromUtf8(run.readAllStandardError());

        if (throughPkexec) {
            QVERIFY2(errors.contains(refusal), qPrintable(errors));
            QCOMPARE(run.exitCode(), 127);
            QCOMPARE(QString::fromUtf8(kelvoran::test::readFile(recorded)),
                (QStringList { KELVORAN_BINARY } + arguments).join('\n') + '\n');
            return;
        }
        QVERIFY2(!QFile::exists(recorded), qPrintable(errors));
        QVERIFY2(run.exitCode() == 0, qPrintable(errors));
        QVERIFY2(QRegularExpression(standardOutput).match(output).hasMatch(), qPrintable(output));
    }

private:
    QTemporaryDir m_directory;
};

KELVORAN_ROOT_TEST_MAIN(TestPathCommand)
#include "tst_pathcommand.moc"
