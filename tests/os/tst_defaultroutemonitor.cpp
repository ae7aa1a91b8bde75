#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"

#include "os/DefaultRouteMonitor.h"
#include "os/DefaultRouteMonitorListener.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"

using kelvoran::test::LogCapture;

using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// The OS layer of the running program, counting the polls.
class PolledOs : public LinuxAbstractionImpl {
public:
    PolledOs() : LinuxAbstractionImpl(std::make_unique<LinuxNetworkProtectionFactory>()) { }
    bool hasDefaultRoute() override
    {
        ++polls;
        return LinuxAbstractionImpl::hasDefaultRoute();
    }
    int polls = 0;
};

class RecordingListener : public DefaultRouteMonitorListener {
public:
    void onDefaultRouteRestored() override { events.append("restored"); }
    void onDefaultRouteLost() override { events.append("lost"); }
    void onDefaultRouteChanged() override { events.append("changed"); }
    QStringList events;
};

// Runs a step with the ids the program runs with.
void asProgram(const std::function<void()> &step)
{
    ScopedUserIds user;
    QVERIFY(user.isDropped());
    step();
}

bool ip(const QStringList &arguments)
{
    return NamespaceSandbox::run("ip", arguments) == 0;
}

bool setDefaultRoute(const QString &gateway, const QString &metric = "100")
{
    ip({ "route", "del", "default" });
    return ip({ "route", "add", "default", "via", gateway, "metric", metric });
}

} // namespace

// The default route is lost, restored and changed for real in the namespace;
// the monitor polls it with the program's ids.
class TestDefaultRouteMonitor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
    }

    void init()
    {
        m_wired.reset(new PeerNamespace("drma", "198.51.100.51/24", "198.51.100.52/24"));
        m_wireless.reset(new PeerNamespace("drmb", "203.0.113.51/24", "203.0.113.52/24"));
        QVERIFY(m_wired->isUp() && m_wireless->isUp());
    }

    void cleanup()
    {
        m_wired.reset();
        m_wireless.reset();
    }

    // Each step changes the routes as root, then polls once as the program.
    void reportsEachTransitionOnce()
    {
        QVERIFY(setDefaultRoute(m_wired->peerAddress()));
        PolledOs source;
        RecordingListener listener;
        std::unique_ptr<DefaultRouteMonitor> monitor;
        auto poll = [&]() {
            asProgram([&]() {
                if (!monitor)
                    monitor.reset(new DefaultRouteMonitor(source, listener));
                else
                    monitor->checkDefaultRoute();
            });
        };
        LogCapture log(LogCapture::Forwarding::On);
        poll();
        poll();
        QCOMPARE(listener.events, QStringList());
        QCOMPARE(log.defaultLines(QtDebugMsg).filter("Network status:"),
            QStringList { "Network status: Online" });

        // Gone and back between two polls: nothing to tell.
        QVERIFY(setDefaultRoute(m_wired->peerAddress()));
        poll();
        QCOMPARE(listener.events, QStringList());

        // A new metric alone is a change, and the log names the new route.
        QVERIFY(setDefaultRoute(m_wired->peerAddress(), "300"));
        poll();
        QCOMPARE(listener.events, QStringList { "changed" });
        const QStringList changes = log.defaultLines(QtDebugMsg).filter("change detected");
        QCOMPARE(changes.size(), 1);
        QVERIFY2(changes.first().contains("metric=300"), qPrintable(changes.first()));

        // Lost once, however many polls find no route.
        QVERIFY(ip({ "route", "del", "default" }));
        poll();
        poll();
        QCOMPARE(listener.events, (QStringList { "changed", "lost" }));
        QVERIFY(log.defaultLines(QtDebugMsg).endsWith("Network status: Offline"));

        // The same route back is a restore, not also a change.
        QVERIFY(setDefaultRoute(m_wired->peerAddress(), "300"));
        poll();
        poll();
        QCOMPARE(listener.events, (QStringList { "changed", "lost", "restored" }));

        // Moving to another network is a change.
        QVERIFY(setDefaultRoute(m_wireless->peerAddress(), "300"));
        poll();
        QCOMPARE(listener.events, (QStringList { "changed", "lost", "restored", "changed" }));

        // Offline, then back on another network: a restore all the same.
        QVERIFY(ip({ "route", "del", "default" }));
        poll();
        QVERIFY(setDefaultRoute(m_wired->peerAddress()));
        poll();
        QCOMPARE(listener.events.mid(4), (QStringList { "lost", "restored" }));
    }

    // The monitor starts online whatever the network is when it is made.
    void madeWithoutDefaultRoute_data()
    {
        QTest::addColumn<bool>("routeAtFirstPoll");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("still none") << false << QStringList { "lost" };
        // The route differs from the invalid one taken at construction.
        QTest::newRow("one appears") << true << QStringList { "changed" };
    }

    void madeWithoutDefaultRoute()
    {
        QFETCH(bool, routeAtFirstPoll);
        QFETCH(QStringList, events);

        PolledOs source;
        RecordingListener listener;
        std::unique_ptr<DefaultRouteMonitor> monitor;
        asProgram([&]() { monitor.reset(new DefaultRouteMonitor(source, listener)); });
        if (routeAtFirstPoll)
            QVERIFY(setDefaultRoute(m_wired->peerAddress()));
        asProgram([&]() { monitor->checkDefaultRoute(); });
        QCOMPARE(listener.events, events);
    }

    // The timer polls at the injected interval from start() to stop().
    void pollsWhileStarted()
    {
        QVERIFY(setDefaultRoute(m_wired->peerAddress()));
        PolledOs source;
        RecordingListener listener;
        std::unique_ptr<DefaultRouteMonitor> monitor;
        asProgram([&]() { monitor.reset(new DefaultRouteMonitor(source, listener, 20)); });

        // Not started: no polls.
        QVERIFY(ip({ "route", "del", "default" }));
        asProgram([&]() { QTest::qWait(kelvoran::test::scaled(200)); });
        QCOMPARE(source.polls, 0);

        monitor->start();
        monitor->start();
        asProgram([&]() { QTRY_COMPARE(listener.events, QStringList { "lost" }); });
        QVERIFY(setDefaultRoute(m_wired->peerAddress()));
        asProgram([&]() { QTRY_COMPARE(listener.events, (QStringList { "lost", "restored" })); });
        QVERIFY(setDefaultRoute(m_wireless->peerAddress()));
        asProgram([&]() {
            QTRY_COMPARE(listener.events, (QStringList { "lost", "restored", "changed" }));
        });

        monitor->stop();
        const int polls = source.polls;
        QVERIFY(ip({ "route", "del", "default" }));
        asProgram([&]() { QTest::qWait(kelvoran::test::scaled(200)); });
        QCOMPARE(source.polls, polls);
        QCOMPARE(listener.events, (QStringList { "lost", "restored", "changed" }));
    }

private:
    std::unique_ptr<PeerNamespace> m_wired;
    std::unique_ptr<PeerNamespace> m_wireless;
};

KELVORAN_ROOT_TEST_MAIN(TestDefaultRouteMonitor)
#include "tst_defaultroutemonitor.moc"
