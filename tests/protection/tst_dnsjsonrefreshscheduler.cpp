/*
 * Checks when DnsJsonRefreshScheduler runs its passes: first the delay calculation alone, then
 * live schedulers with short delays. Each live test sets one literal address as the hostname, so a
 * pass completes without a query and leaves one log line, which passes() counts. The age of the
 * cache comes from its "last-update" stamp, so a test either writes a stamp or removes the file
 * before calling start(). The tests then let the event loop run and compare the number of passes.
 */
#include "protection/DnsJson.h"
#include "protection/DnsJsonRefreshScheduler.h"

#include "LogCapture.h"
#include "TestMain.h"
#include "TestTime.h"

#include <QJsonDocument>

using kelvoran::test::LogCapture;

namespace {

// Both are in milliseconds, the unit of the delays and of addMSecs().
const int hour = 3600000;
const int minute = 60000;
const QDateTime stampTime = QDateTime::fromString("2026-03-01T12:00:00Z", Qt::ISODate);

// A literal name needs no look-up, so a pass runs at once and logs this.
const QString passName = QStringLiteral("192.0.2.1");

int passes(const LogCapture &log)
{
    return log.lines().filter("no look up is needed for").size();
}

void writeCache(const QJsonObject &json)
{
    QFile file(DnsJson::localFile().absoluteFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QJsonDocument(json).toJson()) > 0);
}

} // namespace

// The schedule of the cache refresh, on a shortened clock where it runs; the
// passes here look up nothing, so no query leaves the process.
class DnsJsonRefreshSchedulerTest : public QObject {
    Q_OBJECT

private slots:
    // The expected delay is the short delay of 3 minutes plus what is left of the one-hour
    // interval. A stamp 20 minutes old leaves 40, giving 43; one of an hour or more leaves
    // nothing, giving 3. A missing or unreadable stamp counts as stale.
    void firstPassDelay_data()
    {
        QTest::addColumn<QJsonValue>("stamp");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<qint64>("expected");

        const QJsonValue stamped(stampTime.toString(Qt::ISODate));
        QTest::newRow("stamped 20 minutes ago")
            << stamped << qint64(20 * minute) << qint64(43 * minute);
        QTest::newRow("stamped just now") << stamped << qint64(0) << qint64(63 * minute);
        QTest::newRow("stamped an hour ago") << stamped << qint64(hour) << qint64(3 * minute);
        QTest::newRow("stamped two hours ago") << stamped << qint64(2 * hour) << qint64(3 * minute);
        QTest::newRow("never stamped") << QJsonValue() << qint64(0) << qint64(3 * minute);
        QTest::newRow("unreadable stamp")
            << QJsonValue("yesterday") << qint64(0) << qint64(3 * minute);
        // Taken literally, a stamp five hours ahead would leave six hours to wait; the remainder
        // is capped at one interval, which gives 63 minutes.
        QTest::newRow("stamped in the future")
            << stamped << qint64(-5 * hour) << qint64(63 * minute);
    }

    void firstPassDelay()
    {
        QFETCH(QJsonValue, stamp);
        QFETCH(qint64, age);
        QFETCH(qint64, expected);

        QJsonObject cache;
        // A null value stands for no stamp: the key is then left out altogether and not stored as
        // a JSON null.
        if (!stamp.isUndefined() && !stamp.isNull())
            cache.insert("last-update", stamp);
        QCOMPARE(DnsJsonRefreshScheduler::firstPassDelay(
                     stampTime.addMSecs(age), DnsJson::lastUpdate(cache), 3 * minute, hour),
            expected);
    }

    // start() asks the injected clock how old the cache is.
    void startWaitsForAFreshCache_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("passSoon");

        QTest::newRow("stale cache") << qint64(2 * hour) << true;
        QTest::newRow("fresh cache") << qint64(20 * minute) << false;
    }

    void startWaitsForAFreshCache()
    {
        QFETCH(qint64, age);
        QFETCH(bool, passSoon);

        writeCache({ { "last-update", stampTime.toString(Qt::ISODate) } });
        LogCapture log;
        // The injected clock reads the chosen age after the stamp, so the test does not depend on
        // today's date. Against the interval of one hour, two hours is stale and 20 minutes is
        // fresh.
        DnsJsonRefreshScheduler scheduler({}, hour, [&] { return stampTime.addMSecs(age); });
        scheduler.setHostnames({ passName });
        scheduler.start(kelvoran::test::scaled(20));
        // A fresh cache: no pass comes in many times the short delay.
        if (passSoon)
            QTRY_COMPARE(passes(log), 1);
        else
            QTest::qWait(kelvoran::test::scaled(300));
        // In the stale case the count must still be one, as the next pass is an hour away.
        QCOMPARE(passes(log), passSoon ? 1 : 0);
        // A pass stamps the cache with the real time.
        QCOMPARE(DnsJson::lastUpdate(DnsJson::loadLocal()) > stampTime, passSoon);
    }

    void passesRepeatEveryInterval()
    {
        // Without a file there is no stamp, so the first pass waits for the short delay alone.
        QVERIFY(DnsJson::removeLocalFile());
        LogCapture log;
        DnsJsonRefreshScheduler scheduler({}, 100);
        scheduler.setHostnames({ passName });
        scheduler.start(0);
        QTRY_VERIFY(passes(log) >= 3);
        scheduler.stop();
        // Counted after stop(), so a pass that ran just before it is not mistaken for a late one.
        const int stopped = passes(log);
        QTest::qWait(kelvoran::test::scaled(300));
        QCOMPARE(passes(log), stopped);
    }

    void stopWithdrawsTheArrangedPass()
    {
        QVERIFY(DnsJson::removeLocalFile());
        LogCapture log;
        DnsJsonRefreshScheduler scheduler({}, 100);
        scheduler.setHostnames({ passName });
        scheduler.start(kelvoran::test::scaled(50));
        scheduler.stop();
        QTest::qWait(kelvoran::test::scaled(400));
        QCOMPARE(passes(log), 0);
        // A pass writes the cache, so the absent file is a second proof that none ran.
        QVERIFY(!DnsJson::localFileExists());

        // Arranged again, it runs.
        scheduler.start(kelvoran::test::scaled(50));
        QTRY_COMPARE(passes(log), 1);
    }

    void repeatedStartArrangesOnePass()
    {
        QVERIFY(DnsJson::removeLocalFile());
        LogCapture log;
        DnsJsonRefreshScheduler scheduler;
        scheduler.setHostnames({ passName });
        // Each further start must replace the pass already arranged; were they added up, three
        // passes would show within the wait below.
        scheduler.start(kelvoran::test::scaled(50));
        scheduler.start(kelvoran::test::scaled(50));
        scheduler.start(kelvoran::test::scaled(50));
        QTRY_COMPARE(passes(log), 1);
        QTest::qWait(kelvoran::test::scaled(300));
        QCOMPARE(passes(log), 1);
        QVERIFY(log.lines().contains("Unbound: Using no forwarders"));
    }
};

KELVORAN_TEST_MAIN(DnsJsonRefreshSchedulerTest)
#include "tst_dnsjsonrefreshscheduler.moc"
