#include "LogCapture.h"
#include "StartupFixture.h"
#include "TestMain.h"

#include "messaging/VpnFrontendErrorMessage.h"
#include "serverlist/NullConnectionParameters.h"

using namespace kelvoran::test;

namespace {

// Asks for abort, skip or both the way the user does: as events the wait
// must let in.
void request(VpnStartup &startup, const QString &what)
{
    QMetaObject::invokeMethod(
        &startup,
        [&startup, what] {
            if (what.contains("abort"))
                startup.abort();
            if (what.contains("skip"))
                startup.skip();
        },
        Qt::QueuedConnection);
}

} // namespace

// The start-up's polling waits: what ends them, what they report, and their
// one warning when they last long.
class TestStartupWaits : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void waitLoop_data()
    {
        QTest::addColumn<bool>("abortable");
        QTest::addColumn<bool>("skippable");
        QTest::addColumn<bool>("warn");
        QTest::addColumn<QString>("requested");
        // At which repetition of the progress the request is made.
        QTest::addColumn<int>("requestAt");
        // At which poll (from 0) the awaited event has happened; -1: never.
        QTest::addColumn<int>("satisfiedAt");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("repetitions");
        QTest::addColumn<int>("warnings");

        QTest::newRow("satisfied at once") << true << true << true << "" << 0 << 0 << true << 0 << 0;
        QTest::newRow("abort ends an abortable wait")
            << true << false << false << "abort" << 2 << -1 << false << 2 << 0;
        QTest::newRow("abort leaves a wait that cannot be aborted")
            << false << true << false << "abort" << 1 << 4 << true << 4 << 0;
        QTest::newRow("skip ends a skippable wait")
            << true << true << true << "skip" << 1 << -1 << false << 1 << 0;
        QTest::newRow("skip leaves a wait that cannot be skipped")
            << true << false << false << "skip" << 1 << 3 << true << 3 << 0;
        QTest::newRow("skip and abort together")
            << true << true << true << "abort skip" << 1 << -1 << false << 1 << 0;
        QTest::newRow("long wait warns once")
            << true << true << true << "" << 0 << 12 << true << 12 << 1;
        QTest::newRow("long wait that may not warn")
            << true << true << false << "" << 0 << 12 << true << 12 << 0;
    }

    void waitLoop()
    {
        QFETCH(bool, abortable);
        QFETCH(bool, skippable);
        QFETCH(bool, warn);
        QFETCH(QString, requested);
        QFETCH(int, requestAt);
        QFETCH(int, satisfiedAt);
        QFETCH(bool, result);
        QFETCH(int, repetitions);
        QFETCH(int, warnings);

        StartupParts parts;
        const auto startup = parts.startup(makeNullConnectionParameters(), { 1, 2 });
        int repeated = 0;
        parts.tracker.onProgress = [&](const QString &) {
            if (++repeated == requestAt)
                request(*startup, requested);
        };
        int polls = 0;
        LogCapture log;
        const VpnStartupProgress progress(
            makeNullConnectionParameters(), "STEP", ProgressState::PROGRESSING_SKIPPABLE);
        QCOMPARE(startup->waitLoop([&] { return satisfiedAt >= 0 && polls++ >= satisfiedAt; },
                     abortable, skippable, progress, warn, "Title", "Hint"),
            result);
        QCOMPARE(parts.tracker.progress, QStringList(repetitions, "STEP PROGRESSING_SKIPPABLE"));
        QCOMPARE(parts.frontend.calls.size(), warnings);
        QCOMPARE(log.lines().count("Warning: wait loop lasted more than 30 secs"), warnings);
        if (warnings) {
            const QJsonObject error = parts.frontend.calls[0].json;
            QCOMPARE(parts.frontend.calls[0].text, QString("error"));
            QCOMPARE(error.value("message").toString(), QString("Title"));
            QCOMPARE(error.value("informative-text").toString(), QString("Hint"));
        }
    }

    void defaultRouteWait_data()
    {
        QTest::addColumn<int>("routeAfter");
        QTest::addColumn<int>("abortAt");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<QString>("logLine");

        const QString step = "CHECKING_DEFAULT_ROUTE ";
        QTest::newRow("route at once") << 0 << 0 << true
                                       << QStringList { step + "ONGOING", step + "SUCCESS" }
                                       << "Default route found";
        // Past the warning poll: this wait never warns.
        QTest::newRow("route after three polls")
            << 3 << 0 << true
            << QStringList { step + "ONGOING", step + "PROGRESSING", step + "PROGRESSING",
                   step + "PROGRESSING", step + "SUCCESS" }
            << "Default route found";
        QTest::newRow("aborted while waiting")
            << -1 << 3 << false
            << QStringList { step + "ONGOING", step + "PROGRESSING", step + "PROGRESSING",
                   step + "FAILED" }
            << "Connection aborted before default route was found";
    }

    void defaultRouteWait()
    {
        QFETCH(int, routeAfter);
        QFETCH(int, abortAt);
        QFETCH(bool, result);
        QFETCH(QStringList, progress);
        QFETCH(QString, logLine);

        StartupParts parts;
        parts.os.defaultRouteAfter = routeAfter;
        const auto startup = parts.startup(makeNullConnectionParameters(), { 1, 0 });
        parts.tracker.onProgress = [&](const QString &) {
            if (parts.tracker.progress.size() == abortAt)
                request(*startup, "abort");
        };
        LogCapture log;
        QCOMPARE(startup->checkDefaultRoute(), result);
        QCOMPARE(parts.tracker.progress, progress);
        QCOMPARE(log.lines().filter("oute").first(), QString("Waiting for default route"));
        QCOMPARE(log.lines().filter("oute").last(), logLine);
        QVERIFY(parts.frontend.calls.isEmpty());
    }

    void hostnameWaitWithNothingToLookUp_data()
    {
        QTest::addColumn<bool>("skippedBefore");
        QTest::newRow("no skip asked") << false;
        QTest::newRow("skip asked before the wait began") << true;
    }

    void hostnameWaitWithNothingToLookUp()
    {
        QFETCH(bool, skippedBefore);

        StartupParts parts;
        const auto startup = parts.startup(makeNullConnectionParameters(), { 1, 0 });
        if (skippedBefore)
            startup->skip();
        LogCapture log;
        QVERIFY(startup->lookupHostnameBeforeConnecting());
        const QString step = "LOOKUP_HOSTNAME_BEFORE_CONNECTING ";
        QCOMPARE(parts.tracker.progress,
            QStringList({ step + "ONGOING_SKIPPABLE", step + "SUCCESS" }));
        QCOMPARE(parts.os.calls, QStringList({ "protect dns", "remove dns" }));
        QVERIFY(log.lines().contains("Hostnames looked up correctly"));
    }
};

KELVORAN_TEST_MAIN(TestStartupWaits)
#include "tst_startupwaits.moc"
