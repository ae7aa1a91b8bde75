#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "ProcessMappings.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/executeFireAndForget.h"
#include "os/linux/RootSwitch.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <csignal>

using kelvoran::test::LogCapture;
using kelvoran::test::ProcessMappings;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

using Report = QPair<QString, QString>;

// A line as the process logs it: the label quoted, items one blank apart.
QString logLine(const QString &rest)
{
    return QStringLiteral("FireAndForgetProcess  \"Script\"  ") + rest;
}

} // namespace

// User scripts run as the test user with the program's ids (saved id 0), in a
// directory of that user.
class TestFireAndForgetProcess : public QObject {
    Q_OBJECT

private:
    QString writeScript(
        const QString &name, const QByteArray &body, const QByteArray &interpreter = "/bin/sh")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write("#!" + interpreter + "\n" + body + "\n");
        file.close();
        return TestUser::own(path) ? path : QString();
    }

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY(m_dir.isValid());
        QVERIFY(TestUser::own(m_dir.path()));
    }

    void reportsEachEnd_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<QList<Report>>("expectedReports");

        const auto killed = [](int seconds) {
            return QList<Report> { { QStringLiteral("Script was killed,\nbecause it did not "
                                                    "terminate within %1 seconds!")
                                         .arg(seconds),
                QString() } };
        };
        QTest::newRow("exit code only logged")
            << QByteArray("exit 3") << 10 << QStringList { logLine("finished with exit code  3") }
            << QList<Report>();
        QTest::newRow("outlives its time-out")
            << QByteArray("exec sleep 60") << 1
            << QStringList { logLine("did not terminate on time, killing it....") } << killed(1);
        QTest::newRow("time-out 0 kills at once")
            << QByteArray("exec sleep 60") << 0
            << QStringList { logLine("did not terminate on time, killing it....") } << killed(0);
        QTest::newRow("crash") << QByteArray("ulimit -c 0\nkill -SEGV $$") << 10
                               << QStringList { logLine("crashed") }
                               << QList<Report> { { QStringLiteral("Script has crashed."), {} } };
        // With a time-out of 0 a started kill timer would fire at once.
        QTest::newRow("missing path")
            << QByteArray() << 0 << QStringList { logLine("failed to start") }
            << QList<Report> { { QStringLiteral("Script failed to start."), {} } };
    }

    void reportsEachEnd()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, timeout);
        QFETCH(QStringList, expectedLines);
        QFETCH(QList<Report>, expectedReports);

        // Scripts tell their process id, to show that nothing outlives the object.
        const QString pidFile = m_dir.filePath(QStringLiteral("pid"));
        QFile::remove(pidFile);
        const QString path = script.isEmpty() ? m_dir.filePath(QStringLiteral("missing"))
                                              : writeScript(QStringLiteral("script"),
                                                  "echo $$ > " + pidFile.toUtf8() + "\n" + script);
        QVERIFY(!path.isEmpty());
        for (Report &report : expectedReports)
            report.second = QStringLiteral("Path: ") + path;

        LogCapture log;
        QList<Report> reports;
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            executeFireAndForget(QStringLiteral("Script"), timeout, path,
                [&reports](const QString &message, const QString &info) {
                    reports.append({ message, info });
                });
            QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(logLine("was destructed.")), 15000);
        }
        // Anything still queued for the object would arrive now.
        QCoreApplication::processEvents();

        const QStringList lines = log.lines();
        QCOMPARE(lines.first(),
            QStringLiteral("FireAndForgetProcess  \"Script\"  executing:  \"%1\" ()").arg(path));
        for (const QString &line : expectedLines)
            QVERIFY2(lines.contains(line), qPrintable(log.text()));
        QCOMPARE(reports, expectedReports);
        QCOMPARE(lines.count(logLine("was destructed.")), 1);
        const QByteArray pid = kelvoran::test::TemporaryHome::readFile(pidFile).trimmed();
        // A script killed at once may not have come as far as telling it.
        if (!pid.isEmpty())
            QVERIFY(!QFile::exists("/proc/" + pid + "/stat"));
        if (expectedReports.isEmpty() || !expectedReports.first().first.contains("killed"))
            QVERIFY2(!lines.contains(logLine("did not terminate on time, killing it....")),
                qPrintable(log.text()));
    }

    // Nothing reads a script's output or writes its input: a script that
    // prints without pause or waits for input ends by itself, and its output
    // does not pile up in the program's memory.
    void scriptStreamsLeadNowhere_data()
    {
        QTest::addColumn<QByteArray>("script");

        QTest::newRow("prints without pause") << QByteArray("head -c 300000000 /dev/zero");
        QTest::newRow("reads its input") << QByteArray("cat\nread line");
        QTest::newRow("prints to standard error") << QByteArray("head -c 300000000 /dev/zero >&2");
    }

    void scriptStreamsLeadNowhere()
    {
        QFETCH(QByteArray, script);
        const QString path = writeScript(QStringLiteral("streams"), script);
        QVERIFY(!path.isEmpty());

        const qint64 self = QCoreApplication::applicationPid();
        const qint64 before = ProcessMappings::residentKilobytes(self);
        LogCapture log;
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            executeFireAndForget(
                QStringLiteral("Script"), 20, path, [](const QString &, const QString &) {});
            QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(logLine("was destructed.")), 25000);
        }
        // "read" at the end of input fails: the input was empty, not waited for.
        QVERIFY2(log.lines().contains(
                     logLine("finished with exit code  ") + (script.contains("read") ? "1" : "0")),
            qPrintable(log.text()));
        const qint64 growth = ProcessMappings::residentKilobytes(self) - before;
        QVERIFY2(growth < 64 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    }

    // A helper the script leaves in the background goes on printing after
    // the script and its object have gone.
    void backgroundChildOutlivesTheScript()
    {
        const QString ticks = m_dir.filePath(QStringLiteral("ticks"));
        const QString pidFile = m_dir.filePath(QStringLiteral("helper"));
        QFile::remove(ticks);
        const QString path = writeScript(QStringLiteral("helper.sh"),
            "(while :; do echo tick; echo tick >&2; echo tick >> " + ticks.toUtf8()
                + "; sleep 0.1; done) &\necho $! > " + pidFile.toUtf8());
        QVERIFY(!path.isEmpty());

        LogCapture log;
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            executeFireAndForget(QStringLiteral("Script"), 10, path, {});
            QTRY_VERIFY(log.lines().contains(logLine("was destructed.")));
        }
        QVERIFY(log.lines().contains(logLine("finished with exit code  0")));
        const pid_t helper = kelvoran::test::TemporaryHome::readFile(pidFile).trimmed().toInt();
        QVERIFY(helper > 0);
        const auto stopHelper = qScopeGuard([helper] { kill(helper, SIGKILL); });

        const auto tickCount
            = [&ticks] { return kelvoran::test::TemporaryHome::readFile(ticks).count('\n'); };
        const int atEnd = tickCount();
        QTRY_VERIFY(tickCount() >= atEnd + 5);
        const QByteArray status
            = kelvoran::test::TemporaryHome::readFile(QStringLiteral("/proc/%1/stat").arg(helper));
        QVERIFY2(!status.isEmpty() && !status.contains(") Z "), status.constData());
    }

    // A script started while the program holds root runs with the user's
    // ids and groups only, none of them 0, not even as a saved id.
    void runsAsUserInsideRootSection()
    {
        const QString output = m_dir.filePath(QStringLiteral("ids"));
        // bash -p keeps whatever ids it is given, where sh would give up an
        // effective root that differs from the real id by itself.
        const QString path = writeScript(QStringLiteral("ids.sh"),
            "grep -E '^(Uid|Gid|Groups):' /proc/$$/status > " + output.toUtf8() + "\nid >> "
                + output.toUtf8(),
            "/bin/bash -p");
        QVERIFY(!path.isEmpty());

        LogCapture log;
        {
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            switchToRoot();
            QCOMPARE(geteuid(), uid_t(0));
            executeFireAndForget(QStringLiteral("Script"), 10, path, {});
            dropRoot();
            QTRY_VERIFY(log.lines().contains(logLine("was destructed.")));
        }

        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        const QString uid = QString::number(TestUser::uid());
        const QString gid = QString::number(TestUser::gid());
        const QString user = TestUser::name();
        const QStringList expected {
            QStringList { "Uid:", uid, uid, uid, uid }.join('\t'),
            QStringList { "Gid:", gid, gid, gid, gid }.join('\t'),
            QStringLiteral("Groups:\t%1 ").arg(gid),
            QStringLiteral("uid=%1(%2) gid=%3(%2) groups=%3(%2)").arg(uid, user, gid),
            QString(),
        };
        QCOMPARE(lines, expected);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestFireAndForgetProcess)
#include "tst_fireandforgetprocess.moc"
