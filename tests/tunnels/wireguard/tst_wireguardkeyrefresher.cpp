// The key refresher in the provider lab, the way the start-up sequence runs
// it: black-hole routes laid, the ISP resolver as the system's name server,
// the real libunbound look-up and the real host routes of the OS layer.

#include "os/BlackHoleRoute.h"
#include "os/BlackHoleRouteManager.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"
#include "tunnels/wireguard/WireGuardKeyRefresherApi.h"
#include "web/SecureNetworkAccessManager.h"

#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "TestUser.h"
#include "ToolRun.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"
#include "lab/provider/ProviderTestKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::ProviderSettings;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using kelvoran::test::toolOutput;

Q_DECLARE_METATYPE(ProviderFault)

namespace {

const QString path = QStringLiteral("/wgapi.php");
// A form must carry these as one field each.
const QString user = QStringLiteral("lab user&ip=x+1%");
// Written into the settings by init() as the service's name. The posts must carry it in their Host
// header although they go to an address.
const QString keyService = "keys." + NetworkLab::webHost();
// Counted in the log to get the number of attempts, which includes those that fail in the
// handshake and never reach the fake's record.
const QString postLine = QStringLiteral("WireGuardKeyRefresherApi/getWireguardKey");

// The whole table as text, so comparing two snapshots notices any route added, lost or changed.
QString routes()
{
    return toolOutput("ip", { "-j", "route" });
}

// Host routes through the ISP gateway, by destination.
QStringList hostRoutes()
{
    QStringList found;
    for (const QJsonValue &route : QJsonDocument::fromJson(routes().toUtf8()).array()) {
        const QJsonObject object = route.toObject();
        if (object.value("gateway").toString() == NetworkLab::ispGateway()
            && object.value("dst").toString() != "default")
            found.append(object.value("dst").toString());
    }
    // Sorted because the order in the table does not matter here. The expected lists in
    // outcomes_data() are compared element by element, so they have to be written in sorted order.
    found.sort();
    return found;
}

// The refresher reads the setting with the user's ids, as her file: the
// home is made hers.
void setKeyService(const QString &host)
{
    // Must be called before the switch to the user's ids, since the file is written as root and
    // then handed over. The sync puts it on disk before the refresher looks. A failed QVERIFY here
    // leaves only this helper, though the test is still marked as failed.
    QSettings settings;
    settings.setValue("preferences/web-host-key-service", host);
    settings.sync();
    QVERIFY(kelvoran::test::TestUser::ownTree(QDir::homePath()));
}

} // namespace

class WireGuardKeyRefresherTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
    std::unique_ptr<SecureNetworkAccessManager> m_manager;
    // The refresher lays and removes its host routes through this object, so it must outlive each
    // refresher.
    std::unique_ptr<LinuxAbstractionImpl> m_os;
    QString m_token;
    QString m_ip;
    QString m_key;

    // Only the token varies between rows. The service's host is no argument, as the refresher
    // takes it from the settings, so setKeyService() has to come first.
    std::unique_ptr<WireGuardKeyRefresherApi> refresher(const QString &token)
    {
        return std::make_unique<WireGuardKeyRefresherApi>(
            m_manager.get(), m_os.get(), user, m_ip, token);
    }

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QCOMPARE(kelvoran::test::runTool("chown", { "-R", TestUser::name(), QDir::homePath() }), 0);
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        ProviderSettings settings = ProviderSettings::testValues();
        // The fake must know the awkward user name before it starts, or it would refuse each post.
        settings.user = user;
        m_provider = std::make_unique<ProviderLab>(*m_lab, settings);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        // The expected IP, key and token come from the same settings the fake answers from, so
        // they cannot drift apart.
        const QJsonObject site = settings.account.value("ips").toArray().at(0).toObject();
        m_ip = site.value("Dedicated").toString();
        m_key = site.value("wireguard-privatekey").toString();
        m_token = settings.account.value("security-token").toString();
        m_manager
            = std::make_unique<SecureNetworkAccessManager>(QDir(m_lab->configDirectory().path()),
                QByteArray::fromBase64(kelvoran::test::providerkeys::signingPublicKey));
        // The lab needs root, but the OS layer is made with the user's ids, as in the tests that
        // use it.
        ScopedUserIds ids;
        m_os = std::make_unique<LinuxAbstractionImpl>(
            std::make_unique<LinuxNetworkProtectionFactory>());
    }

    void cleanupTestCase()
    {
        m_os.reset();
        m_manager.reset();
        m_provider.reset();
        m_lab.reset();
    }

    void init()
    {
        if (m_provider)
            QVERIFY(m_provider->clearFaults());
        // Without this a row with a refused certificate could ride on a connection that an earlier
        // row had opened with the good one.
        if (m_manager)
            m_manager->clearConnectionCache();
        // The rows of outcomes() change the setting, while destroyedDuringPost() relies on the
        // usual host.
        setKeyService(keyService);
    }

    // Behind black-hole routes the key arrives through host routes of its
    // own, which all go with the refresher, whatever became of the request.
    void outcomes_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("endpoint"); // of the fault: "path" or "listener"
        QTest::addColumn<ProviderFault>("fault");
        QTest::addColumn<bool>("validToken");
        QTest::addColumn<int>("posts");
        QTest::addColumn<bool>("received");
        QTest::addColumn<QStringList>("laid"); // host routes while it lives

        const QString resolver = NetworkLab::ispResolver() + "";
        // One route leads to the name server for the look-up, the other to the service for the
        // post.
        const QStringList both { resolver, NetworkLab::webAddress() };
        QTest::newRow("key") << keyService << QString() << ProviderFault() << true << 1 << true
                             << both;
        ProviderFault fault;
        // With times at 5 the fault wears off after five posts and the sixth brings the key. With
        // 0, in the next row, it stays in force, so the sixth post fails as well and no seventh is
        // made.
        fault.status = 500;
        fault.times = 5;
        QTest::newRow("five failures, then the key")
            << keyService << "path" << fault << true << 6 << true << both;
        fault.times = 0;
        QTest::newRow("six failures")
            << keyService << "path" << fault << true << 6 << false << both;
        // A refused token is not tried again, unlike a 500: one post and the request has failed.
        QTest::newRow("401") << keyService << QString() << ProviderFault() << false << 1 << false
                             << both;
        fault = {};
        fault.certificate = "self-signed";
        // The attempt is logged, so it counts as one post, but the handshake stops it before the
        // fake can read a request.
        QTest::newRow("refused certificate")
            << keyService << "listener" << fault << true << 1 << false << both;
        // The reply is well-formed and holds a key, but the key belongs to another address, so it
        // must not be passed on.
        fault = {};
        fault.set = QJsonObject { { "ip", "198.51.100.12" } };
        QTest::newRow("reply for another IP")
            << keyService << "path" << fault << true << 1 << false << both;
        fault = {};
        fault.omit = QStringList { "wireguard-privatekey" };
        QTest::newRow("reply without a key")
            << keyService << "path" << fault << true << 1 << false << both;
        // Without a usable IPv4 address nothing is posted and no route to the service is laid.
        // Only the route to the resolver is there.
        QTest::newRow("name answered with IPv6 only")
            << NetworkLab::ipv6OnlyName() << QString() << ProviderFault() << true << 0 << false
            << QStringList { resolver };
        QTest::newRow("name unknown") << "absent.lab.example" << QString() << ProviderFault()
                                      << true << 0 << false << QStringList { resolver };
        // An address in the setting is taken as it is, without a look-up; the
        // service's certificate names the host, so TLS refuses it.
        QTest::newRow("address as the service host")
            << NetworkLab::webAddress() << QString() << ProviderFault() << true << 1 << false
            << both;
        // "0.0.0.0" beside a usable address: only the usable one is taken.
        QTest::newRow("name answered with a null address too")
            << NetworkLab::mixedWebName() << QString() << ProviderFault() << true << 1 << true
            << both;
    }

    void outcomes()
    {
        QFETCH(QString, host);
        QFETCH(QString, endpoint);
        QFETCH(ProviderFault, fault);
        QFETCH(bool, validToken);
        QFETCH(int, posts);
        QFETCH(bool, received);
        QFETCH(QStringList, laid);

        setKeyService(host);
        if (endpoint == "path")
            QVERIFY(m_provider->setFault(path, fault));
        else if (endpoint == "listener")
            QVERIFY(m_provider->setFault(ProviderLab::webListener(), fault));

        ScopedUserIds ids;
        // Declared before the refresher's block, so the black holes are still in place when the
        // routes are compared at the end.
        BlackHoleRouteManager blackHoles(*m_os, {});
        const QSharedPointer<BlackHoleRoute> hole = blackHoles.acquireRoute(true, false, {});
        QVERIFY(hole->isActive());
        // Taken with the black holes already laid. Equality at the end thus shows that the
        // refresher removed its own routes and left those alone.
        const QString before = routes();
        const QStringList hostsBefore = hostRoutes();
        const int requestsBefore = m_provider->requests(path).size();
        // A host that parses as an address has no look-up of its own to count, so for that row the
        // queries for all names are watched.
        const int queriesBefore
            = QHostAddress(host).isNull() ? m_lab->ispQueries(host) : m_lab->ispQueries();
        {
            // The refresher lives only inside this block, so its routes must be gone by the
            // comparisons after it.
            LogCapture log;
            const QString token = validToken ? m_token : "not-the-token";
            std::unique_ptr<WireGuardKeyRefresherApi> api = refresher(token);
            // The route to the resolver is laid on construction, before getWireguardKey() needs
            // the look-up.
            QCOMPARE(hostRoutes(), QStringList { NetworkLab::ispResolver() });
            QSignalSpy keys(api.get(), &WireGuardKeyRefresherApi::wireguardKeyReceived);
            QSignalSpy failures(api.get(), &WireGuardKeyRefresherApi::wireguardKeyRefreshFailed);
            api->getWireguardKey();
            // Either signal ends the wait. The limit is generous because a row may take six posts.
            QTRY_COMPARE_WITH_TIMEOUT(keys.size() + failures.size(), 1, 120000);
            QCOMPARE(keys.size(), received ? 1 : 0);
            if (received)
                QCOMPARE(keys.at(0).at(0).toString(), m_key);
            QCOMPARE(log.lines().count(postLine), posts);
            if (QHostAddress(host).isNull())
                QTRY_VERIFY(m_lab->ispQueries(host) > queriesBefore); // the resolver logs late
            else
                QCOMPARE(m_lab->ispQueries(), queriesBefore);
            // The routes stay after the result has come and are removed only with the object.
            QCOMPARE(hostRoutes(), laid);
            // Every post the fake could read named the service, though sent
            // to its looked-up address, and carried the three fields whole.
            const QList<kelvoran::test::ProviderRequest> requests
                = m_provider->requests(path).mid(requestsBefore);
            // The handshake fails either through the injected certificate or because the host was
            // given as an address that the certificate does not name.
            const bool refusedByTls = !fault.certificate.isEmpty() || !QHostAddress(host).isNull();
            QCOMPARE(requests.size(), refusedByTls ? 0 : posts);
            QCOMPARE(log.lines().contains("WireGuardKeyRefresherApi: onSslHandShakeFailure"),
                refusedByTls);
            for (const auto &request : requests) {
                // The connection goes to the looked-up address, but the server must still be told
                // the name.
                QCOMPARE(request.header("Host"), host.toUtf8());
                QCOMPARE(request.header("Content-Type"),
                    QByteArray("application/x-www-form-urlencoded"));
                // In a form a blank may be written as "+", which QUrlQuery would leave alone, so
                // it is turned back first. A real plus was sent as "%2B" and is decoded only
                // afterwards, so "x+1%" sent as "x%2B1%25" comes out whole. The copy is needed
                // because replace() changes the array.
                QByteArray body = request.body;
                const QUrlQuery form(QString::fromUtf8(body.replace('+', ' ')));
                // Compares the order and number of fields too. Were the "&ip=" in the user name
                // not encoded, a fourth field would appear.
                QCOMPARE(form.queryItems(QUrl::FullyDecoded),
                    (QList<QPair<QString, QString>> {
                        { "username", user }, { "ip", m_ip }, { "token", token } }));
            }
            // Neither secret reaches the log; the capture saw the exchange.
            QVERIFY(!log.text().contains(m_token));
            QVERIFY(!log.text().contains(m_key));
            QVERIFY(log.lines().contains("Protecting routes to DNS"));
            // Gives a second signal that was queued the chance to show before the count is checked
            // again.
            QTest::qWait(0);
            QCOMPARE(keys.size() + failures.size(), 1);
        }
        QCOMPARE(hostRoutes(), hostsBefore);
        // Covers what hostRoutes() leaves out, such as the default route and the black holes.
        QCOMPARE(routes(), before);
    }

    // Ended while the service has not answered: the request goes with it,
    // unanswered, and so do the routes.
    void destroyedDuringPost()
    {
        ProviderFault hang;
        // The fake takes the request but gives no answer, which holds the refresher in the middle
        // of its post.
        hang.hang = true;
        QVERIFY(m_provider->setFault(path, hang));
        ScopedUserIds ids;
        BlackHoleRouteManager blackHoles(*m_os, {});
        const QSharedPointer<BlackHoleRoute> hole = blackHoles.acquireRoute(true, false, {});
        const QString before = routes();
        const int requestsBefore = m_provider->requests(path).size();
        auto api = refresher(m_token);
        QSignalSpy keys(api.get(), &WireGuardKeyRefresherApi::wireguardKeyReceived);
        QSignalSpy failures(api.get(), &WireGuardKeyRefresherApi::wireguardKeyRefreshFailed);
        api->getWireguardKey();
        // Only once the fake has the request is it certain that the object is destroyed with a
        // post under way.
        QTRY_VERIFY_WITH_TIMEOUT(m_provider->requests(path).size() > requestsBefore, 60000);
        // The resolver's and the service's route are both there, so the comparison after the reset
        // has something to prove.
        QCOMPARE(hostRoutes().size(), 2);
        api.reset();
        // Compared without running the event loop: the destructor itself must take the routes
        // away.
        QCOMPARE(routes(), before);
        // The reply may be deleted only when the event loop runs, so this check has to wait.
        QTRY_VERIFY(m_manager->findChildren<QNetworkReply *>().isEmpty());
        // The spies outlive the refresher. Checked last, they would also have caught a signal sent
        // while the request was being ended.
        QCOMPARE(keys.size() + failures.size(), 0);
    }
};

KELVORAN_ROOT_TEST_MAIN(WireGuardKeyRefresherTest)
#include "tst_wireguardkeyrefresher.moc"
