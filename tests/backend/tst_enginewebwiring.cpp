#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"
#include "lab/ScopedRoot.h"
#include "lab/TunnelKinds.h"

#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"
#include "settings/BackendSettings.h"
#include "settings/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QUrlQuery>
#include <functional>
#include <memory>

using namespace kelvoran::test;

namespace {

const QString indexPath = QStringLiteral("/Config/default.txt");
const QString archivePath = QStringLiteral("/config.zip");
const QString accountPath = QStringLiteral("/queryuser.php");
const QString versionPath = QStringLiteral("/lifecycle/versions/current/Linux");
const QStringList publicIpPaths { "/cgi-bin/whatismyip.pl", "/api/v1/whatismyip" };
const QString detecting = QStringLiteral("PUBLIC_IP_DETECTION_STATE_DETECTING");
const QString detected = QStringLiteral("PUBLIC_IP_DETECTION_STATE_DETECTED");
const QString failed = QStringLiteral("PUBLIC_IP_DETECTION_STATE_FAILED");

QString installedConfigs()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/configs";
}

// The site records of a message's server lists.
QList<QJsonObject> sitesOf(const RecordedCall &call)
{
    QList<QJsonObject> sites;
    for (const QJsonValue &element : call.json.value("all-servers-details").toArray())
        sites << element.toObject().value("server-detail").toObject();
    return sites;
}

bool lists(const RecordedCall &call, const QString &key, const QString &value)
{
    if (call.text != "newconfig:")
        return false;
    for (const QJsonObject &site : sitesOf(call)) {
        if (site.value(key).toString() == value)
            return true;
    }
    return false;
}

// The index in the engine's calls of the first event at or after from that
// matches, -1 when none came within the time.
int waitForCall(EngineLab &engine, const std::function<bool(const RecordedCall &)> &matches,
    int from, int milliseconds = 60000)
{
    int index = -1;
    const bool found = QTest::qWaitFor(
        [&] {
            const QList<RecordedCall> &calls = engine.calls();
            for (int i = from; i < calls.size(); ++i) {
                if (matches(calls[i])) {
                    index = i;
                    return true;
                }
            }
            return false;
        },
        kelvoran::test::scaled(milliseconds));
    return found ? index : -1;
}

std::function<bool(const RecordedCall &)> listing(const QString &key, const QString &value)
{
    return [key, value](const RecordedCall &call) { return lists(call, key, value); };
}

std::function<bool(const RecordedCall &)> publicIpState(const QString &state)
{
    return [state](const RecordedCall &call) {
        return call.text == "connected"
            && call.json.value("public-ip-detection-state").toString() == state;
    };
}

// The new-configuration messages with their sites and the connection states.
QString describeSites(const QList<RecordedCall> &calls)
{
    QStringList lines;
    for (const RecordedCall &call : calls) {
        QStringList sites;
        for (const QJsonObject &site : sitesOf(call))
            sites << site.value("ServerId").toString() + '/' + site.value("dedicatedIp").toString();
        if (call.text.startsWith("newconfig:"))
            lines << call.text + ' ' + sites.join(' ');
        else if (call.text == "connected")
            lines << call.json.value("state").toString() + ' '
                    + call.json.value("public-ip-detection-state").toString().section('_', -1);
    }
    return lines.join('\n');
}

// The lab's WireGuard list with a second site, "USA-Austin", on the servers
// given.
QByteArray wireGuardListWithAustin(const QStringList &austinServers)
{
    const auto site = [](const QStringList &servers) {
        return QString(R"({ "servers": ["%1"], "ports": [%2] })")
            .arg(servers.join("\", \""))
            .arg(ProviderLab::apiPort());
    };
    return QString(R"({ "serverSites": { "USA": { "Dallas": %1, "Austin": %2 } } })")
        .arg(site(NetworkLab::serverAddresses()), site(austinServers))
        .toUtf8();
}

QList<ProviderRequest> publicIpRequests(ProviderLab &provider)
{
    QList<ProviderRequest> requests;
    for (const QString &path : publicIpPaths)
        requests += provider.requests(path);
    return requests;
}

} // namespace

Q_DECLARE_METATYPE(ProviderBundle::Damage)

// The engine with the program's own web clients against the provider's
// fakes: the bundle the update service offers while the engine is built, and
// what the account, version and public-IP services are asked once a tunnel is
// up, and what of it reaches the frontend.
class TestEngineWebWiring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        // A machine has its filter tables loaded; here the first guard would
        // load them, and the snapshot would show the empty tables as a change.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    // Back to the lab's own directory and a bundle below the built-in one,
    // which no check installs.
    void cleanup()
    {
        Settings().removePinnedIp(NetworkLab::siteId());
        if (!m_wireGuardList.isEmpty())
            writeWireGuardList(m_wireGuardList);
        QVERIFY(m_provider->clearFaults());
        QVERIFY(m_provider->publish(m_provider->bundle(), 1));
        QDir(installedConfigs()).removeRecursively();
        ConfigDirectory::pointSettingsAt(m_lab->configDirectory().path());
    }

    void cleanupTestCase()
    {
        m_provider.reset();
        m_lab.reset();
    }

    // One connection: at CONNECTED the account and version services are
    // asked once each, through the tunnel; the account's dedicated site
    // reaches the frontend; the public address found is the tunnel's.
    void connectedQueries()
    {
        LogCapture log(LogCapture::Forwarding::On);
        const QString before = EngineLab::snapshot();
        const int accounts = m_provider->requests(accountPath).size();
        const int versions = m_provider->requests(versionPath).size();
        const int publicIps = publicIpRequests(*m_provider).size();
        auto engine
            = std::make_unique<EngineLab>(EngineLab::Adjust(), EngineLab::WebClients::Provider);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));

        const int started = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        const int connected = engine->waitFor("state:CONNECTED", started);
        QVERIFY2(connected >= 0, qPrintable(describeSites(engine->calls())));
        const QString tunnelAddress = engine->calls()[connected].json.value("local-ip").toString();
        QVERIFY2(!tunnelAddress.isEmpty() && tunnelAddress != NetworkLab::clientAddress(),
            qPrintable(tunnelAddress));

        QVERIFY(m_provider->waitForRequests(accountPath, accounts + 1, 60000));
        const ProviderRequest account = m_provider->requests(accountPath).last();
        QCOMPARE(account.source, tunnelAddress);
        QCOMPARE(QUrlQuery(QString::fromUtf8(account.body)).queryItemValue("username"),
            NetworkLab::user());
        QVERIFY(m_provider->waitForRequests(versionPath, versions + 1, 60000));
        QCOMPARE(m_provider->requests(versionPath).last().source, tunnelAddress);

        const QString dedicatedIp = m_provider->settings()
                                        .account.value("ips")
                                        .toArray()
                                        .at(0)
                                        .toObject()
                                        .value("Dedicated")
                                        .toString();
        QVERIFY2(waitForCall(*engine, listing("dedicatedIp", dedicatedIp), connected) > connected,
            qPrintable(describeSites(engine->calls())));

        // DETECTING (the detection starts as the tunnel comes up), then
        // DETECTED after CONNECTED with the address the service saw.
        const int detectedAt = waitForCall(*engine, publicIpState(detected), connected);
        QVERIFY2(detectedAt > connected, qPrintable(describeSites(engine->calls())));
        const QList<RecordedCall> calls = engine->calls();
        const int detectingAt = waitForCall(*engine, publicIpState(detecting), started, 0);
        QVERIFY2(
            detectingAt >= started && detectingAt < detectedAt, qPrintable(describeSites(calls)));
        QCOMPARE(waitForCall(*engine, publicIpState(failed), started, 0), -1);
        const QList<ProviderRequest> asked = publicIpRequests(*m_provider).mid(publicIps);
        QVERIFY(!asked.isEmpty());
        const QString seen = asked.last().source;
        QCOMPARE(seen, tunnelAddress);
        QCOMPARE(calls[detectedAt].json.value("detected-public-ip-address").toString(), seen);

        // One of each, also once the replies have been handled.
        QCOMPARE(m_provider->requests(accountPath).size(), accounts + 1);
        QCOMPARE(m_provider->requests(versionPath).size(), versions + 1);

        QVERIFY(engine->stop());
        engine.reset();
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
        const QString token = m_provider->settings().account.value("security-token").toString();
        for (const QString &secret : { NetworkLab::user(), NetworkLab::password(), token })
            QVERIFY2(!log.text().contains(secret), qPrintable(secret));
    }

    // While a tunnel is up, the public address is asked through it: of another
    // site that shares the tunnel's server, a server whose address goes
    // through the tunnel, else the provider's service, never the tunnel's
    // server, which a host route keeps outside the tunnel. Nothing leaves by
    // the outer link meanwhile, the service sees the tunnel's address, and
    // that is the address detected.
    void publicIpThroughTheTunnel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("austinServers");
        QTest::addColumn<QString>("listener");

        const QString tunnelServer = NetworkLab::serverAddresses()[1];
        const QString otherServer = NetworkLab::serverAddresses()[0];
        for (const QString kind : { "openvpn", "wireguard" }) {
            QTest::addRow("%s, another site on the tunnel's server: the service", qPrintable(kind))
                << kind << QStringList { tunnelServer } << ProviderLab::webListener();
            QTest::addRow("%s, another site on it and one more: that one", qPrintable(kind))
                << kind << QStringList { tunnelServer, otherServer }
                << ProviderLab::apiListener(otherServer);
        }
    }

    void publicIpThroughTheTunnel()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, austinServers);
        QFETCH(QString, listener);

        if (NetworkLab::site().wireGuardServers().isEmpty())
            QSKIP("No provider site is installed: this build's keys do not verify the lab's "
                  "bundle, so the public address would only ever be asked of the default URL.");
        const QString before = EngineLab::snapshot();
        const QString tunnelServer = NetworkLab::serverAddresses()[1];
        QVERIFY(Settings().setPinnedIp(NetworkLab::siteId(), QHostAddress(tunnelServer)));
        Settings().setPinnedIpEnabled(NetworkLab::siteId(), true);
        m_wireGuardList = m_provider->bundle().files.value("wireguard.json");
        writeWireGuardList(wireGuardListWithAustin(austinServers));
        QVERIFY(findServerSite(loadServerSites(), "USA-Austin").isWireGuardSupported());
        const QDateTime since = QDateTime::currentDateTimeUtc();
        auto engine
            = std::make_unique<EngineLab>(EngineLab::Adjust(), EngineLab::WebClients::Provider);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));

        const int started = engine->calls().size();
        engine->start(kind == "openvpn" ? EngineLab::openVpnPreferences("udp")
                                        : TunnelKinds::preferences(kind));
        const int connected = engine->waitFor("state:CONNECTED", started);
        QVERIFY2(connected >= 0, qPrintable(describeSites(engine->calls())));
        const QJsonObject state = engine->calls()[connected].json;
        QCOMPARE(state.value("remote-ip").toString(), tunnelServer);
        const QString tunnelAddress = state.value("local-ip").toString();

        // Probed once connected, then watched without a gap until the
        // detection ends: the engine makes its request while events run.
        QStringList seen;
        {
            ScopedRoot root;
            seen = m_lab->leakProbe().run();
        }
        int detectedAt = -1;
        QElapsedTimer waited;
        waited.start();
        while (detectedAt < 0 && waited.elapsed() < kelvoran::test::scaled(60000)) {
            detectedAt = waitForCall(*engine, publicIpState(detected), connected, 500);
            ScopedRoot root;
            seen += m_lab->leakProbe().seenSince();
        }
        QList<ProviderRequest> asked;
        for (const ProviderRequest &request : publicIpRequests(*m_provider)) {
            if (request.time >= since)
                asked << request;
        }
        const QJsonObject detectedState
            = detectedAt >= 0 ? engine->calls()[detectedAt].json : QJsonObject();
        const QString states = describeSites(engine->calls());
        QVERIFY(engine->stop());
        engine.reset();
        // The WireGuard setup's connection may close meanwhile, outside.
        seen = m_provider->withoutTunnelApi(seen, since);
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
        QVERIFY2(detectedAt > connected, qPrintable(states));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].listener, listener);
        QCOMPARE(asked[0].source, tunnelAddress);
        QCOMPARE(detectedState.value("detected-public-ip-address").toString(), tunnelAddress);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // The update check the engine starts while it is built; the built-in
    // bundle, older than the lab's directory, is not installed over it.
    void bundleWhileBuilt_data()
    {
        QTest::addColumn<ProviderBundle::Damage>("damage");
        QTest::addColumn<bool>("installed");

        QTest::newRow("signed, higher version") << ProviderBundle::Damage::None << true;
        QTest::newRow("wrong MD5") << ProviderBundle::Damage::WrongMd5 << false;
    }

    void bundleWhileBuilt()
    {
        QFETCH(ProviderBundle::Damage, damage);
        QFETCH(bool, installed);

        ProviderBundle bundle = m_provider->bundle();
        bundle.files["configs2.csv"]
            += QString("CAN;Toronto;%1;%2;no;no;43.65;-79.38\n")
                   .arg(NetworkLab::openVpnConfig("udp"), NetworkLab::openVpnConfig("tcp"))
                   .toUtf8();
        QVERIFY(m_provider->publish(bundle, ConfigDirectory::installedVersion + 1, damage));
        const int archives = m_provider->requests(archivePath).size();
        LogCapture log(LogCapture::Forwarding::On);

        auto engine
            = std::make_unique<EngineLab>(EngineLab::Adjust(), EngineLab::WebClients::Provider);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        QCOMPARE(BackendSettings().configDir().path(), m_lab->configDirectory().path());
        QVERIFY(!QFileInfo::exists(installedConfigs()));
        const int built = engine->calls().size();

        QVERIFY(m_provider->waitForRequests(archivePath, archives + 1, 60000));
        if (installed) {
            const int listed = waitForCall(*engine, listing("City", "Toronto"), built);
            QVERIFY2(listed >= 0, qPrintable(describeSites(engine->calls())));
            QVERIFY(lists(engine->calls()[listed], "ServerId", NetworkLab::siteId()));
            QCOMPARE(BackendSettings().configDir().path(), QDir(installedConfigs()).path());
        } else {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return log.text().contains(
                        "ConfigZip/execute: MD5 check failed, keeping current config!");
                },
                kelvoran::test::scaled(5000)));
            // Anything the refusal would send goes out within the handler.
            QTest::qWait(kelvoran::test::scaled(1000));
            const auto anyNewConfig
                = [](const RecordedCall &call) { return call.text.startsWith("newconfig:"); };
            QCOMPARE(waitForCall(*engine, anyNewConfig, built, 0), -1);
            QCOMPARE(BackendSettings().configDir().path(), m_lab->configDirectory().path());
        }
        engine.reset();
    }

private:
    // Signed as the lab signs its directory.
    void writeWireGuardList(const QByteArray &json)
    {
        ConfigDirectory &directory = m_lab->configDirectory();
        directory.write("wireguard.json", json);
        const QByteArray list = ProviderBundle::checksums(m_provider->bundle().files);
        directory.write("checksums.sha256", list);
        directory.write("checksums.sha256.signature",
            ProviderBundle::sign(m_provider->settings().signingSeed, list) + "\n");
    }

    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
    // The lab's own, put back after a test that changed it.
    QByteArray m_wireGuardList;
};

KELVORAN_ROOT_TEST_MAIN(TestEngineWebWiring)
#include "tst_enginewebwiring.moc"
