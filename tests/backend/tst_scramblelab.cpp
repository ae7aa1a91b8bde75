#include "../openvpn/QuietWebClients.h"
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "StartupFixture.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"
#include "lab/OpenVpnWireCapture.h"

#include "model/ConnectVia.h"
#include "openvpn/ManagementSocket.h"
#include "openvpn/ScrambleHandler.h"
#include "protection/DnsJson.h"
#include "protection/createOsAbstraction.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/DnsPreferenceAction.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <memory>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

// The real OpenVPN support, whose driver starts OpenVPN through the
// launcher of the lab's application directory.
class LabOpenVpnSupport : public OpenVpnVpnStartupSupport {
public:
    LabOpenVpnSupport(OsAbstraction *os, const ConnectVia *connectVia, const QString &directory)
        : OpenVpnVpnStartupSupport(os, connectVia), m_os(os), m_directory(directory)
    {
    }
    QSharedPointer<AbstractManagementSocket> createTunnel(const QSharedPointer<VpnInterface> &,
        VpnFrontend &, const QSharedPointer<ConnectionParameters> &parameters,
        const QSharedPointer<HandlerList> &handlers, QNetworkAccessManager *) override
    {
        return QSharedPointer<ManagementSocket>(
            new ManagementSocket(m_os, parameters.dynamicCast<OpenVpnConnectionParameters>(),
                handlers, nullptr, m_directory),
            &QObject::deleteLater);
    }

private:
    OsAbstraction *m_os;
    QString m_directory;
};

class LabSupportCreator : public StartupSupportCreator {
public:
    explicit LabSupportCreator(const QString &directory) : m_directory(directory) { }
    QSharedPointer<VpnStartupSupport> createOpenVpnStartupSupport(
        OsAbstraction *os, const ConnectVia *connectVia) const override
    {
        return QSharedPointer<LabOpenVpnSupport>::create(os, connectVia, m_directory);
    }

private:
    QString m_directory;
};

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kelvoran::test::scaled(20000));
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Scrambled sites of the lab connect through the start-up sequence with the
// real OS layer and every handler: the scramble relay carries the stock
// OpenVPN to a server that scrambles (the same relay in server mode in front
// of the lab's stock servers), and nothing on the ISP's link looks like
// OpenVPN or goes past the relay.
class TestScrambleLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        QVERIFY2(m_lab->addScrambledServers(), qPrintable(m_lab->failure()));
        m_site = NetworkLab::site();
        QCOMPARE(m_site.serverSiteId(), NetworkLab::siteId());
        QVERIFY(TestUser::ownTree(m_lab->configDirectory().path()));
        StartupProductCreator::install(
            std::make_unique<LabSupportCreator>(m_lab->applicationDirectory().path()));
        // The scramble handler starts the relay from the program's directory.
        QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + "/"
            + QLatin1String(ScrambleHandler::programName)));
        // A machine has its filter tables loaded; here the first guard would
        // load them, and the snapshot would show the empty tables as a change.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        m_capture = std::make_unique<OpenVpnWireCapture>(*m_lab);
        QVERIFY(m_capture->isRunning());
        // Unprotected, every probe crosses the outer link: the probe sees leaks.
        QVERIFY(m_lab->leakProbe().run().size() >= LeakProbe::allKinds().size());
    }

    void cleanupTestCase()
    {
        releaseDeferred();
        StartupProductCreator::install(nullptr);
        m_capture.reset();
        m_lab.reset();
    }

    void connectsScrambled_data() { OpenVpnWireCapture::addRows(); }
    void connectsScrambled()
    {
        QFETCH(QString, protocol);
        QFETCH(int, port);
        QFETCH(QString, method);
        const bool udp = protocol == "udp";
        {
            BackendSettings settings;
            settings.setManageRoutesInHouse(true);
            settings.setPreventIpv6Leak(true);
            settings.setLookupHostnameBeforeConnecting(false);
            settings.setFirewallBlocking(true);
            settings.setAutoLoginOnConnect(false);
            settings.setBlockOutsideDns(true);
            settings.setAdBlockingDnsPreferred(false);
            settings.setDnsActionOnStart(DnsPreferenceAction::none());
            settings.setDnsActionBeforeConnect(DnsPreferenceAction::none());
            settings.setDnsActionAfterConnect(DnsPreferenceAction::pushedDns());
            settings.setExecuteExternalScripts(false);
            settings.setPreventWebRtcLeak(false);
        }
        DnsJson::removeLocalFile();
        QVERIFY(TestUser::ownTree(QDir::homePath()));
        const QString before = NetworkLab::snapshot();
        m_capture->restart();

        LogCapture log;
        auto user = std::make_unique<ScopedUserIds>();
        QVERIFY(user->isDropped());
        const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
        QStringList osErrors;
        connect(os.get(), &OsAbstraction::errorMessage,
            [&](const QString &title, const QString &info) { osErrors << title + ": " + info; });
        StartupPeers peers;
        peers.credentials = { NetworkLab::user(), NetworkLab::password() };
        QuietLifeCycleClient versionClient;
        QuietConfigSource configSource;
        DnsStack dnsStack(os.get());
        BlackHoleRouteManager blackHoleRoutes(*os, {});
        const auto parameters = QSharedPointer<OpenVpnConnectionParameters>::create(m_site,
            udp ? ConnectVia::udp() : ConnectVia::tcp(), "AES-256-GCM", port, QList<int> { port },
            "SHA512", 0, 0, 0, false);
        QCOMPARE(parameters->cipherSettings().port(), port);
        QCOMPARE(parameters->cipherSettings().scrambleMethod(), method);
        auto startup = peers.startup(parameters, *os, dnsStack, { 20, 1000 });
        QSharedPointer<VpnProcess> process = startup->start(peers.credentials, blackHoleRoutes,
            peers.connectedState, versionClient, configSource, peers.publicIp,
            [&](const QString &message, const QString &info) {
                peers.errors << message + ": " + info;
            });
        QCOMPARE(peers.outcome(*process), QString("RESULT_TYPE_RUNNING VPN started"));
        QTRY_VERIFY2_WITH_TIMEOUT(!peers.tracker.states.filter("CONNECTED SUCCESS").isEmpty(),
            qPrintable(peers.tracker.states.join('\n') + '\n'
                + texts(peers.frontend.calls).join('\n') + '\n' + log.timeline()),
            60000);
        // The user sees the real server, not the relay on 127.0.0.1.
        const QString connected = peers.tracker.states.filter("CONNECTED SUCCESS").value(0);
        const QString server = connected.section(' ', 3, 3);
        QVERIFY2(NetworkLab::serverAddresses().contains(server), qPrintable(connected));

        // The split routes are laid by a handler of the same state report,
        // which a loaded machine may run after the tracker saw it, behind the
        // firewall guards that the other handlers lay first.
        QTRY_VERIFY2_WITH_TIMEOUT(
            run("ip", { "route", "get", NetworkLab::target() }).contains("dev tun"),
            qPrintable(peers.tracker.states.join('\n') + '\n' + log.timeline()), 180000);
        int pingExit = -1;
        // One lost echo on a loaded machine is no failure; none coming back is.
        run("ping", { "-c", "3", "-i", "0.5", "-W", "5", NetworkLab::target() }, &pingExit);
        QCOMPARE(pingExit, 0);
        user.reset(); // the probes need root
        const QStringList leaks = m_lab->leakProbe().run();
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
        user = std::make_unique<ScopedUserIds>();

        const QString wire = m_capture->check(protocol, port, method);
        QVERIFY2(wire.isEmpty(), qPrintable(wire));
        if (!method.isEmpty())
            QVERIFY(log.text().contains("Scramble relay started successfully"));

        process->stop();
        QTRY_COMPARE_WITH_TIMEOUT(peers.tracker.terminations, 1, 20000);
        process.reset();
        startup.reset();
        releaseDeferred();
        // No relay outlives the connection. Other tests run relays with the
        // same user's ids, each in a network namespace of its own.
        QCOMPARE(run("pgrep",
                     { "-x", "-U", QString::number(TestUser::uid()), "--ns",
                         QString::number(QCoreApplication::applicationPid()), "--nslist", "net",
                         ScrambleHandler::programName }),
            QString());
        QVERIFY2(osErrors.isEmpty(), qPrintable(osErrors.join('\n')));
        QCOMPARE(texts(peers.frontend.calls).filter("error"), QStringList());
        QCOMPARE(peers.errors, QStringList());
        user.reset(); // the snapshot needs root
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
    KelvoranServerSite m_site;
    std::unique_ptr<OpenVpnWireCapture> m_capture;
};

KELVORAN_ROOT_TEST_MAIN(TestScrambleLab)
#include "tst_scramblelab.moc"
