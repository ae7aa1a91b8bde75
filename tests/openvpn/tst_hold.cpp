/*
 * Replays scripted sequences of lock, release and abort calls against a Hold and checks which
 * answer comes out and at which step. Each step runs under its own log capture, and the two
 * signals of the hold write into one string, so silence, an answer and a call on a spent lock can
 * be told apart. The other tests check which hold number counts as the first and what a hold logs
 * from its creation to its end.
 */
#include "LogCapture.h"
#include "TestMain.h"
#include "events/Hold.h"
#include "events/HoldLock.h"

#include <QMap>

using kelvoran::test::LogCapture;

class TestHold : public QObject {
    Q_OBJECT

private slots:
    void locks_data();
    void locks();
    void onlyTheFirstHoldIsFirst_data();
    void onlyTheFirstHoldIsFirst();
    void lifeIsLogged();
};

void TestHold::locks_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("outcomes");

    // "x+" takes lock x, as the driver takes "own" before it raises the
    // event. The last column says what each step emitted, or "logged" when
    // the step only logged that the lock was spent.
    QTest::newRow("no handler locks")
        << QStringList { "own+", "own.release" } << QStringList { "", "release" };
    QTest::newRow("handler releases after the driver") << QStringList { "own+", "a+", "own.release",
        "a.release" } << QStringList { "", "", "", "release" };
    QTest::newRow("one releases, the other aborts") << QStringList { "own+", "a+", "b+",
        "own.release", "a.release", "b.abort" } << QStringList { "", "", "", "", "", "abort" };
    // The abort in step five is only remembered, as lock a is still open. The last lock to go
    // decides when the answer comes, not what it is: a.release emits abort.
    QTest::newRow("abort first, release later") << QStringList { "own+", "a+", "b+", "own.release",
        "b.abort", "a.release" } << QStringList { "", "", "", "", "", "abort" };
    QTest::newRow("abort before the driver lets go") << QStringList { "own+", "a+", "a.abort",
        "own.release" } << QStringList { "", "", "", "abort" };
    QTest::newRow("a spent lock changes nothing")
        << QStringList { "own+", "a+", "own.release", "a.release", "a.release", "a.abort" }
        << QStringList { "", "", "", "release", "logged", "logged" };
    // Lock b stays open throughout a's repeated calls. If a spent lock were counted again, the
    // hold would already answer at step six, the second a.release.
    QTest::newRow("a spent lock cannot answer early") << QStringList {
        "own+", "a+", "b+", "own.release", "a.release", "a.release", "a.abort", "b.release"
    } << QStringList { "", "", "", "", "", "logged", "logged", "release" };
}

void TestHold::locks()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, outcomes);

    Hold hold(0, nullptr);
    QString emitted;
    connect(&hold, &Hold::release, this, [&] { emitted += "release"; });
    connect(&hold, &Hold::abort, this, [&] { emitted += "abort"; });
    QMap<QString, HoldLock *> locks;
    QStringList seen;
    for (const QString &step : steps) {
        // Emptied for each step, so an entry in seen holds only what that step caused. A signal
        // emitted twice would show as "releaserelease" and fail the row.
        emitted.clear();
        LogCapture log;
        if (step.endsWith('+')) {
            HoldLock *lock = hold.lock();
            QCOMPARE(lock->hold(), &hold);
            // The hold is the parent and deletes its locks, so the test must not. Locks stay in
            // the map after their answer, which lets a row call a spent one again.
            QCOMPARE(lock->parent(), &hold);
            locks.insert(step.chopped(1), lock);
        } else if (step.endsWith(".release")) {
            locks.value(step.section('.', 0, 0))->release();
        } else {
            locks.value(step.section('.', 0, 0))->abort();
        }
        if (log.lines(QtDebugMsg).contains("HoldLock was already aborted or released"))
            emitted += "logged";
        seen.append(emitted);
    }
    QCOMPARE(seen, outcomes);
}

void TestHold::onlyTheFirstHoldIsFirst_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("first");

    QTest::newRow("0") << 0 << true;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("2") << 2 << false;
}

void TestHold::onlyTheFirstHoldIsFirst()
{
    QFETCH(int, number);
    QFETCH(bool, first);

    QCOMPARE(Hold(number, nullptr).isFirst(), first);
}

void TestHold::lifeIsLogged()
{
    LogCapture log;
    {
        Hold hold(0, nullptr);
        hold.lock()->release();
    }
    // The inner scope has ended, so the destructor's line is in the log. The whole list is
    // compared: an additional debug line fails the test too.
    QCOMPARE(log.lines(QtDebugMsg),
        QStringList({ "Hold created", "Hold: creating a new HoldLock", "Hold: releasing a HoldLock",
            "Hold destroyed" }));
}

KELVORAN_TEST_MAIN(TestHold)
#include "tst_hold.moc"
