/*
 * Drives the polling waits of VpnStartup one data row at a time and checks their result, the
 * progress they report, their log lines and the warnings sent to the frontend. StartupParts
 * supplies the startup and records what it does, and the tracker's onProgress callback serves as
 * the clock: a row says at which report something happens, so no row depends on real time. User
 * requests go through request(), which posts them as events, while KeyService answers the
 * WireGuard wait by direct call. Each callback has to be installed before the wait is called,
 * because the wait returns only when it is over.
 */
#include "LogCapture.h"
#include "StartupFixture.h"
#include "TestMain.h"

#include "ParametersFixture.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "protection/UnboundDnsLookup.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/StoredServerSites.h"
#include "serverlist/WireGuardConnectionParameters.h"

#include <QPointer>

using namespace kelvoran::test;

namespace {

// Asks for abort, skip or both the way the user does: as events the wait
// must let in.
void request(VpnStartup &startup, const QString &what)
{
    // The queued connection matters: a direct call from inside the progress callback would take
    // effect even in a wait that never processes events, and the rows would then pass without
    // proving that it does. The text is captured by copy because the lambda runs after this
    // function has returned.
    QMetaObject::invokeMethod(
        &startup,
        [&startup, what] {
            // Tested by substring, so "abort skip" makes both calls within one event and the wait
            // cannot see the first without the second.
            if (what.contains("abort"))
                startup.abort();
            if (what.contains("skip"))
                startup.skip();
        },
        Qt::QueuedConnection);
}

// The provider's key service as the WireGuard wait sees it: it records the
// request and answers when the test says.
class KeyService {
public:
    // The returned function captures this object by pointer, so the KeyService must be alive
    // whenever the startup calls it. An empty atOnce leaves the request open until answer() is
    // called.
    WireGuardKeyRequester requester(const QString &atOnce)
    {
        return [this, atOnce](const WireGuardKeyRequest &request) {
            // Kept before answer() runs below, since answer() calls the callbacks of the stored
            // request, not those of the argument.
            m_request = request;
            asked << request.username + ' ' + request.dedicatedIp + ' ' + request.securityToken;
            auto carrier = std::make_unique<QObject>();
            // The QPointer watches the object without owning it. Ownership goes to the caller with
            // the return, and the pointer turns null once the caller destroys the object.
            this->carrier = carrier.get();
            // Here the answer arrives before the caller even holds the carrier, which is the
            // earliest moment a service could reply.
            answer(atOnce);
            return carrier;
        };
    }
    void answer(const QString &how)
    {
        // Any other text, the empty one included, calls nothing and leaves the request pending.
        // The two failures differ only in their reason: an empty one is expected to stay out of
        // the user's sight, the other to reach them as a warning.
        if (how == "key")
            m_request.received("fresh-key");
        else if (how == "failure")
            m_request.failed(QString());
        else if (how == "ports taken")
            m_request.failed(UnboundDnsLookup::portsTakenReason);
    }

    QStringList asked;
    QPointer<QObject> carrier;

private:
    WireGuardKeyRequest m_request;
};

} // namespace

// The start-up's polling waits: what ends them, what they report, and their
// one warning when they last long.
class TestStartupWaits : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { releaseDeferred(); }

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

        QTest::newRow("satisfied at once")
            << true << true << true << "" << 0 << 0 << true << 0 << 0;
        // The request is posted during the second report and nothing ever satisfies the wait, so
        // exactly two reports show that the event was handled before a third.
        QTest::newRow("abort ends an abortable wait")
            << true << false << false << "abort" << 2 << -1 << false << 2 << 0;
        // Polls 0 to 3 fail and each is followed by one report, then poll 4 succeeds: four
        // repetitions, although the abort was posted at the first.
        QTest::newRow("abort leaves a wait that cannot be aborted")
            << false << true << false << "abort" << 1 << 4 << true << 4 << 0;
        QTest::newRow("skip ends a skippable wait")
            << true << true << true << "skip" << 1 << -1 << false << 1 << 0;
        QTest::newRow("skip leaves a wait that cannot be skipped")
            << true << false << false << "skip" << 1 << 3 << true << 3 << 0;
        // Both endings return false, so the result alone does not tell a caller which of the two
        // ended the wait.
        QTest::newRow("skip and abort together")
            << true << true << true << "abort skip" << 1 << -1 << false << 1 << 0;
        // Twelve failed polls go well past the point of warning, yet a single warning is expected,
        // not one for each further poll.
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
        // The rows that repeat three or four times pass warn as false, so of the rows allowed to
        // warn only the one with twelve repetitions gets far enough to do so.
        const auto startup = parts.startup(makeNullConnectionParameters(), { 1, 2 });
        int repeated = 0;
        // Counts reports from 1, so a requestAt of 0 never matches and such a row makes no
        // request.
        parts.tracker.onProgress = [&](const QString &) {
            if (++repeated == requestAt)
                request(*startup, requested);
        };
        int polls = 0;
        LogCapture log;
        const VpnStartupProgress progress(
            makeNullConnectionParameters(), "STEP", ProgressState::PROGRESSING_SKIPPABLE);
        // With satisfiedAt at -1 the condition turns true at poll 1001. A wait that ignored the
        // request would thus return true where the row expects false, and fail instead of hanging.
        QCOMPARE(startup->waitLoop(
                     [&] {
                         // A loop that lets no event in would never end otherwise.
                         return satisfiedAt >= 0 ? polls++ >= satisfiedAt : ++polls > 1000;
                     },
                     abortable, skippable, progress, warn, "Title", "Hint"),
            result);
        QCOMPARE(parts.tracker.progress, times(repetitions, "STEP PROGRESSING_SKIPPABLE"));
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
        QTest::newRow("route at once")
            << 0 << 0 << true << QStringList { step + "ONGOING", step + "SUCCESS" }
            << "Default route found";
        // Past the warning poll: this wait never warns.
        QTest::newRow("route after three polls")
            << 3 << 0 << true
            << QStringList { step + "ONGOING", step + "PROGRESSING", step + "PROGRESSING",
                   step + "PROGRESSING", step + "SUCCESS" }
            << "Default route found";
        // The route comes only when nothing lets the abort in.
        QTest::newRow("aborted while waiting")
            << 1000 << 3 << false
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
        // Compares the length of the recorded list, which includes the ONGOING entry: abortAt 3
        // means ONGOING and two PROGRESSING, after which only FAILED may follow. An abortAt of 0
        // never matches, as the list already holds the current entry.
        parts.tracker.onProgress = [&](const QString &) {
            if (parts.tracker.progress.size() == abortAt)
                request(*startup, "abort");
        };
        LogCapture log;
        QCOMPARE(startup->checkDefaultRoute(), result);
        QCOMPARE(parts.tracker.progress, progress);
        // The first matching line must announce the wait and the last must give its outcome,
        // whatever is logged between them.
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
        // Called directly, before the wait exists. Both rows expect the same outcome, so a skip
        // left over from earlier must not turn SUCCESS into a skipped step.
        if (skippedBefore)
            startup->skip();
        LogCapture log;
        QVERIFY(startup->lookupHostnameBeforeConnecting());
        const QString step = "LOOKUP_HOSTNAME_BEFORE_CONNECTING ";
        QCOMPARE(
            parts.tracker.progress, QStringList({ step + "ONGOING_SKIPPABLE", step + "SUCCESS" }));
        // The DNS protection is set up and taken down again in this order even when there is no
        // name to look up.
        QCOMPARE(parts.os.calls, QStringList({ "protect dns", "remove dns" }));
        QVERIFY(log.lines().contains("Hostnames looked up correctly"));
    }

    void wireGuardKeyWait_data()
    {
        QTest::addColumn<QString>("answer");
        // At which repetition of the progress the service answers; 0: inside
        // the request, -1: never.
        QTest::addColumn<int>("answerAt");
        QTest::addColumn<QString>("requested");
        // At which repetition the user asks; 0: before the wait began.
        QTest::addColumn<int>("requestAt");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("warnings");

        QTest::newRow("key at once") << "key" << 0 << "" << -1 << true << "SUCCESS" << true << 0;
        QTest::newRow("key while waiting")
            << "key" << 3 << "" << -1 << true << "SUCCESS" << true << 0;
        // The wait is set up with 20 where the warning point goes, so 45 repetitions pass it and
        // the other rows, with three at most, do not.
        QTest::newRow("key after a long wait")
            << "key" << 45 << "" << -1 << true << "SUCCESS" << true << 1;
        // The connection goes on with the stored key.
        QTest::newRow("service fails")
            << "failure" << 2 << "" << -1 << true << "FAILED" << false << 0;
        // A reason for the user comes as a warning.
        QTest::newRow("the look-ups' ports are taken")
            << "ports taken" << 2 << "" << -1 << true << "FAILED" << false << 1;
        // A skip counts as success for the caller: the result is true and the old key stays in
        // place. An abort gives false.
        QTest::newRow("skipped") << "" << -1 << "skip" << 2 << true << "SKIPPED" << false << 0;
        QTest::newRow("skip asked before the wait began")
            << "key" << 2 << "skip" << 0 << true << "SUCCESS" << true << 0;
        QTest::newRow("aborted before the key came")
            << "key" << 3 << "abort" << 1 << false << "FAILED" << false << 0;
        // The skip prevails over the abort here: the result is true and the step ends as SKIPPED,
        // where an abort alone gives false and FAILED.
        QTest::newRow("skip and abort together")
            << "" << -1 << "abort skip" << 1 << true << "SKIPPED" << false << 0;
    }

    void wireGuardKeyWait()
    {
        QFETCH(QString, answer);
        QFETCH(int, answerAt);
        QFETCH(QString, requested);
        QFETCH(int, requestAt);
        QFETCH(bool, result);
        QFETCH(QString, end);
        QFETCH(bool, stored);
        QFETCH(int, warnings);

        const std::unique_ptr<ConfigDirectory> catalogue = parametersCatalogue();
        StartupParts parts;
        parts.settings.setLoginCredentials("user", "password");
        parts.settings.setSecurityToken("token");
        const KelvoranServerSite site = makeServerDedicatedIpSite("USA", "office", "192.0.2.77",
            parts.settings.configDir(), "udp", 1194, true, 51820, false, 0, false, "old-key");
        setDedicatedIps(parts.settings, { site });
        // Checks the starting point. Without it, a row expecting "old-key" at the end could not
        // show that the stored key was left alone.
        QCOMPARE(dedicatedIps(parts.settings).value(0).wireGuardKeyData(), QByteArray("old-key"));
        // The test keeps its own share of the parameters so that it can check afterwards that the
        // key changed there as well as in the settings.
        const auto parameters
            = QSharedPointer<WireGuardConnectionParameters>::create(site, 51820, true);
        const auto startup = parts.startup(parameters, { 1, 20 });
        KeyService service;
        startup->setWireGuardKeyRequester(service.requester(answerAt == 0 ? answer : QString()));
        // The text in requested is not read in this case; a requestAt of 0 always means a skip
        // made before the wait.
        if (requestAt == 0)
            startup->skip();
        int repeated = 0;
        parts.tracker.onProgress = [&](const QString &) {
            // The first report is ONGOING_SKIPPABLE, not a repetition, hence the minus one below:
            // answerAt 3 answers during the fourth callback.
            ++repeated;
            if (requestAt > 0 && repeated - 1 == requestAt)
                request(*startup, requested);
            if (answerAt > 0 && repeated - 1 == answerAt)
                service.answer(answer);
            // A wait that lets no event in gets a key in the end.
            if (repeated == 1000)
                service.answer("key");
        };

        LogCapture log;
        QCOMPARE(startup->refreshWireGuardPrivateKeyBeforeConnecting(), result);
        const QString step = "WIREGUARD_PRIVATE_KEY_REFRESH_BEFORE_CONNECTING ";
        QCOMPARE(parts.tracker.progress.first(), step + "ONGOING_SKIPPABLE");
        QCOMPARE(parts.tracker.progress.last(), step + end);
        // Everything between the first and last entries must be a repetition. A key given at once
        // leaves just two entries, and both sides are then empty lists.
        QCOMPARE(parts.tracker.progress.mid(1, parts.tracker.progress.size() - 2),
            times(parts.tracker.progress.size() - 2, step + "PROGRESSING_SKIPPABLE"));
        // One entry in the list also proves that the key was asked for once, however long the wait
        // lasted.
        QCOMPARE(service.asked, QStringList("user 192.0.2.77 token"));
        // The request went with the wait: nothing can answer it any more.
        QVERIFY(service.carrier.isNull());
        // A refresh that stores nothing must leave the old key in both places checked below, the
        // settings and the parameters of the connection.
        const QByteArray key = stored ? "fresh-key" : "old-key";
        QCOMPARE(dedicatedIps(parts.settings).value(0).wireGuardKeyData(), key);
        QCOMPARE(parameters->serverSite().wireGuardKeyData(), key);
        QCOMPARE(parts.callsNamed("error").size(), warnings);
        // An aborted wait also ends as FAILED but must not log this line, which belongs to a
        // service that answered with a failure.
        QCOMPARE(log.lines().contains("WireGuard key could not be refreshed."),
            answer == "failure" || answer == "ports taken");
        if (answer == "ports taken")
            QVERIFY2(
                describe(parts.callsNamed("error")).contains(UnboundDnsLookup::portsTakenReason),
                qPrintable(describe(parts.callsNamed("error"))));
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in this source file
// and not in a header.
KELVORAN_TEST_MAIN(TestStartupWaits)
#include "tst_startupwaits.moc"
