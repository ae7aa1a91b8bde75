/*
 * Drives the four periodic handlers of a connection with named events and checks when they query,
 * repeat, stop and clean up. The web clients, loader and IP tracker are doubles that add their
 * calls to a shared Record, so the order across handlers can be compared; the DNS refresh is
 * judged by its file and the credentials by what is stored. Chain holds doubles and handlers
 * together, and its deliver() turns an event name into a call on the list. Short intervals let a
 * wait of six periods show that a timer has stopped.
 */
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestTime.h"

#include "events/HandlerList.h"
#include "events/OpenVpnState.h"
#include "events/VpnStateTracker.h"
#include "openvpn/AdvertisementsLoaderHandler.h"
#include "openvpn/KelvoranAPIClientHandler.h"
#include "openvpn/LocalDnsJsonRefreshHandler.h"
#include "openvpn/WhatIsMyIpHandler.h"
#include "protection/DnsJson.h"
#include "web/KelvoranAPIClient.h"
#include "web/VpnCredentials.h"
#include "web/WhatIsMyIp.h"

#include <QElapsedTimer>
#include <QProcess>

using kelvoran::test::noParameters;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::TemporaryHome;

namespace {

// Short enough for a test, long enough that a pass or tick that should not
// come would show within the waits below.
const int tick = 40;
const int refreshDelay = 40;

// Every double writes "<what> <ms since start>" into one list.
struct Record {
    QStringList calls;
    QElapsedTimer clock;
    Record() { clock.start(); }
    void add(const QString &what)
    {
        calls << what;
        times << clock.elapsed();
    }
    // The text is used as a pattern and must match the full entry. Without the anchors, "query"
    // would also count "query if due" and "ip query".
    QStringList named(const QString &what) const
    {
        return calls.filter(QRegularExpression("^" + what + "$"));
    }
    // The time goes into a list of its own at the same index as its call, which is how
    // secondConnectedRestartsTheRefresh finds the time of a tick. Clearing calls alone, as
    // publicIp does, ends that match, so times can't be used after it.
    QList<qint64> times;
};

class RecordingApiClient : public KelvoranAPIClient {
public:
    explicit RecordingApiClient(Record &record)
        : KelvoranAPIClient(
            "https://api.lab.example/queryuser.php", nullptr, "KelvoranDesktop", "v1.0.0"),
          m_record(record)
    {
    }
    void queryConfiguration() override { m_record.add("query"); }
    void queryConfigurationIfDue() override { m_record.add("query if due"); }

private:
    Record &m_record;
};

class RecordingWhatIsMyIp : public WhatIsMyIp {
public:
    explicit RecordingWhatIsMyIp(Record &record)
        : WhatIsMyIp(nullptr, "KelvoranDesktop", SemanticVersion(), ""), m_record(record)
    {
    }
    void queryMyIp() override { m_record.add("ip query"); }
    void stop() override { m_record.add("ip stop"); }

private:
    Record &m_record;
};

class RecordingLoader : public AdvertisementsLoader {
public:
    RecordingLoader(Record &record, QSharedPointer<ConnectionParameters> parameters)
        : AdvertisementsLoader(nullptr, nullptr, std::move(parameters)), m_record(record)
    {
    }
    void start() override { m_record.add("ads start"); }
    void stop() override { m_record.add("ads stop"); }

private:
    Record &m_record;
};

class RecordingLoaderCreator : public AdvertisementsLoaderCreator {
public:
    explicit RecordingLoaderCreator(Record &record) : m_record(record) { }
    std::unique_ptr<AdvertisementsLoader> create(QNetworkAccessManager *, VpnFrontend *,
        QSharedPointer<ConnectionParameters> parameters) const override
    {
        return std::make_unique<RecordingLoader>(m_record, std::move(parameters));
    }

private:
    Record &m_record;
};

// Writes down the reset and the detected address. The other overrides stay empty, so other tracker
// calls leave no line that the exact comparisons in publicIp would trip over.
class IpTracker : public VpnStateTracker {
public:
    explicit IpTracker(Record &record) : m_record(record) { }
    void updateState(const QString &, const QString &, const QString &, const QString &) override {
    }
    void updateTlsInfo(bool, const QString &, const QString &) override { }
    void resetPublicIp() override { m_record.add("ip reset"); }
    void updatePublicIp(ConnectedState::PublicIpDetectionState state,
        const QHostAddress &detectedIp, int cycleCounter) override
    {
        m_record.add(
            QStringLiteral("ip %1 %2 %3").arg(state).arg(detectedIp.toString()).arg(cycleCounter));
    }
    void sendStartupProgress(const VpnStartupProgress &) override { }
    void updateDtlsInfo(const QString &, const QString &) override { }
    void vpnProcessTerminated() override { }

private:
    Record &m_record;
};

// The four periodic handlers in one list, as a connection has them.
struct Chain {
    // Declared first because the doubles below keep references to it. Members are destroyed in
    // reverse order, so the list goes first and the record last.
    Record record;
    RecordingApiClient api { record };
    RecordingWhatIsMyIp whatIsMyIp { record };
    IpTracker tracker { record };
    RecordingFrontend frontend;
    HandlerList list;

    explicit Chain(int apiInterval = tick)
    {
        // With deleteLater as the deleter, this handler and the next are not destroyed together
        // with the list but when deferred deletes are processed, which cleanup() forces.
        list.append(QSharedPointer<KelvoranAPIClientHandler>(
            new KelvoranAPIClientHandler(api, apiInterval), &QObject::deleteLater));
        list.append(QSharedPointer<WhatIsMyIpHandler>(
            new WhatIsMyIpHandler(tracker, whatIsMyIp), &QObject::deleteLater));
        // Placed behind the public-IP handler: stopsWhenTheConnectionGoes expects "ads stop" as
        // the last call of an ending, after the stop and reset of the IP detection.
        list.append(QSharedPointer<AdvertisementsLoaderHandler>::create(
            nullptr, frontend, noParameters(), RecordingLoaderCreator(record)));
        list.append(QSharedPointer<LocalDnsJsonRefreshHandler>::create(refreshDelay));
    }

    void deliver(const QString &event)
    {
        if (event == "started") {
            QProcess process;
            list.onOpenVpnStarted(process);
        } else if (event == "failedToStart") {
            list.onOpenVpnFailedToStart();
        } else if (event == "terminated") {
            list.onOpenVpnTerminated();
        } else if (event == "fatal") {
            list.onFatal("Cannot open TUN/TAP dev /dev/net/tun");
        } else if (event == "managementConnected") {
            list.onManagementConnected();
        } else {
            // A name that matches nothing above and none of the four states here is delivered as
            // wait(). That is how "WAIT" works, but a misspelled event would pass as a wait state
            // too.
            OpenVpnState state = event == "CONNECTED"
                ? OpenVpnState::connected("SUCCESS", "198.51.100.2", "198.51.100.10")
                : event == "RECONNECTING" ? OpenVpnState::reconnecting("ping-restart")
                : event == "EXITING"      ? OpenVpnState::exiting()
                : event == "CONNECTING"   ? OpenVpnState::connecting()
                                          : OpenVpnState::wait();
            list.onState(state);
        }
    }
    void deliver(const QStringList &events)
    {
        for (const QString &event : events)
            deliver(event);
    }
};

// Gives the timers of the handlers time to fire if any still ran.
void letTimersRun()
{
    // Six periods are 240 ms before scaling. tick and refreshDelay are both 40, so the same wait
    // covers the repeating query and the DNS refresh.
    QTest::qWait(kelvoran::test::scaled(6 * tick));
}

} // namespace

// The account refresh, public-IP, announcement and DNS-refresh handlers with
// recording web clients and short intervals.
class TestPeriodicHandlers : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        QVERIFY(DnsJson::removeLocalFile());
        storeVpnCredentials("kelvoran-lab", "secret");
    }
    void cleanup()
    {
        // Destroys handlers released through deleteLater while the temporary home still exists.
        // The account handler clears the stored credentials when it goes, so the home must not be
        // reset before.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_home.reset();
    }

    // A run that ends before CONNECTED queries nothing, schedules nothing
    // and still forgets the tunnel's credentials.
    void nothingBeforeConnected_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("credentialsKept");

        QTest::newRow("failed start") << QStringList { "failedToStart" } << false;
        QTest::newRow("ended while connecting") << QStringList { "started", "managementConnected",
            "CONNECTING", "WAIT", "RECONNECTING", "EXITING", "terminated" }
                                                << false;
        QTest::newRow("still connecting") << QStringList { "started", "CONNECTING" } << true;
    }

    void nothingBeforeConnected()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, credentialsKept);

        Chain chain;
        chain.deliver(events);
        letTimersRun();
        const QStringList work
            = chain.record.calls.filter(QRegularExpression("^(query|ip query|ads start)"));
        QCOMPARE(work, QStringList());
        QVERIFY(!DnsJson::localFileExists());
        // Read while the chain still lives, because the account handler also clears the
        // credentials when it is destroyed and would hide a missing clear at the event.
        QCOMPARE(storedVpnCredentials().password.isEmpty(), !credentialsKept);
    }

    // A query at CONNECTED, then one per tick through the due check; every
    // timer and the DNS refresh stop at each way out of CONNECTED.
    void stopsWhenTheConnectionGoes_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("credentialsKept");

        // RECONNECTING and EXITING are states of a process that still runs, so the credentials
        // stay. They go when the start fails or the process has ended.
        QTest::newRow("reconnecting") << "RECONNECTING" << true;
        QTest::newRow("exiting") << "EXITING" << true;
        QTest::newRow("failure to start") << "failedToStart" << false;
        QTest::newRow("termination") << "terminated" << false;
    }

    void stopsWhenTheConnectionGoes()
    {
        QFETCH(QString, event);
        QFETCH(bool, credentialsKept);

        Chain chain;
        chain.deliver(QStringList { "started", "CONNECTED" });
        QCOMPARE(chain.record.named("query").size(), 1);
        QCOMPARE(chain.record.named("ads start").size(), 1);
        QCOMPARE(chain.record.named("ip query").size(), 1);
        // Two ticks, not one, prove that the timer repeats before the test goes on to see it stop.
        QTRY_VERIFY(chain.record.named("query if due").size() >= 2);
        chain.deliver(event);
        // Taken right after the event and with no event loop turn in between, so a tick that comes
        // later raises the count above it.
        const int ticks = chain.record.named("query if due").size();
        QCOMPARE(chain.record.calls.last(), QStringLiteral("ads stop"));
        letTimersRun();
        QCOMPARE(chain.record.named("query if due").size(), ticks);
        QCOMPARE(storedVpnCredentials().password.isEmpty(), !credentialsKept);
        // Ticks go through queryConfigurationIfDue(), so the unconditional query sent at CONNECTED
        // stays the single one.
        QCOMPARE(chain.record.named("query").size(), 1);
    }

    // Two CONNECTED reports send two queries and count the next tick from
    // the second. Timers fire late under load, never much early.
    void secondConnectedRestartsTheRefresh()
    {
        const int interval = kelvoran::test::scaled(400);
        Chain chain(interval);
        chain.deliver("CONNECTED");
        // Half an interval separates the two cases. With 400 ms and the second report at about
        // 200, a timer kept from the first report would tick at about 400, while a restarted one
        // ticks at about 600.
        QTest::qWait(interval / 2);
        chain.deliver("CONNECTED");
        const qint64 second = chain.record.times.last();
        QCOMPARE(chain.record.named("query").size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(chain.record.named("query if due").size(), 1, 5 * interval);
        const qint64 firstTick = chain.record.times.at(chain.record.calls.indexOf("query if due"));
        // Allows a tick up to a tenth early: with 400 ms it must come at least 360 ms after the
        // second report. A timer left from the first would come after about 200 and fail.
        QVERIFY2(firstTick >= second + interval * 9 / 10,
            qPrintable(
                QStringLiteral("tick at %1, second CONNECTED at %2").arg(firstTick).arg(second)));
    }

    // The DNS refresh: a pass after the injected delay (the positive control),
    // none when the tunnel reconnects within it.
    void dnsRefreshFollowsTheConnection_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("pass");

        QTest::newRow("connected") << QStringList { "CONNECTED" } << true;
        QTest::newRow("reconnecting right after")
            << QStringList { "CONNECTED", "RECONNECTING" } << false;
        QTest::newRow("reconnected")
            << QStringList { "CONNECTED", "RECONNECTING", "CONNECTED" } << true;
        QTest::newRow("exiting right after") << QStringList { "CONNECTED", "EXITING" } << false;
        QTest::newRow("failure right after")
            << QStringList { "CONNECTED", "failedToStart" } << false;
        QTest::newRow("terminated right after")
            << QStringList { "CONNECTED", "terminated" } << false;
    }

    void dnsRefreshFollowsTheConnection()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, pass);

        // Used alone, without the chain, and the events follow one another without an event loop
        // turn. The 40 ms timer therefore can't fire between CONNECTED and the event that should
        // cancel it.
        LocalDnsJsonRefreshHandler handler(refreshDelay);
        for (const QString &event : events) {
            OpenVpnState state = event == "CONNECTED"
                ? OpenVpnState::connected("SUCCESS", "198.51.100.2", "198.51.100.10")
                : event == "EXITING" ? OpenVpnState::exiting()
                                     : OpenVpnState::reconnecting("ping-restart");
            if (event == "terminated")
                handler.onOpenVpnTerminated();
            else if (event == "failedToStart")
                handler.onOpenVpnFailedToStart();
            else
                handler.onState(state);
        }
        if (pass) {
            QTRY_VERIFY(DnsJson::localFileExists());
        } else {
            QTest::qWait(kelvoran::test::scaled(6 * refreshDelay));
            QVERIFY(!DnsJson::localFileExists());
        }
    }

    // Which events stop the detection and clear the public address, and
    // results passed on as given.
    void publicIp_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("expected");

        QTest::newRow("started") << "started"
                                 << "ip stop, ip reset";
        QTest::newRow("failed to start") << "failedToStart"
                                         << "ip stop, ip reset";
        QTest::newRow("terminated") << "terminated"
                                    << "ip stop, ip reset";
        QTest::newRow("fatal") << "fatal"
                               << "ip stop, ip reset";
        QTest::newRow("reconnecting") << "RECONNECTING"
                                      << "ip stop, ip reset";
        QTest::newRow("exiting") << "EXITING"
                                 << "ip stop, ip reset";
        QTest::newRow("connected") << "CONNECTED"
                                   << "ip query";
        QTest::newRow("connecting") << "CONNECTING"
                                    << "";
        QTest::newRow("management connected") << "managementConnected"
                                              << "";
    }

    void publicIp()
    {
        QFETCH(QString, event);
        QFETCH(QString, expected);

        Chain chain;
        chain.deliver(event);
        QCOMPARE(chain.record.calls.filter(QRegularExpression("^ip ")).join(", "), expected);

        chain.record.calls.clear();
        // Emitted after whichever event the row delivered, also after an ending: results are
        // passed on whether or not a connection is up. The calls are compared at once, so they
        // have to arrive without an event loop turn.
        emit chain.whatIsMyIp.updateIp(ConnectedState::DETECTED, QHostAddress("203.0.113.7"), 3);
        emit chain.whatIsMyIp.updateIp(ConnectedState::FAILED, QHostAddress(), 20);
        QCOMPARE(chain.record.calls,
            QStringList({ QStringLiteral("ip %1 203.0.113.7 3").arg(ConnectedState::DETECTED),
                QStringLiteral("ip %1  20").arg(ConnectedState::FAILED) }));
    }

    // The run mode's handler outlives its connections: going away it stops
    // and forgets the credentials; the loader is stopped with its handler.
    void releasedHandlersStop()
    {
        Record record;
        RecordingApiClient api(record);
        {
            // Declared before the loader's handler and so destroyed after it. Its destruction
            // writes no call; it shows in the empty password below.
            KelvoranAPIClientHandler handler(api, tick);
            RecordingFrontend frontend;
            AdvertisementsLoaderHandler ads(
                nullptr, frontend, noParameters(), RecordingLoaderCreator(record));
            OpenVpnState connected
                = OpenVpnState::connected("SUCCESS", "198.51.100.2", "198.51.100.10");
            handler.onState(connected);
            ads.onState(connected);
        }
        // No "query if due" appears, since no event loop ran while the handler lived. The wait
        // below then shows that its timer went with it.
        QCOMPARE(record.calls, QStringList({ "query", "ads start", "ads stop" }));
        QCOMPARE(storedVpnCredentials().password, QString());
        letTimersRun();
        QCOMPARE(record.calls.size(), 3);
    }

private:
    std::unique_ptr<TemporaryHome> m_home;
};

KELVORAN_TEST_MAIN(TestPeriodicHandlers)
#include "tst_periodichandlers.moc"
