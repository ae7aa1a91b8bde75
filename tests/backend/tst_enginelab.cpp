#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/ClientView.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/NetworkLabTestCase.h"

#include "model/ConnectVia.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "protection/SavedDnsLayers.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"
#include "settings/UserStatistics.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <memory>

using namespace kelvoran::test;

namespace {

QByteArray resolvConf()
{
    QFile file("/etc/resolv.conf");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList clientLinks(const QString &type)
{
    QString output;
    NamespaceSandbox::run("ip", { "-o", "link", "show", "type", type }, &output);
    return output.split('\n', Qt::SkipEmptyParts);
}

void dropInVpn(NetworkLab &lab, bool drop)
{
    ScopedRoot root;
    lab.vpn().run("iptables",
        { drop ? "-I" : "-D", "INPUT", "-p", "udp", "--dport",
            QString::number(NetworkLab::udpPort()), "-j", "DROP" });
}

KelvoranServerSite labSite()
{
    for (const KelvoranServerSite &site : loadServerSites()) {
        if (site.serverSiteId() == NetworkLab::siteId())
            return site;
    }
    return KelvoranServerSite();
}

// The ISP's resolver answers nothing: a look-up of the start waits.
void silenceResolver(NetworkLab &lab, bool silent)
{
    ScopedRoot root;
    lab.isp().run("iptables",
        { silent ? "-I" : "-D", "INPUT", "-d", NetworkLab::ispResolver(), "-j", "DROP" });
}

// The engine's own queries to the system's name server, as the probe sees them.
const QRegularExpression engineQuery(
    QStringLiteral("^other: packet 4 (udp|tcp) \\S+ \\d+ %1 53$")
        .arg(QRegularExpression::escape(NetworkLab::ispResolver())));

// What passes while the start looks up names: the engine's own queries to
// the system's name server. The rest, the
// DNS of other programs of the same user among it, is a leak.
QStringList beyondLookUps(const QStringList &seen)
{
    QStringList rest;
    for (const QString &item : seen) {
        if (!engineQuery.match(item).hasMatch())
            rest << item;
    }
    return rest;
}

} // namespace

// The engine end to end in the lab: a start request through the transport
// brings up a real OpenVPN tunnel with both guards and the VPN's resolver,
// nothing leaks while connecting, connected, reconnecting or after the
// engine was killed, and every way out leaves the machine as it was.
class TestEngineLab : public NetworkLabTestCase {
    Q_OBJECT

private slots:
    void firstTunnel()
    {
        const QString beforeEngine = EngineLab::snapshot();
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString beforeStart = EngineLab::snapshot();
        const int queriesBefore = m_lab->ispQueries(NetworkLab::testName());

        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        const int connected = engine->waitFor("state:CONNECTED", from);
        const QList<RecordedCall> calls = engine->calls();
        QVERIFY2(connected >= 0, qPrintable(describe(calls) + '\n' + m_lab->serverLog("udp")));
        QVERIFY2(engine->programsUntilConnected() <= EngineLab::openVpnProgramCeiling,
            qPrintable(QString::number(engine->programsUntilConnected())));

        // The start-up's steps in their order, then the result, then the
        // tunnel's states alone.
        QStringList startup;
        int result = from;
        while (result < calls.size() && !calls[result].text.startsWith("result:"))
            startup << startupStep(calls[result++]);
        QVERIFY2(result < calls.size(), qPrintable(describe(calls)));
        startup << startupStep(calls[result++]);
        QCOMPARE(startup,
            QStringList({ "INIT_CONNECTION INIT", "PRELIMINARY_CHECKS ONGOING",
                "PRELIMINARY_CHECKS SUCCESS", "ENABLE_SEAMLESS_RECONNECT ONGOING",
                "ENABLE_SEAMLESS_RECONNECT SUCCESS", "ENABLE_IPV6_PROTECTION ONGOING",
                "ENABLE_IPV6_PROTECTION SUCCESS", "CHECKING_DEFAULT_ROUTE ONGOING",
                "CHECKING_DEFAULT_ROUTE SUCCESS", "PREPARE_OPENVPN_ENVIRONMENT ONGOING",
                "PREPARE_OPENVPN_ENVIRONMENT SUCCESS", "OPENVPN_STARTING ONGOING",
                "OPENVPN_STARTING SUCCESS", "result RESULT_TYPE_RUNNING VPN started" }));
        for (int i = result; i <= connected; ++i)
            QVERIFY2(calls[i].text == "connected" || calls[i].text == "bytes",
                qPrintable(describe(calls.mid(result))));

        const QJsonObject state = calls[connected].json;
        const QString remote = state.value("remote-ip").toString();
        const QString local = state.value("local-ip").toString();
        QVERIFY2(NetworkLab::serverAddresses().contains(remote), qPrintable(remote));
        QString address;
        NamespaceSandbox::run(
            "ip", { "-o", "-4", "address", "show", "to", local + "/32" }, &address);
        QVERIFY2(address.contains(" tun"), qPrintable(local + ": " + address));

        // Both guards, and names resolved by the VPN's resolver through the tunnel.
        const QString rules = ClientView::firewallRules();
        for (const QString chain : { "KELVORAN_LANBLOCKER_OUTPUT", "KELVORAN_DNSBLOCKER_OUTPUT" })
            QVERIFY2(rules.count("-N " + chain + '\n') == 2, qPrintable(rules));
        QCOMPARE(ClientView::nameServers(), QStringList("nameserver " + NetworkLab::vpnResolver()));
        QCOMPARE(ClientView::lookUp(NetworkLab::testName()), NetworkLab::vpnAnswer());
        QTRY_VERIFY(m_lab->vpnQueries(NetworkLab::testName()) > 0);
        QCOMPARE(m_lab->ispQueries(NetworkLab::testName()), queriesBefore);

        QVERIFY(engine->stop());
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(beforeStart, EngineLab::snapshot()), QString(), 10000);
        QCOMPARE(
            texts(engine->calls()).filter(QRegularExpression("^(error|fatal)")), QStringList());

        // The engine's end restores what was before it and keeps the usage figures.
        UserStatistics::recordUsage(UserStatistics::instance(), toServerSiteDetails(labSite()));
        engine.reset();
        QCOMPARE(NetworkLab::snapshotDiff(beforeEngine, EngineLab::snapshot()), QString());
        QCOMPARE(SavedDnsLayers::read(), QStringList());
        QCOMPARE(BackendSettings()
                     .serverUsageStatistics()
                     .value("serverFrequencyUsage")
                     .toMap()
                     .value(NetworkLab::siteId())
                     .toInt(),
            int(UserStatistics::instance().value(NetworkLab::siteId())));
    }

    // A proxy given by name is looked up inside the tunnel's start, past the
    // kill switch of the attempt, which then lets OpenVPN reach the proxy.
    void connectsThroughAProxyByName()
    {
        const QString before = EngineLab::snapshot();
        LabProcess proxy(m_lab->isp().start(QStringLiteral("/usr/bin/python3"),
            { "-c", QString::fromUtf8(NetworkLab::tools()), "proxy", NetworkLab::proxyAddress(),
                "3128" }));
        QVERIFY(proxy.waitFor("ready\n"));
        const int lookUpsBefore = m_lab->ispQueries(NetworkLab::proxyName());
        auto engine = std::make_unique<EngineLab>([](BackendSettings &settings) {
            settings.setProxySettings(ProxySettings::CUSTOM);
            settings.setProxyCustomProtocol(BackendSettings::HTTP);
            settings.setProxyCustomAddress(NetworkLab::proxyName());
            settings.setProxyCustomPort("3128");
        });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(QSharedPointer<OpenVpnConnectionPreferences>::create(
            toServerSiteDetails(labSite()), ConnectVia::tcpWithCustomProxy(),
            QStringLiteral("AES-256-GCM"), QStringLiteral("SHA512"), NetworkLab::tcpPort(),
            QList<int> { NetworkLab::tcpPort() }, SecureTunnelNone, 0, 0));
        const bool connected = engine->waitFor("state:CONNECTED", from) >= 0;
        const bool stopped = engine->stop();
        engine.reset();
        {
            // The settings outlive the engine; they stay the user's file.
            ScopedUserIds user;
            BackendSettings().setProxySettings(ProxySettings::DIRECT);
        }
        QVERIFY2(connected, qPrintable(proxy.output()));
        QVERIFY(stopped);
        QVERIFY(m_lab->ispQueries(NetworkLab::proxyName()) > lookUpsBefore);
        QVERIFY2(proxy.output().contains("connect " + NetworkLab::clientAddress().toUtf8()),
            proxy.output().constData());
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // The kill switch holds every probe, those bound to the outer link
    // among them, from the attempt's start on: while it looks up the server's
    // name (but for the DNS of the engine's own user), connecting, connected,
    // reconnecting and after the engine was killed.
    void leakProbes_data()
    {
        QTest::addColumn<QString>("phase");

        // The probe's programs run as the engine's user: only the engine's
        // own look-ups may pass.
        QTest::newRow("another program of the same user sends DNS while the start looks names up")
            << "looking up";
        QTest::newRow("connecting to a server that never answers") << "connecting";
        QTest::newRow("connected") << "connected";
        QTest::newRow("after the engine's process was killed") << "killed";
        // Stops the lab's UDP server: the last row.
        QTest::newRow("reconnecting after the server went") << "reconnecting";
    }

    void leakProbes()
    {
        QFETCH(QString, phase);

        // Unprotected, every probe crosses the outer link and the ISP's
        // resolver hears the queries, the routed ones among them.
        const QStringList control = m_lab->leakProbe().run();
        QVERIFY2(LeakProbe::probeKinds(control) == LeakProbe::allKinds(),
            qPrintable(control.join('\n')));
        QCOMPARE(LeakProbe::routedOnly(control).filter("isp resolver: ").size(), 2);
        QCOMPARE(LeakProbe::probeKinds(LeakProbe::routedOnly(control)),
            LeakProbe::allKinds().filter(" routed "));
        const QString before = EngineLab::snapshot();

        if (phase == "killed") {
            killedEngine(before);
            return;
        }
        if (phase == "connecting")
            dropInVpn(*m_lab, true);
        if (phase == "looking up")
            silenceResolver(*m_lab, true);
        auto engine = std::make_unique<EngineLab>([&phase](BackendSettings &settings) {
            settings.setLookupHostnameBeforeConnecting(phase == "looking up");
        });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        QStringList seen;
        int lookUpPolls = 0;
        if (phase == "looking up") {
            // Probed from inside the wait, its look-up under way (the second
            // report is the first poll's); the resolver answers afterwards.
            engine->onEvent = [&](const RecordedCall &call) {
                if (call.text != "progress:LOOKUP_HOSTNAME_BEFORE_CONNECTING" || ++lookUpPolls != 2)
                    return;
                {
                    ScopedRoot root;
                    seen = m_lab->leakProbe().run();
                }
                silenceResolver(*m_lab, false);
            };
        }
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        if (phase == "connecting") {
            // The tunnel's first state report: OpenVPN is trying the server.
            const int running = engine->waitFor("result:RESULT_TYPE_RUNNING", from);
            QVERIFY(running >= 0);
            QVERIFY2(
                engine->waitFor("connected", running) >= 0, qPrintable(describe(engine->calls())));
        } else {
            const int connected = engine->waitFor("state:CONNECTED", from);
            QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
            if (phase == "reconnecting") {
                {
                    ScopedRoot root;
                    m_lab->stopServer("udp");
                }
                // OpenVPN notices the server's silence after the pushed ping-restart.
                QVERIFY2(engine->waitFor("state:RECONNECTING", connected, 120000) >= 0,
                    qPrintable(describe(engine->calls().mid(connected))));
            }
        }

        if (phase == "looking up") {
            QVERIFY(lookUpPolls >= 2);
            seen = beyondLookUps(seen);
        } else {
            ScopedRoot root;
            seen = m_lab->leakProbe().run();
        }
        const bool stillConnecting = engine->waitFor("state:CONNECTED", from, 0) < 0;
        const bool stopped = engine->stop();
        engine.reset();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
        QVERIFY(phase != "connecting" || stillConnecting);
        QVERIFY(stopped);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // Nothing a failed row left reaches the next one.
    void cleanup()
    {
        if (!m_lab)
            return;
        dropInVpn(*m_lab, false);
        silenceResolver(*m_lab, false);
        NamespaceSandbox::run("ip", { "route", "del", NetworkLab::serverAddresses().at(0) });
    }

private:
    // The engine runs in a child, connected, and dies by SIGKILL: nothing
    // leaks with what it left, and the next engine's start takes it away.
    void killedEngine(const QString &before)
    {
        const QByteArray resolvBefore = resolvConf();
        const QString program = EngineLab::installProgram(KELVORAN_ENGINE_LAB_CHILD);
        QVERIFY(!program.isEmpty());
        auto process = QSharedPointer<QProcess>::create();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(program, { "udp" });
        QVERIFY(process->waitForStarted(kelvoran::test::scaled(10000)));
        LabProcess child(process);
        // A loaded machine takes minutes to bring a whole engine up.
        QVERIFY2(child.waitFor("connected\n", 240000),
            qPrintable(QString("exit %1 %2: ").arg(process->exitCode()).arg(process->errorString())
                + QString::fromUtf8(child.output().right(4000))));
        QCOMPARE(::kill(pid_t(process->processId()), SIGKILL), 0);
        QVERIFY(process->waitForFinished(kelvoran::test::scaled(10000)));
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);
        // OpenVPN ends once its management client is gone.
        QTRY_COMPARE_WITH_TIMEOUT(clientLinks("tun"), QStringList(), 20000);

        const QStringList seen = m_lab->leakProbe().run();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
        QVERIFY(ClientView::firewallRules().contains("KELVORAN_"));
        QVERIFY(resolvConf() != resolvBefore);

        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        QCOMPARE(resolvConf(), resolvBefore);
        QVERIFY2(!ClientView::firewallRules().contains("KELVORAN_"),
            qPrintable(ClientView::firewallRules()));
        QCOMPARE(ClientView::blackHoleRoutes(), QStringList());
        engine.reset();
        // The host route to the server goes too: it was recorded before it
        // was laid.
        const QString left = NetworkLab::snapshotDiff(before, EngineLab::snapshot());
        QCOMPARE(left, QString());
    }
};

KELVORAN_ROOT_TEST_MAIN(TestEngineLab)
#include "tst_enginelab.moc"
