/*
 * Checks how resource limits are raised to root's own, first as a calculation on given numbers,
 * then on the running test process. The second test saves the limits, lowers them, calls
 * raiseToRootsOwn() and compares the new limits and the report with what was lowered. It then
 * starts cat twice over, as a plain QProcess and as a UserChildProcess, to see which limits each
 * kind of child gets. The saved values are put back at the end, because limits belong to the whole
 * process.
 */
#include "os/linux/ResourceLimits.h"
#include "os/linux/UserChildProcess.h"

#include "TestMain.h"
#include "mayRaiseHardLimits.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <pthread.h>

namespace {

// On Linux this is the largest value of the type, so an ordinary comparison ranks "unlimited"
// above any other limit.
const quint64 unlimited = RLIM_INFINITY;

// "soft/hard" of a line of /proc/<pid>/limits ("Max file size"), as the
// program started now with cat sees it.
QString limitsSeenBy(QProcess &process, const QString &name)
{
    // Limits are inherited through fork and exec, so cat, reading its own entry, shows what a
    // program started this way really has.
    process.start(QStringLiteral("cat"), { QStringLiteral("/proc/self/limits") });
    if (!process.waitForFinished(kelvoran::test::scaled(30000)))
        return QStringLiteral("did not run");
    // The multiline option lets ^ match at the start of each line. A line "Max file size  5000
    // unlimited  bytes" gives "5000/unlimited"; if no line matches, the result is a bare "/".
    const QRegularExpression line(
        QStringLiteral("^%1\\s+(\\S+)\\s+(\\S+)").arg(name), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(process.readAll()));
    return match.captured(1) + '/' + match.captured(2);
}

QString text(rlim_t value)
{
    // Uses the same word for no limit as /proc and the report do, so the results can be put
    // straight into expected strings.
    return value == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(value);
}

rlimit limit(int resource)
{
    rlimit value {};
    getrlimit(resource, &value);
    return value;
}

// Reads the process-wide default that glibc gives to threads created without a stack size of their
// own.
size_t defaultThreadStack()
{
    pthread_attr_t attributes;
    size_t size = 0;
    pthread_getattr_default_np(&attributes);
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

void setDefaultThreadStack(size_t size)
{
    pthread_attr_t attributes;
    // Starts from the present defaults so that the stack size is the one attribute that changes;
    // it applies to threads created later.
    pthread_getattr_default_np(&attributes);
    pthread_attr_setstacksize(&attributes, size);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

} // namespace

class TestResourceLimits : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the present pair, root's pair and the expected pair. A value below root's
    // rises to it and a higher one stays; where the hard limit may not rise, it caps the soft one.
    void raised_data()
    {
        QTest::addColumn<quint64>("soft");
        QTest::addColumn<quint64>("hard");
        QTest::addColumn<quint64>("rootSoft");
        QTest::addColumn<quint64>("rootHard");
        QTest::addColumn<bool>("hardMayRise");
        QTest::addColumn<quint64>("raisedSoft");
        QTest::addColumn<quint64>("raisedHard");

        QTest::newRow("both below") << quint64(5000) << quint64(5000) << unlimited << unlimited
                                    << true << unlimited << unlimited;
        // The two values are judged apart: 64 rises to 1024, while 20000 is already above 4096 and
        // stays.
        QTest::newRow("soft below, hard above")
            << quint64(64) << quint64(20000) << quint64(1024) << quint64(4096) << true
            << quint64(1024) << quint64(20000);
        QTest::newRow("both above stay")
            << quint64(65536) << quint64(524288) << quint64(1024) << quint64(4096) << true
            << quint64(65536) << quint64(524288);
        // Root's soft limit of 8388608 is lower than "unlimited" and must not pull it down.
        QTest::newRow("no limit stays") << unlimited << unlimited << quint64(8 << 20) << unlimited
                                        << true << unlimited << unlimited;
        QTest::newRow("hard may not rise") << quint64(5000) << quint64(5000) << unlimited
                                           << unlimited << false << quint64(5000) << quint64(5000);
        // Root's soft limit is unlimited, but the fixed hard limit stops the rise from 1 at 96344.
        QTest::newRow("hard may not rise, soft up to it")
            << quint64(1) << quint64(96344) << unlimited << unlimited << false << quint64(96344)
            << quint64(96344);
        // 1024 lies below the fixed hard limit of 20000, so the soft limit reaches root's in full
        // without any privilege.
        QTest::newRow("hard may not rise, soft to root's")
            << quint64(64) << quint64(20000) << quint64(1024) << quint64(4096) << false
            << quint64(1024) << quint64(20000);
    }

    void raised()
    {
        QFETCH(quint64, soft);
        QFETCH(quint64, hard);
        QFETCH(quint64, rootSoft);
        QFETCH(quint64, rootHard);
        QFETCH(bool, hardMayRise);
        QFETCH(quint64, raisedSoft);
        QFETCH(quint64, raisedHard);
        const rlimit result
            = ResourceLimits::raised({ soft, hard }, { rootSoft, rootHard }, hardMayRise);
        QCOMPARE(quint64(result.rlim_cur), raisedSoft);
        QCOMPARE(quint64(result.rlim_max), raisedHard);
    }

    // The process, started with a user's limits, gets root's own: a program
    // it starts (as its root tools are) has them too, a program that runs as
    // the user alone gets the user's back. A hard limit below root's own
    // rises only where the process may raise it, and is named otherwise. New
    // threads get stacks of the new stack limit.
    void raisesTheProcessAndKeepsTheUsersForHerPrograms()
    {
        const int lowered[] = { RLIMIT_CPU, RLIMIT_FSIZE, RLIMIT_STACK, RLIMIT_NPROC, RLIMIT_NOFILE,
            RLIMIT_RTTIME };
        // Indexed by resource number; just the slots of the resources listed above are filled and
        // later restored.
        rlimit before[RLIM_NLIMITS] {};
        for (const int resource : lowered)
            before[resource] = limit(resource);
        // Leaves the hard limit alone, because a process may raise its soft limit up to the hard
        // one without privilege.
        const auto lowerSoft = [](int resource, rlim_t soft) {
            rlimit value = limit(resource);
            value.rlim_cur = soft;
            return setrlimit(resource, &value) == 0;
        };
        QVERIFY(lowerSoft(RLIMIT_CPU, 100000));
        QVERIFY(lowerSoft(RLIMIT_FSIZE, 5000));
        QVERIFY(lowerSoft(RLIMIT_STACK, 256 * 1024));
        QVERIFY(lowerSoft(RLIMIT_NPROC, 1));
        QVERIFY(lowerSoft(RLIMIT_NOFILE, 64));
        // Only lowered for good here: without CAP_SYS_RESOURCE no hard
        // limit comes back.
        const rlimit realTime { 1000000000, 1000000000 };
        QVERIFY(setrlimit(RLIMIT_RTTIME, &realTime) == 0);
        // As the C library sizes them for a process started with that stack limit.
        setDefaultThreadStack(256 * 1024);
        // Decides below whether the real-time limit is expected among the raised ones or among
        // those left below root's.
        const bool hardMayRise = kelvoran::test::mayRaiseHardLimits();
        // The hard limit for open files differs between machines, so it is read here and built
        // into the expected text.
        const QString openFilesHard = text(limit(RLIMIT_NOFILE).rlim_max);

        const ResourceLimits::Report report = ResourceLimits::raiseToRootsOwn();

        QFile threadsMax(QStringLiteral("/proc/sys/kernel/threads-max"));
        QVERIFY(threadsMax.open(QIODevice::ReadOnly));
        // The expected process limit is half the kernel's thread maximum: a threads-max of 62000
        // gives 31000.
        const rlim_t processes = threadsMax.readAll().trimmed().toULongLong() / 2;
        // A soft limit cannot pass its hard limit, so on a machine with a lower hard limit the
        // comparisons below could not hold.
        QVERIFY2(limit(RLIMIT_NPROC).rlim_max >= processes, "this machine holds root below it");
        QCOMPARE(limit(RLIMIT_CPU).rlim_cur, RLIM_INFINITY);
        QCOMPARE(limit(RLIMIT_FSIZE).rlim_cur, RLIM_INFINITY);
        // 8 << 20 is 8388608 bytes, the number that appears in the report below.
        QCOMPARE(limit(RLIMIT_STACK).rlim_cur, rlim_t(8 << 20));
        QCOMPARE(limit(RLIMIT_NPROC).rlim_cur, processes);
        QCOMPARE(limit(RLIMIT_NOFILE).rlim_cur, rlim_t(1024));
        // Changing the stack limit does not alter glibc's default in a running process, so this
        // shows that the call has set that too.
        QCOMPARE(defaultThreadStack(), size_t(8 << 20));
        // Each entry reads "name soft/hard -> soft/hard", old pair first, in the order the report
        // gives them. %1 stands on both sides of the processes entry because its hard limit is
        // expected to stay the same.
        QStringList raised { "CPU time 100000/unlimited -> unlimited/unlimited",
            "file size 5000/unlimited -> unlimited/unlimited",
            "stack size 262144/unlimited -> 8388608/unlimited",
            QStringLiteral("processes 1/%1 -> %2/%1")
                .arg(text(limit(RLIMIT_NPROC).rlim_max), text(processes)),
            "open files 64/" + openFilesHard + " -> 1024/" + openFilesHard };
        QStringList below;
        if (hardMayRise) {
            raised << "real-time CPU time 1000000000/1000000000 -> unlimited/unlimited";
            QCOMPARE(limit(RLIMIT_RTTIME).rlim_max, RLIM_INFINITY);
        } else {
            // Without the privilege the limit keeps its value and is reported with root's pair
            // beside it.
            below << "real-time CPU time 1000000000/1000000000 (root's own unlimited/unlimited)";
        }
        QCOMPARE(report.raised, raised);
        QCOMPARE(report.belowRootsOwn, below);
        // Soft limits, however low, stop no start: they rise.
        QCOMPARE(report.tooLowToRun, QStringList());

        // Nothing more to raise: nothing to log.
        QCOMPARE(ResourceLimits::raiseToRootsOwn().raised, QStringList());

        // A plain QProcess inherits the raised limits of this process.
        QProcess tool;
        QCOMPARE(limitsSeenBy(tool, "Max file size"), QStringLiteral("unlimited/unlimited"));
        UserChildProcess usersProgram;
        // 5000 is the value set before the raise, although this process itself is now unlimited:
        // the child gets the earlier limits back.
        QCOMPARE(limitsSeenBy(usersProgram, "Max file size"), QStringLiteral("5000/unlimited"));
        QCOMPARE(limitsSeenBy(usersProgram, "Max open files"), "64/" + openFilesHard);
        QCOMPARE(limitsSeenBy(usersProgram, "Max processes"),
            QStringLiteral("1/") + text(limit(RLIMIT_NPROC).rlim_max));
        QCOMPARE(limitsSeenBy(usersProgram, "Max cpu time"), QStringLiteral("100000/unlimited"));
        QCOMPARE(limitsSeenBy(usersProgram, "Max stack size"), QStringLiteral("262144/unlimited"));

        for (const int resource : lowered)
            setrlimit(resource, &before[resource]);
    }
};

KELVORAN_TEST_MAIN(TestResourceLimits)
#include "tst_resourcelimits.moc"
