/*
 * Takes one VPN connection from start to end in the network lab and compares the machine before,
 * during and after it. The test makes a snapshot as root, drops to the test user, builds a handler
 * list around a ManagementSocket and starts OpenVPN. Events kept by the recorder tell it when to
 * look at resolv.conf, name look-ups, firewall rules and leak probes. The order of the id changes
 * matters: settings and driver run with the user's ids, while rule listings, probes and snapshots
 * need root. At the end the first snapshot must come out again.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "OsLayerLabTestCase.h"
#include "QuietWebClients.h"
#include "RecordingHandler.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/LeakProbe.h"
#include "lab/NetworkLab.h"

#include "events/AbstractVpnCommand.h"
#include "events/HandlerList.h"
#include "model/ConnectVia.h"
#include "openvpn/CredentialsHandler.h"
#include "openvpn/DnsHandler.h"
#include "openvpn/FireWallHandler.h"
#include "openvpn/FireWallWarningHandler.h"
#include "openvpn/IpPoolHandler.h"
#include "openvpn/LegacySignalsHandler.h"
#include "openvpn/ManagementSocket.h"
#include "openvpn/TunManagerHandler.h"
#include "protection/DnsStack.h"
#include "protection/IpPoolList.h"
#include "protection/SavedDnsLayers.h"
#include "protection/StaticIpPool.h"
#include "protection/createOsAbstraction.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"
#include "settings/DnsPreferenceAction.h"

#include <QFile>
#include <QProcess>
#include <memory>

using kelvoran::test::LeakProbe;
using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::NetworkLab;
using kelvoran::test::OsLayerLabTestCase;
using kelvoran::test::QuietConfigSource;
using kelvoran::test::QuietLifeCycleClient;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;

namespace {

// The rules of both tables, as root sees them.
QString firewallRules()
{
    // Both address families go into one string, so a chain that exists for IPv4 and IPv6 shows up
    // twice in it; connectionIsSealed() counts on that.
    QString all;
    for (const QString program : { "iptables", "ip6tables" }) {
        QString output;
        NamespaceSandbox::run(program, { "-w", "-S" }, &output);
        all += output;
    }
    return all;
}

// A file that can't be opened gives an empty string, which then fails the name server comparison
// instead of needing a check of its own.
QString resolvConf()
{
    QFile file("/etc/resolv.conf");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Looks the name up the way any program on the machine does.
QString lookUp(const QString &name)
{
    QProcess process;
    process.start("getent", { "ahostsv4", name });
    process.waitForFinished(kelvoran::test::scaled(20000));
    return QString::fromUtf8(process.readAllStandardOutput()).section(' ', 0, 0);
}

} // namespace

// The DNS and firewall handlers with the real driver, OpenVPN, tun interface,
// iptables and resolv.conf: name look-ups go through the tunnel and nothing
// leaves by the outer link while connected; afterwards nothing is left.
class TestProtectionLab : public OsLayerLabTestCase {
    Q_OBJECT

private slots:
    void connectionIsSealed()
    {
        // A machine has its filter tables loaded; here the first guard would
        // load them, and the snapshot would show the empty tables as a change.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        // Taken before the home, the OS layer and the driver exist, and after the policy calls
        // above, so that the comparison at the end shows just what the connection left behind.
        const QString before = NetworkLab::snapshot();
        const QString server = NetworkLab::serverAddresses().at(0);
        // Unprotected, every probe crosses the outer link.
        QCOMPARE(
            LeakProbe::probeKinds(m_lab->leakProbe().run()), kelvoran::test::LeakProbe::allKinds());

        TemporaryHome home;
        QVERIFY(TestUser::ownTree(home.path()));
        LogCapture log;
        // Held by pointer because the ids change in mid-test: reset() gives root back for the
        // rules and probes, and a new object drops it again.
        auto user = std::make_unique<ScopedUserIds>();
        QVERIFY(user->isDropped());
        {
            // The block ends the settings object before the OS layer is made. No DNS action
            // applies at start or before connecting; the pushed servers come in after connecting,
            // so a changed resolv.conf can be put down to the connection.
            BackendSettings settings;
            settings.setPreventIpv6Leak(false);
            settings.setAutoLoginOnConnect(false);
            settings.setBlockOutsideDns(true);
            settings.setAdBlockingDnsPreferred(false);
            settings.setDnsActionOnStart(DnsPreferenceAction::none());
            settings.setDnsActionBeforeConnect(DnsPreferenceAction::none());
            settings.setDnsActionAfterConnect(DnsPreferenceAction::pushedDns());
            settings.setExecuteExternalScripts(false);
            settings.setPreventWebRtcLeak(false);
        }
        // Lives on in the test object: some handlers go with deleteLater.
        m_os = createOsAbstraction();
        OsAbstraction *os = m_os.get();
        QStringList osErrors;
        // Errors are collected rather than failing at once, since they arrive inside the driver's
        // event handling. The list must still be empty after the disconnect.
        connect(os, &OsAbstraction::errorMessage,
            [&](const QString &title, const QString &info) { osErrors << title + ": " + info; });
        DnsStack dnsStack(os);
        {
            BackendSettings settings;
            // This bottom layer belongs to the program's start, not to the connection, so it is
            // the one that must remain saved when the tunnel is down.
            dnsStack.pushStart(nameServersForDnsActionOnStart(settings));
        }
        // One interface object is shared by the credentials, DNS, tun and firewall handlers, so
        // they all work on the same device.
        const QSharedPointer<VpnInterface> interface = os->createOpenVpnInterface();
        const auto parameters = QSharedPointer<OpenVpnConnectionParameters>::create(m_site,
            ConnectVia::udp(), "AES-256-GCM", NetworkLab::udpPort(),
            QList<int> { NetworkLab::udpPort() }, "SHA512", 0, 0, 0, false);
        IpPoolList pools;
        pools.append(
            QSharedPointer<StaticIpPool>::create(QList<QHostAddress> { QHostAddress(server) }));
        RecordingFrontend frontend;
        QuietLifeCycleClient lifeCycle;
        QuietConfigSource configSource;

        const auto handlers = QSharedPointer<HandlerList>::create();
        // The driver gets the list while it is still empty. It is a shared pointer, so the
        // handlers appended below are in it by the time startVPN() runs.
        ManagementSocket driver(
            os, parameters, handlers, nullptr, m_lab->applicationDirectory().path());
        const auto recorder = QSharedPointer<RecordingHandler>::create();
        recorder->prepareAction = [](AbstractVpnCommand &command) {
            command.setCipherOptions(BackendOpenVpnConfigCipher(
                "AES-256-GCM", NetworkLab::udpPort(), "SHA512", "ta.key", "", "", "", 0));
        };
        handlers->append(
            QSharedPointer<IpPoolHandler>(new IpPoolHandler(pools, 0), &QObject::deleteLater));
        handlers->append(QSharedPointer<CredentialsHandler>(
            new CredentialsHandler(frontend, interface, driver, parameters, NetworkLab::user(),
                NetworkLab::password()),
            &QObject::deleteLater));
        handlers->append(QSharedPointer<DnsHandler>::create(interface, dnsStack, driver, true));
        handlers->append(QSharedPointer<FireWallWarningHandler>::create(frontend, parameters));
        handlers->append(QSharedPointer<TunManagerHandler>(
            new TunManagerHandler(*os, interface, parameters, pools, 0, frontend),
            &QObject::deleteLater));
        handlers->append(QSharedPointer<FireWallHandler>::create(interface, parameters));
        // The callback writes to the same list as the OS layer's signal, so one check covers both
        // sources.
        handlers->append(QSharedPointer<LegacySignalsHandler>::create(frontend, *os, lifeCycle,
            configSource, parameters, [&](const QString &message, const QString &info) {
                osErrors << message + ": " + info;
            }));
        handlers->append(recorder);

        driver.startVPN();
        // The macro keeps the event loop running while it waits, which the driver needs to make
        // progress. On a timeout the message shows the events so far and the server's log.
        QTRY_VERIFY2_WITH_TIMEOUT(!recorder->events.filter("state CONNECTED").isEmpty(),
            qPrintable(recorder->events.join('\n') + '\n' + m_lab->serverLog("udp")), 30000);
        const QString device
            = recorder->events.filter(QRegularExpression("^up ")).value(0).section(' ', 1, 1);
        QVERIFY2(!device.isEmpty(), qPrintable(recorder->events.join('\n')));

        // Name look-ups go to the pushed resolver, through the tunnel.
        const QStringList nameServers
            = resolvConf().split('\n').filter(QRegularExpression("^nameserver "));
        // The whole list is compared, so a second name server left beside the pushed one fails
        // too.
        QVERIFY2(nameServers == QStringList("nameserver " + NetworkLab::vpnResolver()),
            qPrintable(resolvConf()));
        QCOMPARE(lookUp(NetworkLab::testName()), NetworkLab::vpnAnswer());
        // Polled, as the resolver's record of the query may come later than the answer. The
        // provider's resolver must not have seen the name at all.
        QTRY_VERIFY(m_lab->vpnQueries(NetworkLab::testName()) > 0);
        QCOMPARE(m_lab->ispQueries(NetworkLab::testName()), 0);

        user.reset(); // iptables -S and the probes need root
        // Both guards, made for the device and the server of this connection.
        const QString rules = firewallRules();
        // Two matches mean one "-N" line from iptables and one from ip6tables; a guard set up for
        // a single family would give 1.
        for (const QString chain : { "KELVORAN_LANBLOCKER_OUTPUT", "KELVORAN_DNSBLOCKER_OUTPUT" })
            QVERIFY2(rules.count("-N " + chain) == 2, qPrintable(rules));
        QVERIFY2(rules.contains(device) && rules.contains(server), qPrintable(rules));
        // Nothing, a bound DNS query and ping included, leaves by the outer link.
        const QStringList seen = m_lab->leakProbe().run();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
        // Back to the user's ids before the driver is stopped, so the clean-up runs with the same
        // rights as the start.
        user = std::make_unique<ScopedUserIds>();
        QVERIFY(user->isDropped());

        driver.sendSigTerm();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->count("terminated"), 1, 20000);
        QVERIFY2(osErrors.isEmpty(), qPrintable(osErrors.join('\n')));
        // One report, no firewall warning: the management client connected.
        QCOMPARE(kelvoran::test::texts(frontend.calls)
                     .filter(QRegularExpression("^(error|fatal|terminated)")),
            QStringList("terminated"));
        // A missing key also reads as false here, so only an explicit true fails.
        QCOMPARE(frontend.calls.last().json.value("failed-to-start").toBool(), false);
        // The connection's own DNS layers are gone from the saved state and just the one pushed at
        // start is left.
        QCOMPARE(SavedDnsLayers::read(), QStringList("start"));
        user.reset(); // the snapshot needs root
        QVERIFY(!firewallRules().contains("KELVORAN_"));
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }
};

KELVORAN_ROOT_TEST_MAIN(TestProtectionLab)
#include "tst_protectionlab.moc"
