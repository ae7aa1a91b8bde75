// The client of the VPN servers' WireGuard setup API against the provider
// lab's fake, over real TLS, and the WireGuard interfaces with the API the
// tunnels install. The lab's account password holds a blank and a non-ASCII
// letter, so every accepted setup shows how credentials are encoded.

#include "model/WireGuardConfig.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/VpnInterface.h"
#include "protection/WireGuardApiCreator.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"
#include "tunnels/wireguard/WireGuardApiCreatorImpl.h"
#include "tunnels/wireguard/WireGuardApiImpl.h"
#include "web/SecureNetworkAccessManager.h"

#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "RecordingCallbacks.h"
#include "TestMain.h"
#include "TestUser.h"
#include "ToolRun.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"
#include "lab/provider/ProviderTestKeys.h"

#include <QNetworkReply>
#include <QUrlQuery>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::ProviderRequest;
using kelvoran::test::ProviderSettings;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using kelvoran::test::toolOutput;

// A QTest data column can only hold a type known to QMetaType. Without this line the ProviderFault
// column of outcomes_data() and its QFETCH do not compile.
Q_DECLARE_METATYPE(ProviderFault)

namespace {

// Given to each WireGuardApiImpl this file builds itself. The interfaces of the last test get
// their API from the installed creator and do not see this value.
const int timeoutMs = kelvoran::test::scaled(WireGuardApiImpl::defaultTimeoutMs);
const QString password = QStringLiteral("pä ss");
// Evaluated before main, like the other constants here, so it may only use what needs no running
// lab and no application object.
const QString server = NetworkLab::serverAddresses().at(0);

// A valid key (32 bytes) whose base64 form holds "+", "/" and "=".
const QString awkwardKey = "++//" + QString(39, 'A') + "=";

// The kind is the last part of the path, so "reauth" gives "/api/v1/reauth". The same string later
// picks the recorded requests and names the path a fault is set on.
QString pathOf(const QString &kind)
{
    return kind == "setup-dynamic" ? "/api/v1/setup-dynamic" : "/api/v1/" + kind;
}

// A kind that is none of the first three ends in the teardown branch, which takes the key alone
// and drops the user and the secret. A misspelt kind in a data row would therefore send a
// teardown.
void call(WireGuardApi &api, const QString &kind, const QString &key, const QString &user,
    const QString &secret)
{
    if (kind == "setup")
        api.setupConnection(key, user, secret);
    else if (kind == "setup-dynamic")
        api.setupConnectionForceDynamicIp(key, user, secret);
    else if (kind == "reauth")
        api.reAuthConnect(key, user, secret);
    else
        api.tearDownConnection(key);
}

} // namespace

// The lab, the provider and the manager are built once and shared by all rows, so peers and
// recorded requests pile up from row to row. Only faults and cached connections are reset in
// init(), and checks on requests must therefore count from a value taken beforehand or look at the
// last one.
class WireGuardApiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NetworkLab> m_lab;
    // Built on a reference to the lab, so it must be declared after m_lab and destroyed before it.
    std::unique_ptr<ProviderLab> m_provider;
    std::unique_ptr<SecureNetworkAccessManager> m_manager;

    // Qt makes each reply a child of its manager, and a reply leaves this list only when it is
    // deleted. One that was merely handed to deleteLater() still counts until the event loop has
    // run.
    QList<QNetworkReply *> openReplies() const
    {
        return m_manager->findChildren<QNetworkReply *>();
    }

    // Runs one call to its end: its outcome reported and its reply gone.
    QStringList run(const QString &kind, const QString &key, const QString &user,
        const QString &secret, RecordingCallbacks &callbacks, int expectedCalls = 1)
    {
        // A local object, so the wait below also keeps it alive until its reply is gone. The
        // callbacks belong to the caller and outlive it.
        WireGuardApiImpl api(m_manager.get(), &callbacks, timeoutMs);
        api.setHost(server);
        api.setPort(ProviderLab::apiPort());
        // The fake keeps the requests of earlier rows, so the new one is recognised by the count
        // going up from here.
        const int before = m_provider->requests(pathOf(kind)).size();
        call(api, kind, key, user, secret);
        // With no callback expected, the first half of the condition below holds from the start.
        // Waiting for the request to arrive makes sure that something was really sent.
        if (expectedCalls == 0)
            m_provider->waitForRequests(pathOf(kind), before + 1);
        // More callbacks than expected also end the wait, and all of them are returned. Two
        // reports for one request thus fail the caller's comparison with a list of one.
        const bool settled = QTest::qWaitFor(
            [&] { return callbacks.calls.size() >= expectedCalls && openReplies().isEmpty(); },
            kelvoran::test::scaled(60000));
        // The marker comes first in the list, so a comparison with the expected calls fails after
        // a timeout and its message still shows what did arrive.
        return settled ? callbacks.calls : QStringList { "not settled" } + callbacks.calls;
    }

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        // The user has to exist before the home can be handed over by name.
        QVERIFY(TestUser::ensure());
        // The settings are the user's, as the client's are.
        QCOMPARE(kelvoran::test::runTool("chown", { "-R", TestUser::name(), QDir::homePath() }), 0);
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        ProviderSettings settings = ProviderSettings::testValues();
        // Replaced before the provider starts, because the fake checks the credentials against
        // these settings.
        settings.password = password;
        m_provider = std::make_unique<ProviderLab>(*m_lab, settings);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        // Needs the directory of a running lab, so it is made last. The public key is stored as
        // base64 and passed as raw bytes.
        m_manager
            = std::make_unique<SecureNetworkAccessManager>(QDir(m_lab->configDirectory().path()),
                QByteArray::fromBase64(kelvoran::test::providerkeys::signingPublicKey));
    }

    void cleanupTestCase()
    {
        // The manager goes first with any replies it still owns, then the provider, then the lab
        // it stands on. This also runs when initTestCase() stopped early, and resetting an empty
        // pointer does nothing.
        m_manager.reset();
        m_provider.reset();
        m_lab.reset();
    }

    void init()
    {
        // Qt Test calls init() before each data row, so a fault set by one row does not reach the
        // next.
        if (m_provider)
            QVERIFY(m_provider->clearFaults());
        // A connection kept open from an earlier row would carry the next request without a new
        // handshake. The rows about certificates and TLS versions would then test nothing.
        if (m_manager)
            m_manager->clearConnectionCache();
    }

    // What goes out: the path, the key trimmed and encoded so that the
    // server decodes the same key, the API port as the preferred one, and
    // the credentials only where the server checks them.
    void requests_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withCredentials");

        QTest::newRow("setup") << "setup" << true;
        QTest::newRow("setup with a dynamic address") << "setup-dynamic" << true;
        QTest::newRow("re-authentication") << "reauth" << true;
        // The flag also decides whether the preferred port is expected: a teardown sends the key
        // and nothing else.
        QTest::newRow("teardown") << "teardown" << false;
    }

    void requests()
    {
        QFETCH(QString, kind);
        QFETCH(bool, withCredentials);

        RecordingCallbacks callbacks;
        const QString user = NetworkLab::user();
        // The key goes in with a blank and a tab before it and a blank and a newline after it,
        // none of which may show up in the query. The teardown's outcome is not judged here, so
        // only its request is awaited.
        run(kind, " \t" + awkwardKey + " \n", user, password, callbacks,
            kind == "teardown" ? 0 : 1);
        // Each row has its own path, and this is the first test that sends anything, so the last
        // entry is the request just made.
        const QList<ProviderRequest> sent = m_provider->requests(pathOf(kind));
        QVERIFY(!sent.isEmpty());
        const ProviderRequest request = sent.last();
        QCOMPARE(request.method, QString("GET"));
        // The port is written out here, while run() takes it from ProviderLab::apiPort(). The two
        // have to agree.
        QCOMPARE(request.listener, server + ":1443");
        // A bare "+" in a query is read as a blank by many servers, so it must go out as "%2B",
        // while "/" and "=" may stay. The 44 characters of the key become 48, as each of the two
        // plus signs grows from one character to three.
        const QString encodedKey = "%2B%2B//" + QString(39, 'A') + "=";
        QCOMPARE(request.query,
            "public-key=" + encodedKey + (withCredentials ? "&preferred-port=1443" : ""));
        // QUrlQuery leaves a bare "+" as it is, so this check alone would also accept a key sent
        // without encoding. The exact comparison above rules that out.
        QCOMPARE(
            QUrlQuery(request.query).queryItemValue("public-key", QUrl::FullyDecoded), awkwardKey);
        // The credentials are turned into UTF-8 before base64, which makes two bytes of "ä" where
        // Latin-1 would make one. For a teardown the expected value is empty, so a header with
        // credentials fails the row.
        QCOMPARE(request.header("Authorization"),
            withCredentials ? "Basic " + (user + ":" + password).toUtf8().toBase64()
                            : QByteArray());
        // The fake checked the credentials and registered the decoded key.
        if (kind.startsWith("setup")) {
            // Both setup kinds begin with "setup" and report through the same callback.
            QCOMPARE(callbacks.calls, QStringList { "onSetupSuccess" });
            // The two setup rows register the same key one after the other, and the server must
            // still list it once, not twice.
            QVERIFY(m_provider->wireGuardPeers().filter(awkwardKey).size() == 1);
        }
    }

    // A request that cannot be made is answered before the call returns,
    // once, by the failure of its kind, and nothing is sent.
    void preconditions_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("outcome");

        const QString noEndpoint = "WireGuardApi Error: host or port not correctly set";
        // Both kinds of setup share one failure callback. The map gives four kinds with two rows
        // each, and the loop after it adds three kinds with two rows each, so there are 14 rows.
        const QMap<QString, QString> failures { { "setup", "onSetupFailure" },
            { "setup-dynamic", "onSetupFailure" }, { "reauth", "onReAuthFailure" },
            { "teardown", "onTeardownFailure" } };
        for (auto kind = failures.begin(); kind != failures.end(); ++kind) {
            QTest::addRow("%s, no host", qPrintable(kind.key()))
                << kind.key() << QString() << 1443 << "user"
                << "secret" << kind.value();
            QTest::addRow("%s, port 0", qPrintable(kind.key()))
                << kind.key() << server << 0 << "user"
                << "secret" << kind.value();
        }
        // Teardown is left out because it takes no credentials that could be missing.
        for (const QString kind : { "setup", "setup-dynamic", "reauth" }) {
            // Missing credentials are expected as onSetupUnauthorized for "reauth" too. Only a 401
            // from the server yields onReAuthUnauthorized, as outcomes() shows.
            QTest::addRow("%s, no user", qPrintable(kind))
                << kind << server << 1443 << QString() << "secret"
                << "onSetupUnauthorized";
            QTest::addRow("%s, no password", qPrintable(kind))
                << kind << server << 1443 << "user" << QString() << "onSetupUnauthorized";
        }
    }

    void preconditions()
    {
        QFETCH(QString, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, secret);
        QFETCH(QString, outcome);

        RecordingCallbacks callbacks;
        WireGuardApiImpl api(m_manager.get(), &callbacks, timeoutMs);
        api.setHost(host);
        api.setPort(port);
        // Starts after the object is set up, so the warnings compared below come from the call
        // alone.
        LogCapture log;
        call(api, kind, awkwardKey, user, secret);
        // Compared without letting the event loop run, so only a report made inside the call
        // itself can pass.
        QCOMPARE(callbacks.calls, QStringList { outcome });
        // No reply object means that no request was handed to the manager.
        QCOMPARE(openReplies().size(), 0);
        const QStringList warnings = log.lines(QtWarningMsg);
        // Missing credentials are reported through the callback only, while a bad endpoint also
        // leaves a warning. With port 0 that warning ends in "- port: 0" after the server's
        // address.
        if (outcome == "onSetupUnauthorized") {
            QCOMPARE(warnings, QStringList());
        } else {
            QCOMPARE(warnings,
                QStringList { "WireGuardApi Error: host or port not correctly set - host: " + host
                    + " - port: " + QString::number(port) });
        }
        // One turn of the event loop brings out a second report that was queued instead of made at
        // once.
        QTest::qWait(0);
        QCOMPARE(callbacks.calls.size(), 1);
    }

    // The address is set as a host, so an IPv6 server is bracketed.
    void ipv6Host()
    {
        RecordingCallbacks callbacks;
        WireGuardApiImpl api(m_manager.get(), &callbacks, timeoutMs);
        // Passed without brackets. Pasted into a URL as text, the last colon could not be told
        // from the one before the port.
        api.setHost("2001:db8::5");
        api.setPort(1443);
        LogCapture log;
        api.setupConnection(awkwardKey, "user", "secret");
        // The address is from the documentation range, so no server can record this request. The
        // logged URL is the only view of what was built.
        QVERIFY(
            log.lines(QtDebugMsg).contains("serverUrl: https://[2001:db8::5]:1443/api/v1/setup"));
        QTRY_COMPARE_WITH_TIMEOUT(callbacks.calls, QStringList { "onSetupFailure" }, 60000);
        // The reply must be gone before the object and the callbacks leave this scope, and a
        // second report made while it ends is caught by the count below.
        QTRY_VERIFY(openReplies().isEmpty());
        QCOMPARE(callbacks.calls.size(), 1);
    }

    // Each request ends in exactly one outcome of its kind.
    void outcomes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("endpoint"); // of the fault: "path" or "listener"
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("outcome");

        // An empty endpoint means that no fault is set, and the fake answers as it normally does.
        QTest::newRow("setup reply")
            << "setup" << QString() << ProviderFault() << password << "onSetupSuccess";
        // One variable serves all rows, since each row stores a copy. It is emptied before each
        // new kind of fault, or the fields of the last one would leak into the next rows.
        ProviderFault fault;
        fault.set = QJsonObject { { "Error", true } };
        QTest::newRow("server error without a message")
            << "setup"
            << "path" << fault << password << "onSetupFailure";
        // The refusal is the fake's own, as "pass" is not the account's password. No fault is
        // involved.
        QTest::newRow("setup, 401") << "setup" << QString() << ProviderFault() << "pass"
                                    << "onSetupUnauthorized";
        fault = {};
        fault.status = 500;
        QTest::newRow("setup, 500") << "setup"
                                    << "path" << fault << password << "onSetupFailure";
        fault = {};
        fault.certificate = "self-signed";
        // A refused certificate has a callback of its own for a setup only. The next row expects
        // the ordinary failure for a re-authentication.
        QTest::newRow("setup, refused certificate")
            << "setup"
            << "listener" << fault << password << "onSslHandShakeFailure";
        QTest::newRow("re-authentication, refused certificate")
            << "reauth"
            << "listener" << fault << password << "onReAuthFailure";
        fault = {};
        fault.tls12Only = true;
        QTest::newRow("setup, TLS 1.2 only") << "setup"
                                             << "listener" << fault << password << "onSetupSuccess";
        QTest::newRow("re-authentication reply")
            << "reauth" << QString() << ProviderFault() << password << "onReAuthResponse";
        QTest::newRow("re-authentication, 401")
            << "reauth" << QString() << ProviderFault() << "pass"
            << "onReAuthUnauthorized";
        fault = {};
        fault.status = 500;
        QTest::newRow("re-authentication, 500") << "reauth"
                                                << "path" << fault << password << "onReAuthFailure";
        QTest::newRow("teardown") << "teardown" << QString() << ProviderFault() << password
                                  << "onTeardownResponse";
        QTest::newRow("teardown, 500") << "teardown"
                                       << "path" << fault << password << "onTeardownFailure";
        fault = {};
        fault.set = QJsonObject { { "Error", true } };
        QTest::newRow("teardown refused") << "teardown"
                                          << "path" << fault << password << "onTeardownFailure";
    }

    void outcomes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, endpoint);
        QFETCH(ProviderFault, fault);
        QFETCH(QString, secret);
        QFETCH(QString, outcome);

        // The peer the re-authentication and the teardown speak of.
        const QString key
            = toolOutput("wg", { "pubkey" }, toolOutput("wg", { "genkey" }).toLatin1());
        // The key is new for each row, so peers left by other rows cannot be mistaken for this
        // one. The setup always uses the right password, even where the row's own secret is wrong.
        if (kind != "setup") {
            // A separate recorder keeps the report of this first setup out of the list that is
            // judged.
            RecordingCallbacks setup;
            QCOMPARE(run("setup", key, NetworkLab::user(), password, setup),
                QStringList { "onSetupSuccess" });
            // The setup leaves a connection that could be used again. Without a new handshake a
            // fault at the listener would not take effect.
            m_manager->clearConnectionCache();
        }
        // Set only after the peer is registered, so a fault cannot spoil that first setup. A path
        // fault concerns one API call, a listener fault the TLS side of the whole port.
        if (endpoint == "path")
            QVERIFY(m_provider->setFault(pathOf(kind), fault));
        else if (endpoint == "listener")
            QVERIFY(m_provider->setFault(ProviderLab::apiListener(server), fault));

        LogCapture log;
        RecordingCallbacks callbacks;
        const int before = m_provider->requests(pathOf(kind)).size();
        const QStringList calls
            = run(kind, key, NetworkLab::user(), secret, callbacks, outcome.isEmpty() ? 0 : 1);
        QCOMPARE(calls, outcome.isEmpty() ? QStringList() : QStringList { outcome });

        const QList<ProviderRequest> requests = m_provider->requests(pathOf(kind));
        // A refused certificate ends the exchange before any request.
        if (fault.certificate.isEmpty()) {
            // Exactly one more request, also for a 500: the API does not try again by itself.
            QCOMPARE(requests.size(), before + 1);
            // Without the TLS 1.2 fault the connection must settle on 1.3, so the fallback is seen
            // only where the server forces it.
            QCOMPARE(requests.last().tlsVersion, QString(fault.tls12Only ? "TLSv1.2" : "TLSv1.3"));
        }
        // The reply must have become a usable configuration: the key in it is the one the fake's
        // WireGuard interface really has.
        if (outcome == "onSetupSuccess") {
            QCOMPARE(QString::fromUtf8(callbacks.configs.at(0).serverPublicKey()),
                m_provider->wireGuardPublicKey());
            QVERIFY(!callbacks.configs.at(0).hasError());
        }
        if (outcome == "onReAuthResponse")
            QCOMPARE(
                callbacks.reAuthResponses.value(0), QJsonObject({ { "status", "authorized" } }));
        // These rows send no message with the error, so the logged line ends with the colon and
        // the blank.
        if (fault.set.contains("Error"))
            QVERIFY(log.lines(QtDebugMsg).contains("WireGuardApi error from the server: "));
        // The report alone is not enough: the server itself must have dropped the peer.
        if (outcome == "onTeardownResponse")
            QCOMPARE(m_provider->wireGuardPeers().filter(key), QStringList());
    }

    // The interfaces with the API the tunnels install: the provider site's
    // link registers its own key with the server, the user's own file
    // answers at once with what it holds.
    void interfacesWithInstalledApi()
    {
        // The creator is installed for the whole process, and createWireGuardApi() on an interface
        // gets its API from there.
        WireGuardApiCreator::install(QSharedPointer<WireGuardApiCreatorImpl>::create());
        // A failed check returns from the function at once. The guard removes the creator on that
        // way out too.
        const auto uninstall = qScopeGuard([] { WireGuardApiCreator::install({}); });
        LinuxAbstractionImpl os(std::make_unique<LinuxNetworkProtectionFactory>());
        RecordingCallbacks callbacks;

        QSharedPointer<VpnInterface> interface;
        {
            ScopedUserIds user;
            interface = os.createWireGuardInterfaceForPublicSite();
        }
        QVERIFY(!interface->isNull());
        // Read outside the scopes with the user's ids, since showing a WireGuard link takes root's
        // rights.
        const QString linkKey
            = toolOutput("wg", { "show", interface->interfaceName(), "public-key" });
        {
            ScopedUserIds user;
            // The API must exist before it can be given an endpoint, and the endpoint must be
            // known before setUp() sends the request.
            interface->createWireGuardApi(m_manager.get(), &callbacks);
            interface->setApiEndpoint(server, ProviderLab::apiPort());
            interface->setUp(NetworkLab::user(), password);
        }
        QTRY_COMPARE_WITH_TIMEOUT(callbacks.calls, QStringList { "onSetupSuccess" }, 60000);
        // Only the first field of the query is compared, without the preferred port. "/" and "="
        // are exempt from encoding, which leaves "+" as "%2B" just as in requests().
        QCOMPARE(m_provider->requests("/api/v1/setup-dynamic").last().query.section('&', 0, 0),
            "public-key=" + QUrl::toPercentEncoding(linkKey, "/="));
        QCOMPARE(m_provider->wireGuardPeers().filter(linkKey).size(), 1);
        {
            ScopedUserIds user;
            interface->reAuthenticate(NetworkLab::user(), password);
        }
        QTRY_COMPARE_WITH_TIMEOUT(callbacks.calls.size(), 2, 60000);
        QCOMPARE(callbacks.calls.last(), QString("onReAuthResponse"));
        {
            ScopedUserIds user;
            interface->tearDown();
        }
        // The server may drop the peer before the client has read the answer, so the reply's end
        // is awaited separately before the callbacks are judged.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_provider->wireGuardPeers().filter(linkKey), QStringList(), 60000);
        QTRY_VERIFY(openReplies().isEmpty());
        // Skips the setup and the re-authentication, so exactly one report may have followed them.
        QCOMPARE(callbacks.calls.mid(2), QStringList { "onTeardownResponse" });
        {
            ScopedUserIds user;
            interface.reset();
        }

        const WireGuardConfig config("XX", "own",
            QFileInfo(
                QStringLiteral(KELVORAN_FIXTURES_DIR "/wireguard-preshared-several-routes.conf")));
        RecordingCallbacks own;
        // Counts requests on all paths, so that one of any kind would be noticed at the end.
        const int sent = m_provider->requests().size();
        {
            ScopedUserIds user;
            interface = os.createWireGuardInterfaceWithCustomConfig(config);
            QVERIFY(!interface->isNull());
            interface->createWireGuardApi(m_manager.get(), &own);
            // No endpoint was set, because this interface answers from its file. The result is
            // compared straight afterwards with no wait.
            interface->setUp(NetworkLab::user(), password);
            QCOMPARE(own.calls, QStringList { "onSetupSuccess" });
            QCOMPARE(own.configs.at(0).presharedKey(), config.presharedKey().toUtf8());
            interface.reset();
        }
        // The manager was handed over as before, yet the user's own file must not lead to a single
        // request.
        QCOMPARE(m_provider->requests().size(), sent);
    }
};

KELVORAN_ROOT_TEST_MAIN(WireGuardApiTest)
#include "tst_wireguardapi.moc"
