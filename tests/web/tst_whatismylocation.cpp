/*
 * Queries WhatIsMyLocation against a lab service whose answers are replaced by faults, and counts
 * the requests that arrive and the updateLocation signals that follow. A usable answer ends a
 * query with one signal, an unusable one leads to a retry after a growing delay, and stop() or a
 * new query breaks the chain. Each network test builds its own object on the shared lab, so
 * request counts are taken relative to the start of the test. A fault stays in force until another
 * replaces it, which is how one fault serves a whole chain of retries.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TransportLab.h"
#include "WebLabTestCase.h"
#include "web/WhatIsMyLocation.h"

#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::TransportLab;
using kelvoran::test::WebLabTestCase;

// ProviderFault is stored in a data column and GeoLocation is read back from a spied signal; both
// need a metatype.
Q_DECLARE_METATYPE(ProviderFault)
Q_DECLARE_METATYPE(GeoLocation)

namespace {

const QString path = QStringLiteral("/cgi-bin/whatismylocation.pl");

} // namespace

// The machine's location from the geolocation service, over real TLS
// against the lab's fake: only a usable answer is reported.
class TestWhatIsMyLocation : public WebLabTestCase {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy needs the type registered to record the signal's argument. This slot hides
        // the one in the base class, which therefore has to be called explicitly to bring up the
        // lab.
        qRegisterMetaType<GeoLocation>();
        WebLabTestCase::initTestCase();
    }

    void timeOutGrowsWithTheAttempt_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("timeout");

        // The time-out is 2000 ms times the square of the attempt: attempt 3 gives 9 * 2000 =
        // 18000, and the twentieth, the last one made, 400 * 2000 = 800000.
        for (auto [attempt, timeout] : { std::pair(1, 2000), std::pair(2, 8000),
                 std::pair(3, 18000), std::pair(5, 50000), std::pair(20, 800000) })
            QTest::addRow("attempt %d", attempt) << attempt << timeout;
    }

    void timeOutGrowsWithTheAttempt()
    {
        QFETCH(int, attempt);
        QFETCH(int, timeout);

        QCOMPARE(WhatIsMyLocation::requestTimeout(attempt), timeout);
    }

    // A usable answer is emitted once; anything else is a failed attempt,
    // retried up to twenty in all, and nothing is emitted.
    void reportsOnlyAUsableLocation_data()
    {
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");

        ProviderFault fault;
        fault.body = R"({"latitude":"-33.8688","longitude":"151.2093","country_code3":"AUS"})";
        QTest::newRow("strings holding numbers") << fault << true << "AUS" << -33.8688 << 151.2093;
        // The limits themselves are valid, while 90.5 and 180.5 below are not, and an empty
        // country code does not make an answer unusable.
        fault.body = R"({"latitude":"90","longitude":"-180","country_code3":""})";
        QTest::newRow("at the limits, no code") << fault << true << "" << 90.0 << -180.0;
        const QStringList unusable {
            R"({"longitude":"151.2","country_code3":"AUS"})",
            R"({"latitude":-33.8,"longitude":151.2,"country_code3":"AUS"})",
            R"({"latitude":"north","longitude":"151.2","country_code3":"AUS"})",
            R"({"latitude":"0","longitude":"0","country_code3":"AUS"})",
            R"({"latitude":"90.5","longitude":"10","country_code3":"AUS"})",
            R"({"latitude":"10","longitude":"180.5","country_code3":"AUS"})",
            R"({"latitude":"nan","longitude":"10","country_code3":"AUS"})",
            "<html>busy</html>",
        };
        for (const QString &body : unusable) {
            fault.body = body;
            QTest::newRow(qPrintable("unusable: " + body)) << fault << false << "" << 0.0 << 0.0;
        }
        // Drops the body of the last unusable row, so that the status alone makes the attempt
        // fail.
        fault = {};
        fault.status = 500;
        QTest::newRow("failing service") << fault << false << "" << 0.0 << 0.0;
        fault.status = 401;
        QTest::newRow("refused") << fault << false << "" << 0.0 << 0.0;
    }

    void reportsOnlyAUsableLocation()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(bool, emitted);
        QFETCH(QString, code);
        QFETCH(double, latitude);
        QFETCH(double, longitude);

        QVERIFY(m_web->provider().setFault(path, fault));
        WhatIsMyLocation location(
            m_web->manager(), "Kelvoran", SemanticVersion(2, 0, 1), ProviderLab::url(path));
        // With a unit of 1 ms the 19 waits between twenty unusable answers add up to 1 + 4 + ... +
        // 361 = 2470 ms, well within the time allowed below.
        location.setRetryDelayUnit(1);
        QSignalSpy updates(&location, &WhatIsMyLocation::updateLocation);
        const int before = m_web->provider().requests(path).size();
        location.queryMyLocation();
        const int attempts = emitted ? 1 : 20;
        QTRY_VERIFY_WITH_TIMEOUT(
            m_web->provider().requests(path).size() >= before + attempts, 30000);
        if (emitted) {
            // The request is counted when it reaches the lab, before its answer has been handled
            // here, so the signal still has to be waited for.
            QTRY_COMPARE(updates.size(), 1);
            const GeoLocation found = updates[0][0].value<GeoLocation>();
            QCOMPARE(found.countryCode(), code);
            QCOMPARE(found.latitude(), latitude);
            QCOMPARE(found.longitude(), longitude);
        }
        // After a usable answer a stray retry would be due within about 1 ms, so this pause is
        // long enough to expose it.
        QTest::qWait(kelvoran::test::scaled(300));
        QVERIFY(m_web->transport().settle());
        QCOMPARE(m_web->provider().requests(path).size(), before + attempts);
        QCOMPARE(updates.size(), emitted ? 1 : 0);
        QCOMPARE(m_web->provider().requests(path).last().header("User-Agent"),
            "Kelvoran/v2.0.1 (Linux)");
    }

    // An unusable answer to attempt n is retried after retryDelayUnit·n², as
    // a time-out would have been; a stop or a new query ends the wait.
    void waitsAfterAnUnusableAnswer()
    {
        // The point 0/0 is refused as soon as it arrives, so the times measured are those of the
        // retry delay and not of a request time-out.
        ProviderFault fault;
        fault.body = R"({"latitude":"0","longitude":"0","country_code3":""})";
        QVERIFY(m_web->provider().setFault(path, fault));
        WhatIsMyLocation location(
            m_web->manager(), "Kelvoran", SemanticVersion(2, 0, 1), ProviderLab::url(path));
        const int unit = kelvoran::test::scaled(150);
        location.setRetryDelayUnit(unit);
        QSignalSpy updates(&location, &WhatIsMyLocation::updateLocation);
        const int before = m_web->provider().requests(path).size();
        LogCapture log;
        // Counts over the whole log, so the total keeps growing from one query to the next: three
        // after the first chain, four after the query that follows.
        const auto unusableAnswers = [&log] {
            return log.lines(QtWarningMsg)
                .count("WhatIsMyLocation/OnSuccess: no usable location in the answer");
        };
        location.queryMyLocation();
        QTRY_COMPARE_WITH_TIMEOUT(unusableAnswers(), 3, 10000);
        // Comes while the third wait is running, after waits of 1 and 4 units have passed.
        location.stop();
        QCOMPARE(m_web->provider().requests(path).size(), before + 3);
        // From the line logged as each wait starts to the next query's.
        const QList<qint64> waits = log.times("WhatIsMyLocation/OnFailure: retrying");
        // The third wait is logged as well, although the stop cancels it; only the first two are
        // followed by a query that can be timed.
        QCOMPARE(waits.size(), 3);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // The query that ends wait n logs count=n, so it pairs with entry n - 1 of the waits.
            const QList<qint64> queried = log.times(
                "WhatIsMyLocation/doQueryMyLocation: count=" + QString::number(attempt));
            QCOMPARE(queried.size(), 1);
            const qint64 waited = queried[0] - waits[attempt - 1];
            // Attempt 2 with a unit of 150 has to wait about 4 * 150 = 600 ms. Coarse timers may
            // fire slightly early, which the helper allows for, and there is no upper bound
            // because a loaded machine can stretch any wait.
            QVERIFY2(waited >= kelvoran::test::earliestCoarseTimeout(attempt * attempt * unit),
                qPrintable(QString("wait %1 took %2 ms").arg(attempt).arg(waited)));
        }
        // The wait of 9 units after the third is cancelled.
        QTest::qWait(12 * unit);
        // The pause of 12 units outlasts the 9 that were cancelled, so a surviving retry would
        // have been counted as a fourth request.
        QCOMPARE(m_web->provider().requests(path).size(), before + 3);

        location.queryMyLocation();
        QTRY_COMPARE(unusableAnswers(), 4);
        // An empty fault brings back the lab's normal answer while the retry of the previous query
        // is still pending.
        QVERIFY(m_web->provider().setFault(path, {}));
        location.queryMyLocation();
        QTRY_COMPARE(updates.size(), 1);
        // A new query ends the wait too.
        QTest::qWait(3 * unit);
        QVERIFY(m_web->transport().settle());
        // Three requests of the first chain and one for each of the two later queries; the
        // cancelled retry, due after 1 unit, would have made it six.
        QCOMPARE(m_web->provider().requests(path).size(), before + 5);
    }

    // A stop drops the answer of the running request and ends the retries;
    // the next query starts again at attempt 1.
    void stopDropsTheAnswerAndEndsTheChain_data()
    {
        QTest::addColumn<int>("status"); // of the slow answer

        // A status of 0 overrides nothing, so the normal answer arrives, only late.
        QTest::newRow("answer") << 0;
        QTest::newRow("failure") << 500;
    }

    void stopDropsTheAnswerAndEndsTheChain()
    {
        QFETCH(int, status);

        ProviderFault fault;
        fault.status = status;
        // Long enough that a loaded machine still stops before the answer.
        fault.delayMs = 3000;
        QVERIFY(m_web->provider().setFault(path, fault));
        WhatIsMyLocation location(
            m_web->manager(), "Kelvoran", SemanticVersion(2, 0, 1), ProviderLab::url(path));
        QSignalSpy updates(&location, &WhatIsMyLocation::updateLocation);
        const int before = m_web->provider().requests(path).size();
        location.queryMyLocation();
        // The request must have reached the lab before the stop, or there would be no running
        // request whose answer could be dropped.
        QTRY_VERIFY(m_web->provider().requests(path).size() > before);
        location.stop();
        // This wait is longer than the delay of the answer, so an answer that was not dropped
        // would have been reported by its end.
        QVERIFY(!updates.wait(kelvoran::test::scaled(4000)));
        QVERIFY(m_web->transport().settle());
        QCOMPARE(m_web->provider().requests(path).size(), before + 1);

        // Twenty failures counted from 1 after the new query.
        fault = {};
        fault.status = 500;
        QVERIFY(m_web->provider().setFault(path, fault));
        location.queryMyLocation();
        QTRY_VERIFY_WITH_TIMEOUT(m_web->provider().requests(path).size() >= before + 21, 30000);
        QTest::qWait(kelvoran::test::scaled(300));
        QVERIFY(m_web->transport().settle());
        // One request from the stopped query and twenty from the new one. If the new query had
        // carried on at attempt 2, the total would have been one less.
        QCOMPARE(m_web->provider().requests(path).size(), before + 21);
        QCOMPARE(updates.size(), 0);
    }

private:
};

KELVORAN_ROOT_TEST_MAIN(TestWhatIsMyLocation)

#include "tst_whatismylocation.moc"
