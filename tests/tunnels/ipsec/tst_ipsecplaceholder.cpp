// The IPsec tunnel type, which has no client: its start-up support builds
// nothing, and its driver ends every run as unsupported without ever
// reporting a connection.

#include "NullOsAbstraction.h"
#include "RecordingHandler.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"

#include "events/HandlerList.h"
#include "events/VpnStateTracker.h"
#include "openvpn/FireWallWarningHandler.h"
#include "openvpn/LegacySignalsHandler.h"
#include "openvpn/OnVpnTerminatedHandler.h"
#include "protection/IpPoolList.h"
#include "protection/NullVpnInterface.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "settings/BackendSettings.h"
#include "tunnels/ipsec/IpSecTunnelImpl.h"
#include "tunnels/ipsec/IpSecVpnStartupSupport.h"
#include "web/LifeCycleClient.h"
#include "web/WebConfigSource.h"

#include <QPointer>
#include <QSignalSpy>
#include <memory>

using kelvoran::test::RecordingFrontend;
using kelvoran::test::texts;

namespace {

const QStringList unsupportedRun { "connected", "fatal IPsec is not supported", "disconnected",
    "terminated" };

// Longer than the timed script a placeholder driver might run (a CONNECTED
// 2 s after the start, the end 2 s later).
const int scriptMilliseconds = 4500;

// Hands out one null interface and counts how often it was asked.
class CountingOs : public NullOsAbstraction {
public:
    QSharedPointer<VpnInterface> createNullInterface() override
    {
        ++nullInterfaces;
        return interface;
    }

    const QSharedPointer<VpnInterface> interface = QSharedPointer<NullVpnInterface>::create();
    int nullInterfaces = 0;
};

class TerminationCounter : public VpnStateTracker {
public:
    void updateState(const QString &, const QString &, const QString &, const QString &) override {
    }
    void updateTlsInfo(bool, const QString &, const QString &) override { }
    void resetPublicIp() override { }
    void updatePublicIp(ConnectedState::PublicIpDetectionState, const QHostAddress &, int) override
    {
    }
    void sendStartupProgress(const VpnStartupProgress &) override { }
    void updateDtlsInfo(const QString &, const QString &) override { }
    void vpnProcessTerminated() override { ++terminations; }

    int terminations = 0;
};

// Web clients that are never asked anything here.
struct QuietClients {
    LifeCycleClient lifeCycle { nullptr, "Kelvoran", SemanticVersion(), "", "", QString() };
    WebConfigSource configSource { nullptr, "Kelvoran", SemanticVersion(), "" };
};

} // namespace

class TestIpSecPlaceholder : public QObject {
    Q_OBJECT

private slots:
    void supportBuildsNothing()
    {
        CountingOs os;
        RecordingFrontend frontend;
        TerminationCounter tracker;
        IpPoolList pools;
        const auto parameters
            = QSharedPointer<IpSecConnectionParameters>::create(KelvoranServerSite(), true);
        IpSecVpnStartupSupport support(&os);

        QVERIFY(!support.isTunTapProblemDetected());
        QVERIFY(!support.isWireGuardProblemDetected());
        // The OS layer's own null interface, which ends the start-up.
        const QSharedPointer<VpnInterface> interface = support.createVpnInterface(
            KelvoranServerSite());
        QCOMPARE(interface, os.interface);
        QCOMPARE(os.nullInterfaces, 1);

        const auto handlers = QSharedPointer<HandlerList>::create();
        const auto recorder = QSharedPointer<RecordingHandler>::create();
        handlers->append(recorder);
        support.addProxyHandler(*handlers);
        support.addStealthProxyHandler(
            *handlers, os, interface, parameters, frontend, pools, tracker);
        QCOMPARE(handlers->handlers().size(), 1);
        QVERIFY(support.createIpPoolHandler(pools).dynamicCast<NullHandler>());
        QVERIFY(support.createTunManagerHandler(interface, parameters, pools, frontend)
                    .dynamicCast<NullHandler>());

        // The driver raises its events on the list it was given.
        const QSharedPointer<AbstractManagementSocket> tunnel
            = support.createTunnel(interface, frontend, parameters, handlers, nullptr);
        QVERIFY(tunnel.dynamicCast<IpSecTunnelImpl>());
        tunnel->startVPN();
        QTRY_COMPARE(recorder->events, unsupportedRun);
        QVERIFY(frontend.calls.isEmpty());
        QCOMPARE(os.nullInterfaces, 1);
    }

    void driverEndsAsUnsupported_data()
    {
        QTest::addColumn<bool>("destroyedBeforeNextPass");
        QTest::addColumn<QStringList>("events");
        // How long nothing more may come.
        QTest::addColumn<int>("watch");

        QTest::newRow("runs") << false << unsupportedRun << scriptMilliseconds;
        QTest::newRow("destroyed before the next pass") << true << QStringList() << 100;
    }

    void driverEndsAsUnsupported()
    {
        QFETCH(bool, destroyedBeforeNextPass);
        QFETCH(QStringList, events);
        QFETCH(int, watch);

        const auto handlers = QSharedPointer<HandlerList>::create();
        const auto recorder = QSharedPointer<RecordingHandler>::create();
        handlers->append(recorder);
        auto tunnel = std::make_unique<IpSecTunnelImpl>(handlers);
        QVERIFY(!tunnel->isRunning());
        tunnel->startVPN();
        // Nothing inside the start, and orders before the next pass change nothing.
        QCOMPARE(recorder->events, QStringList());
        tunnel->sendSigTerm();
        tunnel->sendUsernamePassword("user", "password");
        QVERIFY(!tunnel->isRunning());
        if (destroyedBeforeNextPass)
            tunnel.reset();

        QCoreApplication::processEvents();
        QCOMPARE(recorder->events, events);
        // Never a state, however long one waits.
        QTest::qWait(kelvoran::test::scaled(watch));
        QCOMPARE(recorder->events, events);
        if (tunnel) {
            QVERIFY(!tunnel->isRunning());
            tunnel->sendSigTerm();
            QCoreApplication::processEvents();
            QCOMPARE(recorder->events, events);
        }
    }

    // The connection's handlers turn the run into one fatal error and one
    // termination report; the management channel counts as reached, so no
    // firewall warning.
    void handlersReportOneFatalError()
    {
        RecordingFrontend frontend;
        TerminationCounter tracker;
        NullOsAbstraction os;
        QuietClients clients;
        QStringList scriptErrors;
        const auto parameters
            = QSharedPointer<IpSecConnectionParameters>::create(KelvoranServerSite(), true);
        BackendSettings().setExecuteExternalScripts(false);
        const auto handlers = QSharedPointer<HandlerList>::create();
        handlers->append(QSharedPointer<FireWallWarningHandler>::create(frontend, parameters));
        handlers->append(QSharedPointer<LegacySignalsHandler>::create(frontend, os,
            clients.lifeCycle, clients.configSource, parameters,
            [&scriptErrors](const QString &message, const QString &) { scriptErrors << message; }));
        handlers->append(QSharedPointer<OnVpnTerminatedHandler>::create(tracker));

        IpSecTunnelImpl tunnel(handlers);
        tunnel.startVPN();
        QTRY_COMPARE(tracker.terminations, 1);
        QCOMPARE(texts(frontend.calls), QStringList({ "fatal", "terminated" }));
        const QJsonObject fatal = frontend.calls.at(0).json;
        QCOMPARE(fatal.value("message").toString(), QString("IPsec is not supported"));
        QCOMPARE(fatal.value("is-vpn-fatal").toBool(), true);
        QCOMPARE(frontend.calls.at(1).json.value("failed-to-start").toBool(false), false);
        QVERIFY(scriptErrors.isEmpty());
    }
};

KELVORAN_TEST_MAIN(TestIpSecPlaceholder)
#include "tst_ipsecplaceholder.moc"
