#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/DemoLab.h"
#include "lab/EngineLab.h"

#include "base/InstalledFiles.h"
#include "model/ConnectVia.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/SecureTunnelMode.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <memory>

using namespace kelvoran::test;

namespace {

// The site's OpenVPN options as "UDP 1194", "TCP 443 stunnel 8443",
// "UDP 1195 obfuscate".
QStringList optionsOf(const KelvoranServerSite &site)
{
    QStringList options;
    for (const OpenVpnConfigCipher &option : site.cipherOptions()) {
        QString text = option.protocol().toUpper() + ' ' + QString::number(option.port());
        if (option.hasSTunnelPort())
            text += " stunnel " + QString::number(option.stunnelPort());
        if (option.hasScrambleMethod())
            text += ' ' + option.scrambleMethod();
        options << text;
    }
    return options;
}

// The device the lab's target is reached through, empty for none.
QString tunnelDevice()
{
    QString route;
    NamespaceSandbox::run("ip", { "-o", "route", "get", NetworkLab::target() }, &route);
    return route.section(" dev ", 1).section(' ', 0, 0);
}

QSharedPointer<ConnectionPreferences> openConnectPreferences()
{
    for (const KelvoranServerSite &site : loadServerSites()) {
        if (site.serverSiteId() == NetworkLab::siteId())
            return QSharedPointer<OpenConnectConnectionPreferences>::create(
                toServerSiteDetails(site), ConnectVia::udp());
    }
    return {};
}

} // namespace

// The demo lab behind ./scripts/run offers every kind of tunnel a newcomer
// can choose, each with its peer running, in the bundle the provider hands
// out; and the engine connects through each kind of it but WireGuard, which
// tst_demosmoke connects from the real window.
class TestDemoLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_home = std::make_unique<TemporaryHome>();
        QVERIFY(TestUser::own(m_home->path()));
        m_lab = std::make_unique<DemoLab>(TestUser::uid(), TestUser::gid());
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        // The tunnel children as the build lays them out beside the program,
        // where the engine looks for them.
        for (const char *child : { InstalledFiles::stunnel542, InstalledFiles::ssLocal,
                 InstalledFiles::wsTunnel, InstalledFiles::scrambleRelay })
            QVERIFY(!EngineLab::installProgram(
                QDir(KELVORAN_APPLICATION_DIRECTORY).filePath(QLatin1String(child)))
                         .isEmpty());
        // A machine has its filter tables loaded; here the first guard would
        // load them, and the snapshot would show the empty tables as a change.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanup()
    {
        for (const QString &server : NetworkLab::serverAddresses())
            NamespaceSandbox::run("ip", { "route", "del", server + "/32" });
    }

    void cleanupTestCase()
    {
        m_lab.reset();
        m_home.reset();
    }

    void offersEveryKind()
    {
        KelvoranServerSite site;
        for (const KelvoranServerSite &each : loadServerSites())
            if (each.serverSiteId() == NetworkLab::siteId())
                site = each;
        QCOMPARE(site.serverSiteId(), NetworkLab::siteId());

        QStringList expected { QStringLiteral("UDP %1").arg(NetworkLab::udpPort()),
            QStringLiteral("TCP %1 stunnel %2")
                .arg(NetworkLab::tcpPort())
                .arg(ObfuscationPeers::stunnelPort()) };
        for (const NetworkLab::ScrambledServer &server : NetworkLab::scrambledServers())
            expected << server.protocol.toUpper() + ' ' + QString::number(server.port) + ' '
                    + server.method;
        QCOMPARE(optionsOf(site), expected);
        QVERIFY(site.hasShadowSocks());
        QCOMPARE(site.shadowSocksPorts(), QSet<int> { ObfuscationPeers::shadowSocksPort() });
        QVERIFY(site.isWsTunnelSupported());
        QCOMPARE(site.wsTunnelPorts(), QList<int> { ObfuscationPeers::wsTunnelPort() });
        QVERIFY(site.isWsTunnelOpenVpnPort(NetworkLab::udpPort()));
        QVERIFY(site.isWsTunnelOpenVpnPort(NetworkLab::tcpPort()));
        QVERIFY(site.isOpenConnectSupported());
        QVERIFY(site.isWireGuardSupported());
        // A second WireGuard site on the tunnel's servers: the public-IP
        // detection has a server to ask that is not the tunnel's own.
        const KelvoranServerSite second = findServerSite(loadServerSites(), "USA-Austin");
        QVERIFY(second.isWireGuardSupported());
        QCOMPARE(second.wireGuardServers(), site.wireGuardServers());

        // Each kind's peer runs.
        QVERIFY(m_lab->obfuscation().stunnel().isRunning());
        QVERIFY(m_lab->obfuscation().shadowSocks().isRunning());
        QVERIFY(m_lab->obfuscation().wsTunnel().isRunning());

        // The bundle the provider hands out was made from these very files:
        // nothing was written into the directory after it.
        QFile list(m_lab->network().configDirectory().filePath("checksums.sha256"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), ProviderBundle::checksums(m_lab->provider().bundle().files));
    }

    void connectsThroughEachKind_data()
    {
        // OpenVPN's "udp" or "tcp", or "openconnect".
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("mode");
        // What the engine logs once the wrapping child listens; empty: none wraps.
        QTest::addColumn<QString>("wrapped");
        QTest::newRow("OpenVPN over UDP") << "udp" << 0 << int(SecureTunnelNone) << "";
        QTest::newRow("OpenVPN over TCP") << "tcp" << 0 << int(SecureTunnelNone) << "";
        QTest::newRow("stunnel") << "tcp" << 0 << int(SecureTunnelSTunnel)
                                 << "STunnel started successfully";
        QTest::newRow("ShadowSocks")
            << "tcp" << 0 << int(SecureTunnelShadowSocks) << "ShadowSocks started successfully";
        QTest::newRow("WebSocket tunnel")
            << "udp" << 0 << int(SecureTunnelWsTunnel) << "WsTunnel started successfully";
        const NetworkLab::ScrambledServer scrambled = NetworkLab::scrambledServers().first();
        QTest::newRow("scrambled site")
            << scrambled.protocol << scrambled.port << int(SecureTunnelNone)
            << "Scramble relay started successfully";
        QTest::newRow("OpenConnect") << "openconnect" << 0 << int(SecureTunnelNone) << "";
    }

    void connectsThroughEachKind()
    {
        QFETCH(QString, protocol);
        QFETCH(int, port);
        QFETCH(int, mode);
        QFETCH(QString, wrapped);

        const QString before = EngineLab::snapshot();
        LogCapture log;
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(protocol == "openconnect"
                ? openConnectPreferences()
                : EngineLab::openVpnPreferences(protocol, port, SecureTunnelMode(mode)));
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0,
            qPrintable(describe(engine->calls()) + '\n' + log.timeline().right(6000)));
        if (!wrapped.isEmpty())
            QVERIFY2(log.text().contains(wrapped), qPrintable(log.timeline()));
        {
            ScopedRoot root;
            // The split routes may come long after the state on a loaded machine.
            QTRY_VERIFY_WITH_TIMEOUT(
                !tunnelDevice().isEmpty() && tunnelDevice() != NetworkLab::outerInterface(),
                180000);
            // One lost echo on a loaded machine is no failure; none coming back is.
            QString ping;
            QVERIFY2(NamespaceSandbox::run(
                         "ping", { "-c", "3", "-i", "0.5", "-W", "5", NetworkLab::target() }, &ping)
                    == 0,
                qPrintable(ping));
        }
        QVERIFY(engine->stop());
        QCOMPARE(
            texts(engine->calls()).filter(QRegularExpression("^(error|fatal)")), QStringList());
        engine.reset();
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

private:
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<DemoLab> m_lab;
};

KELVORAN_ROOT_TEST_MAIN(TestDemoLab)
#include "tst_demolab.moc"
