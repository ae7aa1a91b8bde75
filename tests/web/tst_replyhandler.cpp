/*
 * Sends requests to a local fake web provider that is told to misbehave, and checks which single
 * outcome the reply handler reports. outcomes() takes a fault, a time-out and a size limit from
 * its table; two further tests look at how early an oversized download stops and at abort()
 * staying silent. A fault has to be set before its request goes out. The table test and the
 * download test also clear the connection cache first, or a connection left from an earlier
 * request could be used again.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TransportLab.h"
#include "WebLabTestCase.h"

#include <QElapsedTimer>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::TransportLab;
using kelvoran::test::WebLabTestCase;

// Needed for the "fault" column: table cells are stored as QVariant, which must know the type.
Q_DECLARE_METATYPE(ProviderFault)

namespace {

// Answers with the client's address, "192.0.2.2": nine bytes.
const QString shortPath = QStringLiteral("/cgi-bin/whatismyip.pl");
const int shortSize = 9;

} // namespace

// Each request ends in exactly one outcome, decided while it runs: time-out
// on inactivity, size limit while downloading, status, then the body check.
class TestReplyHandler : public WebLabTestCase {
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("bodySize"); // of a success; -1: any

        // One variable serves all rows. A row copies it, and what is not reset with {} carries
        // over, as status 401 does into "401, badly signed".
        ProviderFault fault;
        QTest::newRow("answer") << fault << 5000 << qint64(0) << "success" << shortSize;
        // Four times the interval as margin: a loaded machine stalls for
        // moments, in proportion, so both sides stretch alike.
        fault.dripMs = kelvoran::test::scaled(500);
        // Unscaled, the answer has to take more than 2 * 2000 = 4000 ms, which outcomes() checks.
        // A timer over the whole request instead of over inactivity would end it at 2000 ms.
        QTest::newRow("dripping longer than the time-out, faster than it")
            << fault << kelvoran::test::scaled(2000) << qint64(0) << "success" << shortSize;
        fault = {};
        fault.hang = true;
        QTest::newRow("stalled") << fault << 600 << qint64(0) << "failure" << -1;
        fault = {};
        fault.delayMs = 1500;
        QTest::newRow("slower to answer than the time-out")
            << fault << 600 << qint64(0) << "failure" << -1;
        fault = {};
        fault.oversize = 100000;
        QTest::newRow("exactly the maximum")
            << fault << 5000 << qint64(100000) << "success" << 100000;
        // The limit is inclusive: 100000 bytes pass at 100000 and fail at 99999. A maximum of 0,
        // in the next row, means no limit.
        QTest::newRow("one byte more") << fault << 5000 << qint64(99999) << "failure" << -1;
        QTest::newRow("no maximum") << fault << 5000 << qint64(0) << "success" << 100000;
        fault = {};
        fault.status = 401;
        QTest::newRow("401") << fault << 5000 << qint64(0) << "unauthorized" << -1;
        // The status is judged before the body, so the bad signature does not turn "unauthorized"
        // into "failure".
        fault.signature = "invalid";
        QTest::newRow("401, badly signed") << fault << 5000 << qint64(0) << "unauthorized" << -1;
        fault = {};
        fault.status = 500;
        QTest::newRow("500") << fault << 5000 << qint64(0) << "failure" << -1;
        // The redirect's own six-byte body is delivered as a success. It goes through the body
        // check like any other, so the badly signed row below fails.
        fault.status = 302;
        QTest::newRow("redirect not followed, signed")
            << fault << 5000 << qint64(0) << "success" << 6;
        fault.signature = "invalid";
        QTest::newRow("redirect not followed, badly signed")
            << fault << 5000 << qint64(0) << "failure" << -1;
        fault = {};
        fault.emptyBody = true;
        QTest::newRow("empty signed body") << fault << 5000 << qint64(0) << "success" << 0;
        // emptyBody is still set from the row above: a body of no bytes passes even without a
        // signature.
        fault.signature = "missing";
        QTest::newRow("empty body without signature")
            << fault << 5000 << qint64(0) << "success" << 0;
        fault = {};
        fault.refuse = true;
        QTest::newRow("connection refused") << fault << 5000 << qint64(0) << "failure" << -1;
    }

    void outcomes()
    {
        QFETCH(ProviderFault, fault);
        QFETCH(int, timeoutMs);
        QFETCH(qint64, maximum);
        QFETCH(QString, outcome);
        QFETCH(int, bodySize);
        const bool refuse = fault.refuse;
        // A refused connection never gets as far as a path, so that fault belongs to the listener;
        // the others are tied to the requested path.
        QVERIFY(refuse ? m_web->provider().setFault(ProviderLab::webListener(), fault)
                       : m_web->provider().setFault(shortPath, fault));
        // A kept connection would bypass a listener that now refuses new ones.
        m_web->manager()->clearConnectionCache();
        // Counted first, because earlier rows may have left requests in the list; the last check
        // compares against this number.
        const int moved = m_web->provider().requests("/moved").size();
        QElapsedTimer clock;
        clock.start();
        const TransportLab::Result result = TransportLab::run(
            m_web->manager()->get(TransportLab::request(ProviderLab::url(shortPath))), timeoutMs,
            maximum);
        // Restored before the first comparison: a failing QCOMPARE returns at once, and the
        // listener would stay closed.
        if (refuse)
            QVERIFY(m_web->provider().setFault(ProviderLab::webListener(), {}));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.outcomes, 1);
        // Proves that the answer really outlasted the time-out; without it a fast answer would
        // pass the dripping row too.
        if (fault.dripMs > 0)
            QVERIFY(clock.elapsed() > 2 * timeoutMs);
        if (outcome == "success" && bodySize >= 0)
            QCOMPARE(result.body.size(), bodySize);
        QCOMPARE(m_web->provider().requests("/moved").size(), moved);
    }

    // A large answer ends at the limit while it downloads: the fake sees the
    // client leave long before it has written the body.
    void oversizedBodyEndsWhileDownloading()
    {
        ProviderFault fault;
        // 64 MiB, 1024 times the 64 KiB limit below. Bytes already written but still in socket
        // buffers count as sent, so the check allows up to a quarter, 16 MiB, instead of something
        // close to the limit.
        fault.oversize = 64 << 20;
        QVERIFY(m_web->provider().setFault(shortPath, fault));
        m_web->manager()->clearConnectionCache();
        LogCapture log;
        // A long inactivity time-out: only the size limit may end this one.
        const TransportLab::Result result = TransportLab::run(
            m_web->manager()->get(TransportLab::request(ProviderLab::url(shortPath))), 30000,
            64 * 1024);
        QCOMPARE(result.outcome, QString("failure"));
        QCOMPARE(result.outcomes, 1);
        // The failure is reported on the client's side, and the fake may notice the closed
        // connection later, so its record is polled for.
        QTRY_COMPARE_WITH_TIMEOUT(m_web->provider().earlyCloses(shortPath).size(), 1, 15000);
        const auto close = m_web->provider().earlyCloses(shortPath).first();
        QVERIFY2(close.sent < close.size / 4, qPrintable(QString::number(close.sent)));
        QVERIFY2(log.lines().contains(
                     "TransportLab/Request: Error: response size bigger than expected - aborting"),
            qPrintable(log.lines().join('\n')));
    }

    // abort() ends a running request without an outcome; handler and reply go.
    void abortGivesNoOutcome()
    {
        ProviderFault fault;
        fault.hang = true;
        QVERIFY(m_web->provider().setFault(shortPath, fault));
        const int before = m_web->provider().requests(shortPath).size();
        QNetworkReply *reply
            = m_web->manager()->get(TransportLab::request(ProviderLab::url(shortPath)));
        // Both pointers turn null when their objects are deleted, which is how the test sees that
        // neither is left behind. It deletes neither itself.
        QPointer<QNetworkReply> guardedReply(reply);
        // 60 seconds without a size limit: neither rule may end the request before abort() does.
        QPointer<ReplyHandler> handler(new ReplyHandler(reply, "Test/Abort", 60000, 0));
        int outcomes = 0;
        // The braced list needs signals of one common pointer type; success is connected
        // separately after the loop.
        for (auto signal : { &ReplyHandler::failure, &ReplyHandler::sslHandShakeFailure,
                 &ReplyHandler::unauthorized })
            connect(handler, signal, [&outcomes] { ++outcomes; });
        connect(handler, &ReplyHandler::success, [&outcomes] { ++outcomes; });
        // Waits until the fake has the request, so that abort() meets one that is running and not
        // one still being set up.
        QTRY_VERIFY(m_web->provider().requests(shortPath).size() > before);
        LogCapture log;
        handler->abort();
        // Polling runs the event loop, where the deletion may take place. Outcomes are counted
        // only after both objects are gone, when no late signal can follow.
        QTRY_VERIFY(handler.isNull() && guardedReply.isNull());
        QCOMPARE(outcomes, 0);
        QVERIFY(log.lines().contains("Test/Abort: HTTP request aborted"));
        QVERIFY(log.lines().contains("ReplyHandler destroyed"));
    }

private:
};

KELVORAN_ROOT_TEST_MAIN(TestReplyHandler)

#include "tst_replyhandler.moc"
