// The end of a WireGuard tunnel against the provider lab's setup API, over
// real TLS: the handlers take back the route to the server when the tunnel
// reports its end, and by then the teardown must have been answered and its
// connection closed (FIN and ACK both ways, as the kernel's socket table
// shows), or have been given up and reset, so that nothing of it can leave
// later by another route.

#include "os/linux/TcpSocketTable.h"
#include "tunnels/wireguard/WireGuardApiImpl.h"
#include "web/SecureNetworkAccessManager.h"

#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "TestUser.h"
#include "ToolRun.h"
#include "WireGuardTunnelRig.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"
#include "lab/provider/ProviderTestKeys.h"

#include <QRegularExpression>
#include <memory>

using namespace kelvoran::test;

namespace {

const QString password = QStringLiteral("pä ss");
const QString server = NetworkLab::serverAddresses().at(0);

// The provider site's link with the real setup client behind it.
class LabLink : public RecordingWireGuardLink {
public:
    LabLink(QStringList *calls, const QString &publicKey)
        : RecordingWireGuardLink(calls), m_publicKey(publicKey)
    {
        answerTeardown = false;
    }

    void createWireGuardApi(
        QNetworkAccessManager *manager, WireGuardApiCallbacks *callbacks) override
    {
        RecordingWireGuardLink::createWireGuardApi(manager, callbacks);
        m_client = std::make_unique<WireGuardApiImpl>(manager, callbacks);
    }
    void setApiEndpoint(const QString &host, int port) override
    {
        RecordingWireGuardLink::setApiEndpoint(host, port);
        m_client->setHost(host);
        m_client->setPort(port);
    }
    void setUp(const QString &user, const QString &secret) override
    {
        RecordingWireGuardLink::setUp(user, secret);
        m_client->setupConnection(m_publicKey, user, secret);
    }
    void tearDown() override
    {
        RecordingWireGuardLink::tearDown();
        m_client->tearDownConnection(m_publicKey);
    }

private:
    QString m_publicKey;
    std::unique_ptr<WireGuardApiImpl> m_client;
};

int openToServer()
{
    return TcpSocketTable::countOpen(QHostAddress(server), quint16(ProviderLab::apiPort()));
}

} // namespace

class WireGuardTeardownTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
    std::unique_ptr<SecureNetworkAccessManager> m_manager;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QCOMPARE(runTool("chown", { "-R", TestUser::name(), QDir::homePath() }), 0);
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        ProviderSettings settings = ProviderSettings::testValues();
        settings.password = password;
        m_provider = std::make_unique<ProviderLab>(*m_lab, settings);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        m_manager
            = std::make_unique<SecureNetworkAccessManager>(QDir(m_lab->configDirectory().path()),
                QByteArray::fromBase64(providerkeys::signingPublicKey));
    }

    void cleanupTestCase()
    {
        m_manager.reset();
        m_provider.reset();
        m_lab.reset();
    }

    void init()
    {
        if (m_provider)
            QVERIFY(m_provider->clearFaults());
    }

    // A short session's teardown reuses the setup's kept-alive connection,
    // a long one's opens a new one (the manager closes a connection idle
    // for two minutes); a server that never answers is given up on.
    void endsBeforeTheRouteGoes_data()
    {
        QTest::addColumn<bool>("longSession");
        QTest::addColumn<bool>("answered");

        QTest::newRow("short session") << false << true;
        QTest::newRow("long session") << true << true;
        QTest::newRow("teardown never answered") << false << false;
    }

    void endsBeforeTheRouteGoes()
    {
        QFETCH(bool, longSession);
        QFETCH(bool, answered);

        const QString key
            = toolOutput("wg", { "pubkey" }, toolOutput("wg", { "genkey" }).toLatin1());
        WireGuardTunnelTiming timing = WireGuardTunnelRig::fastTiming();
        timing.teardownMs = scaled(2000);
        WireGuardTunnelRig rig(
            timing, [&](QStringList *calls) { return QSharedPointer<LabLink>::create(calls, key); },
            m_manager.get());
        rig.poolAddresses = QStringList { server };
        rig.recorder->passwordAction = [&](int failures) {
            if (failures == 0)
                rig.tunnel->sendUsernamePassword(NetworkLab::user(), password);
        };
        rig.link->handshake = [&] { return rig.now.addSecs(-1); };
        rig.os.openConnections = TcpSocketTable::countOpen;
        rig.os.closeConnections = TcpSocketTable::closeOwn;
        rig.os.resetConnections = TcpSocketTable::reset;
        int openAtRouteRelease = -1;
        // What the release of the route would reset then, on any port.
        int leftToReset = -1;
        rig.recorder->terminatedAction = [&] {
            openAtRouteRelease = openToServer();
            leftToReset = TcpSocketTable::resetAll(QHostAddress(server));
        };

        rig.tunnel->startVPN();
        const auto connected = [&] {
            return !rig.recorder->events.filter(QRegularExpression("^state CONNECTED")).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(connected(), scaled(30000));
        QCOMPARE(m_provider->wireGuardPeers().filter(key).size(), 1);
        const int setupPort = m_provider->requests("/api/v1/setup").last().sourcePort;
        if (longSession)
            m_manager->clearConnectionCache();
        if (!answered) {
            ProviderFault hang;
            hang.hang = true;
            QVERIFY(m_provider->setFault("/api/v1/teardown", hang));
        }

        LogCapture log;
        rig.tunnel->sendSigTerm();
        QTRY_VERIFY_WITH_TIMEOUT(rig.recorder->events.contains("terminated"), scaled(30000));
        QCOMPARE(openAtRouteRelease, 0);
        QCOMPARE(leftToReset, 0);

        QVERIFY(m_provider->waitForRequests("/api/v1/teardown", 1));
        const ProviderRequest teardown = m_provider->requests("/api/v1/teardown").last();
        QCOMPARE(teardown.sourcePort == setupPort, !longSession);
        const QStringList givenUp = log.lines(QtWarningMsg).filter("WireGuard: the teardown");
        if (answered) {
            QCOMPARE(givenUp, QStringList());
            // The answer was read over TLS before the connection closed.
            QCOMPARE(log.lines(QtWarningMsg).filter("Authenticating response body"), QStringList());
            QCOMPARE(m_provider->wireGuardPeers().filter(key), QStringList());
        } else {
            QCOMPARE(givenUp.size(), 1);
            QVERIFY2(givenUp.at(0).startsWith(
                         "WireGuard: the teardown with " + server + ":1443 did not end within"),
                qPrintable(givenUp.at(0)));
            // Its peer expires on the server as after a lost link.
            QCOMPARE(m_provider->wireGuardPeers().filter(key).size(), 1);
        }
        QCOMPARE(openToServer(), 0);
    }
};

KELVORAN_ROOT_TEST_MAIN(WireGuardTeardownTest)
#include "tst_wireguardteardown.moc"
