#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"

#include "events/HandlerList.h"
#include "messaging/DirectClientImpl.h"
#include "messaging/DirectServerImpl.h"
#include "protection/DnsStack.h"
#include "runmodes/VpnBackendRunnable.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"
#include "web/SecureNetworkAccessManager.h"
#include "web/WebConfigSource.h"
#include "web/WhatIsMyIp.h"
#include "web/WhatIsMyLocation.h"

#include <QTimer>
#include <stdexcept>

using kelvoran::test::RecordingFrontend;
using kelvoran::test::texts;

namespace {

// Nothing answers there: the web clients never reach a service.
const QString nowhere = QStringLiteral("https://192.0.2.1:9");

// A server that only records what it is handed.
class RecordingServer : public MessagePassingServer {
public:
    VpnFrontend *frontend() override { return &m_frontend; }
    void addBackend(VpnBackend *backend) override
    {
        ++backendsAdded;
        delete dynamic_cast<QObject *>(backend);
    }
    int backendsAdded = 0;

private:
    RecordingFrontend m_frontend;
};

// What the default run mode owns and hands to the backend run mode.
struct Collaborators {
    NullOsAbstraction os;
    DnsStack dnsStack { &os };
    SecureNetworkAccessManager network;
    LifeCycleClient lifeCycle { &network, "KelvoranDesktop", SemanticVersion(1, 0, 0), nowhere,
        QString(64, '0'), QString() };
    WebConfigSource configSource { &network, "KelvoranDesktop", SemanticVersion(1, 0, 0), nowhere };
    WhatIsMyLocation location { &network, "KelvoranDesktop", SemanticVersion(1, 0, 0), nowhere };
    WhatIsMyIp publicIp { &network, "KelvoranDesktop", SemanticVersion(1, 0, 0), nowhere };
    KelvoranAPIClient api { nowhere, &network, "KelvoranDesktop", "1.0.0" };
    QSharedPointer<HandlerList> handlers = QSharedPointer<HandlerList>::create();

    std::unique_ptr<VpnBackendRunnable> runnable(MessagePassingServer *server,
        const VpnBackendRunnable::Callback &first, const VpnBackendRunnable::Callback &second)
    {
        return std::make_unique<VpnBackendRunnable>(server, &dnsStack, &os, &network, &lifeCycle,
            true, &configSource, &location, &publicIp, first, second, handlers, &api);
    }
};

} // namespace

// The backend run mode builds the real engine on the in-process transport.
class TestVpnBackendRunnable : public QObject {
    Q_OBJECT

private slots:
    // The engine's first report, its disconnected state, reaches a frontend
    // of the transport's client, and the
    // callbacks are the engine's, each called once while it is built. The
    // event loop runs until the single-instance check asks it to end.
    void engineReportsThroughTheServer()
    {
        Collaborators collaborators;
        auto server = std::make_unique<DirectServerImpl>();
        DirectClientImpl client(*server);
        auto frontend = QSharedPointer<RecordingFrontend>::create();
        client.frontendDispatcher()->addFrontend(frontend);
        client.connectToServer();
        frontend->calls.clear(); // what the server replays on connecting
        QStringList callbacks;
        auto runnable = collaborators.runnable(
            server.get(), [&] { callbacks << "first"; }, [&] { callbacks << "second"; });
        QTimer::singleShot(0, runnable.get(), &VpnBackendRunnable::onExitApplication);
        QTimer::singleShot(kelvoran::test::scaled(20000), [] { QCoreApplication::exit(99); });
        QCOMPARE(runnable->run(), 0);
        QCOMPARE(callbacks, (QStringList { "first", "second" }));

        // The engine belongs to the server: it outlives the run mode.
        QWeakPointer<HandlerList> handlers = collaborators.handlers;
        collaborators.handlers.reset();
        runnable.reset();
        QVERIFY(!handlers.isNull());

        QCOMPARE(texts(frontend->calls).value(0), QStringLiteral("disconnected"));

        server.reset();
        QVERIFY(handlers.isNull());
    }

    // A failed construction hands the server nothing.
    void failedEngineIsNotHandedOn()
    {
        Collaborators collaborators;
        RecordingServer server;
        auto runnable = collaborators.runnable(
            &server, [] { throw std::runtime_error("not writable"); }, [] {});
        QVERIFY_EXCEPTION_THROWN(runnable->start(), std::runtime_error);
        QCOMPARE(server.backendsAdded, 0);

        auto working = collaborators.runnable(
            &server, [] {}, [] {});
        working->start();
        QCOMPARE(server.backendsAdded, 1);
    }
};

KELVORAN_TEST_MAIN(TestVpnBackendRunnable)
#include "tst_vpnbackendrunnable.moc"
