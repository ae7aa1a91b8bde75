#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString errors;
};

// An unprivileged user to start the command as, when the test runs as root.
constexpr uid_t nobody = 65534;

// The demo lab's command as an ordinary user starts it: it checks its
// arguments and its home directory before it asks for root.
Run runDemoLab(const QString &home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", ":99");
    process.setProcessEnvironment(environment);
    const QStringList arguments { QStringLiteral("%1:%1").arg(nobody), home, "/bin/true" };
    if (geteuid() == 0)
        process.start("setpriv",
            QStringList { "--reuid=65534", "--regid=65534", "--clear-groups", KELVORAN_DEMO_LAB }
                + arguments);
    else
        process.start(KELVORAN_DEMO_LAB, arguments);
    if (!process.waitForFinished(kelvoran::test::scaled(30000)))
        return {};
    return { process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError()) };
}

} // namespace

// A second demo lab on the same home directory would share the first one's
// settings file and single-instance socket: it says so and ends.
class TestDemoLabCommand : public QObject {
    Q_OBJECT

private slots:
    void secondLabOnTheSameHomeEnds_data()
    {
        QTest::addColumn<bool>("heldByAnother");
        QTest::newRow("a lab runs") << true;
        QTest::newRow("none runs") << false;
    }

    void secondLabOnTheSameHomeEnds()
    {
        QFETCH(bool, heldByAnother);
        QTemporaryDir scratch;
        const QString home = scratch.filePath("home");
        QVERIFY(QDir().mkpath(home));
        if (geteuid() == 0) {
            for (const QString &path : { scratch.path(), home })
                QCOMPARE(chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
        }
        // The lock a running lab holds.
        const int held = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(held >= 0);
        if (heldByAnother)
            QCOMPARE(flock(held, LOCK_EX | LOCK_NB), 0);

        const Run run = runDemoLab(home);
        ::close(held);
        if (heldByAnother) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(
                run.errors.contains("another demo lab runs on " + home), qPrintable(run.errors));
        } else {
            // Past the lock, the next check refuses: this user is not root.
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.errors.contains("must run as root"), qPrintable(run.errors));
        }
        // Refused either way, the home directory is as it was.
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

KELVORAN_TEST_MAIN(TestDemoLabCommand)
#include "tst_demolabcommand.moc"
