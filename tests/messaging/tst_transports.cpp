#include "RecordingPeers.h"
#include "TestMain.h"
#include "messaging/DirectClientImpl.h"
#include "messaging/DirectServerImpl.h"

#include <QtTest>

using namespace kelvoran::test;

namespace {

// A backend that reports through its server's frontend, as the real one
// does, also while it is being destroyed.
class ReportingBackend : public RecordingBackend {
public:
    ReportingBackend(VpnFrontend &frontend, bool *destroyed)
        : RecordingBackend(destroyed), m_frontend(frontend)
    {
    }
    ~ReportingBackend() override { send(m_frontend, "terminated"); }

    void report(const QString &step) { send(m_frontend, step); }

private:
    VpnFrontend &m_frontend;
};

} // namespace

class TestTransports : public QObject {
    Q_OBJECT

private slots:
    void directPairReplaysWhatTheBackendSaidBeforeTheClientConnected();
    void directPairPassesTheCallersObjects();
    void directServerOwnsItsBackendBeyondTheClient();
    void directServerIgnoresANullBackend();
};

void TestTransports::directPairReplaysWhatTheBackendSaidBeforeTheClientConnected()
{
    DirectServerImpl server;
    DirectClientImpl client(server);
    bool destroyed = false;
    auto *backend = new ReportingBackend(*server.frontend(), &destroyed);
    server.addBackend(backend);
    // The backend reports at start, before any client is there.
    backend->report("newconfig:c");
    backend->report("init:a");
    backend->report("password");
    backend->report("error");

    QVERIFY(!client.backend());
    client.connectToServer();
    QCOMPARE(client.backend(), static_cast<VpnBackend *>(&server.backendDispatcher()));

    const auto gui = QSharedPointer<RecordingFrontend>::create();
    client.frontendDispatcher()->addFrontend(gui);
    QCOMPARE(texts(gui->calls), (QStringList { "progress:a", "password", "newconfig:c" }));
}

void TestTransports::directPairPassesTheCallersObjects()
{
    DirectServerImpl server;
    DirectClientImpl client(server);
    bool destroyed = false;
    auto *backend = new ReportingBackend(*server.frontend(), &destroyed);
    server.addBackend(backend);
    client.connectToServer();
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    client.frontendDispatcher()->addFrontend(gui);
    gui->calls.clear();

    const StartVpnMessage start(nullptr, "user", "secret", false);
    client.backend()->startVpn(start);
    client.backend()->logoutRequested();
    client.backend()->loginRequested();
    QCOMPARE(
        texts(backend->calls), (QStringList { "startVpn", "logoutRequested", "loginRequested" }));
    QCOMPARE(backend->calls.at(0).address, static_cast<const void *>(&start));

    const ConnectedState state(noParameters(), true);
    server.frontend()->vpnConnectionState(state);
    QCOMPARE(texts(gui->calls), QStringList { "connected" });
    QCOMPARE(gui->calls.at(0).address, static_cast<const void *>(&state));
}

void TestTransports::directServerOwnsItsBackendBeyondTheClient()
{
    bool destroyed = false;
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    {
        DirectServerImpl server;
        {
            DirectClientImpl client(server);
            server.addBackend(new ReportingBackend(*server.frontend(), &destroyed));
            client.connectToServer();
            client.frontendDispatcher()->addFrontend(gui);
        }
        // The client went first, as the run mode has it; its dispatcher
        // lives on in the server's.
        QVERIFY(!destroyed);
        gui->calls.clear();
    }
    QVERIFY(destroyed);
    // The backend's last report, sent while it was destroyed, still arrived.
    QCOMPARE(texts(gui->calls), QStringList { "terminated" });
}

void TestTransports::directServerIgnoresANullBackend()
{
    DirectServerImpl server;
    DirectClientImpl client(server);
    server.addBackend(nullptr);
    client.connectToServer();
    client.backend()->stopVpn(); // reaches nobody, and does not crash
    QVERIFY(client.backend());
}

KELVORAN_TEST_MAIN(TestTransports)
#include "tst_transports.moc"
