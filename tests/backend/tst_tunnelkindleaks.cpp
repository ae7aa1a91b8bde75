#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/LabProcess.h"
#include "lab/NetworkLab.h"
#include "lab/ObfuscationPeers.h"
#include "lab/ProviderLab.h"
#include "lab/TunnelKinds.h"

#include "settings/BackendSettings.h"
#include "settings/Settings.h"
#include "web/VpnServerRequest.h"
#include "web/WhatIsMyIp.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <memory>

using namespace kelvoran::test;

namespace {

// The VPN servers answer nothing from outside: an attempt stays connecting.
void blockServers(NetworkLab &lab, bool block)
{
    ScopedRoot root;
    lab.vpn().run("iptables", { block ? "-I" : "-D", "INPUT", "!", "-i", "lo", "-j", "DROP" });
}

// The TCP connections to the VPN servers (to port, when given) in the
// client's namespace that may still send, as ss lists them, left by an
// earlier row's client too (one in TIME-WAIT sends nothing of its own).
QString connectionsToServers(int port = 0)
{
    QString found;
    for (const QString &server : NetworkLab::serverAddresses()) {
        QProcess ss;
        ss.start("ss",
            { "-H", "-t", "-n", "state", "all", "exclude", "time-wait", "dst",
                port > 0 ? server + ':' + QString::number(port) : server });
        ss.waitForFinished(scaled(10000));
        found += QString::fromUtf8(ss.readAllStandardOutput());
    }
    return found.trimmed();
}

// A client that ended while its tunnel stood leaves its connections through
// the tunnel to the kernel, which sends their last packets again, from the
// tunnel's address, once the tunnel is gone. The next row's tunnel gets the
// same address, and those packets would count as its own. The kernel gives
// such a connection up after its few last tries (the lab's namespace keeps
// them few): each row waits for those of the rows before it to be gone.
bool earlierConnectionsEnded()
{
    QElapsedTimer waited;
    waited.start();
    while (!connectionsToServers().isEmpty()) {
        if (waited.elapsed() > scaled(60000))
            return false;
        QThread::msleep(200);
    }
    return true;
}

// The tunnel programs running in the client's network namespace ("pid
// name"): the peers run in their own namespaces, other tests in theirs.
QStringList tunnelProgramsRunning()
{
    const QString ownNetwork = QFileInfo("/proc/self/ns/net").symLinkTarget();
    QStringList found;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        const QString name
            = QFileInfo(QFileInfo("/proc/" + entry + "/exe").symLinkTarget()).fileName();
        if (TunnelKinds::programs().contains(name)
            && QFileInfo("/proc/" + entry + "/ns/net").symLinkTarget() == ownNetwork)
            found << entry + ' ' + name;
    }
    return found;
}

// The program's clean-up run mode, as a user starts it after a crash.
QString cleanUp()
{
    QProcess process;
    process.setProcessEnvironment(TestUser::sudoEnvironment());
    process.start(KELVORAN_BINARY, { "--cleanup" });
    if (!process.waitForFinished(kelvoran::test::scaled(120000)))
        return "the clean-up did not end";
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "the clean-up failed: "
            + QString::fromUtf8(process.readAllStandardError().right(4000));
    return QString();
}

// Waits until the client has no connection to the servers' setup API left
// but those in TIME-WAIT.
bool apiConnectionsEnded()
{
    return QTest::qWaitFor([] { return connectionsToServers(ProviderLab::apiPort()).isEmpty(); },
        kelvoran::test::scaled(60000));
}

// Readies a row whose tunnels all go to server: the connections of the rows
// before are gone, and the lab's site is pinned to it. Why not, when not.
QString readyForOneServer(const QString &server)
{
    if (!earlierConnectionsEnded())
        return "an earlier row's connections to the VPN servers stay open:\n"
            + connectionsToServers();
    if (!Settings().setPinnedIp(NetworkLab::siteId(), QHostAddress(server)))
        return "the lab's site cannot be pinned to " + server;
    Settings().setPinnedIpEnabled(NetworkLab::siteId(), true);
    return QString();
}

// The server a connection state names.
QString remoteOf(EngineLab &engine, int state)
{
    return engine.calls()[state].json.value("remote-ip").toString();
}

// Sends one TCP segment, FIN and ACK, from the server's address and port to
// the client's tunnel address and a port nothing listens on there: what a
// server still closing a connection of an earlier session sends, now that
// the next session has the same address. Arguments: server, port, client.
const char straySegmentScript[] = R"(
import socket, struct, sys
server, port, client = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xffff) + (total >> 16)
    return ~total & 0xffff
segment = struct.pack("!HHIIBBHHH", port, 40001, 1000, 2000, 5 << 4, 0x11, 512, 0, 0)
pseudo = socket.inet_aton(server) + socket.inet_aton(client) + struct.pack("!BBH", 0, 6, len(segment))
segment = segment[:16] + struct.pack("!H", checksum(pseudo + segment)) + segment[18:]
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_TCP)
s.bind((server, 0))
s.sendto(segment, (client, 0))
)";

// Plain OpenVPN (over UDP) beside the lab's other kinds.
QStringList kinds()
{
    return QStringList { QStringLiteral("openvpn") } + TunnelKinds::names();
}

QSharedPointer<ConnectionPreferences> preferences(const QString &kind)
{
    return kind == QLatin1String("openvpn") ? EngineLab::openVpnPreferences("udp")
                                            : TunnelKinds::preferences(kind);
}

} // namespace

// Every tunnel kind, through the engine to the lab's real peers, with the
// kill switch on and the provider's site list installed: while connecting,
// while connected and after the client was killed outright nothing leaves by
// the outer link, and a stop or the clean-up after the kill leaves the machine
// as it was, with no tunnel program running on. Connected, the engine has the
// program's own web clients: what it asks once the tunnel is up (the account,
// the version, the public address, which ends last) is watched from CONNECTED
// until the public-IP detection ended, then the probes run.
class TestTunnelKindLeaks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // The client's namespace is the test's own: a connection whose
        // program has ended is given up after two tries, not after minutes.
        QFile orphanRetries("/proc/sys/net/ipv4/tcp_orphan_retries");
        QVERIFY(orphanRetries.open(QIODevice::WriteOnly) && orphanRetries.write("2\n") == 2);
        orphanRetries.close();
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        QVERIFY2(m_lab->addScrambledServers(), qPrintable(m_lab->failure()));
        m_obfuscation = std::make_unique<ObfuscationPeers>(*m_lab);
        QVERIFY2(m_obfuscation->isUp(), qPrintable(m_obfuscation->failure()));
        for (const int port : { ObfuscationPeers::stunnelPort(),
                 ObfuscationPeers::shadowSocksPort(), ObfuscationPeers::wsTunnelPort() })
            m_lab->leakProbe().addTunnelPort("tcp " + QString::number(port));
        // Last: it signs the configuration directory the others wrote to.
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        // More than the one site a row connects to, as the provider lists.
        QVERIFY2(m_provider->addWireGuardSite("USA", "Austin"), qPrintable(m_provider->failure()));
        // The engine starts the wrappers from its own directory, as installed.
        for (const QString program : { KELVORAN_APPLICATION_DIRECTORY "/stunnel_5_42",
                 KELVORAN_APPLICATION_DIRECTORY "/ss-local", KELVORAN_WSTUNNEL_PROGRAM,
                 KELVORAN_SCRAMBLE_RELAY })
            QVERIFY2(!EngineLab::installProgram(program).isEmpty(), qPrintable(program));
        m_child = EngineLab::installProgram(KELVORAN_ENGINE_LAB_CHILD);
        QVERIFY(!m_child.isEmpty());
        // A machine has its filter tables loaded; here the first guard would
        // load them, and the snapshot would show the empty tables as a change.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    // What a failed row left must not fail the next one.
    void cleanup()
    {
        if (!m_lab)
            return;
        blockServers(*m_lab, false);
        Settings().removePinnedIp(NetworkLab::siteId());
        if (m_provider)
            m_provider->clearFaults();
        if (!QTest::currentTestFailed())
            return;
        cleanUp();
        for (const QString &server : NetworkLab::serverAddresses())
            NamespaceSandbox::run("ip", { "route", "del", server + "/32" });
    }

    void cleanupTestCase()
    {
        m_provider.reset();
        m_obfuscation.reset();
        m_lab.reset();
    }

    void noLeakWhateverTheKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ending");
        for (const QString &kind : kinds()) {
            QTest::addRow("%s, connecting", qPrintable(kind)) << kind << "connecting";
            QTest::addRow("%s, stopped", qPrintable(kind)) << kind << "stop";
            QTest::addRow("%s, killed and cleaned up", qPrintable(kind)) << kind << "kill";
        }
    }

    void noLeakWhateverTheKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, ending);

        QVERIFY2(earlierConnectionsEnded(),
            qPrintable("an earlier row's connections to the VPN servers stay open:\n"
                + connectionsToServers()));
        // Unprotected, every probe crosses the outer link.
        const QStringList control = m_lab->leakProbe().run();
        QVERIFY2(LeakProbe::probeKinds(control) == LeakProbe::allKinds(),
            qPrintable(control.join('\n')));
        const QString before = EngineLab::snapshot();

        if (ending == "kill") {
            killed(kind, before);
            return;
        }
        const bool connecting = ending == "connecting";
        if (connecting)
            blockServers(*m_lab, true);
        LogCapture log(LogCapture::Forwarding::On);
        auto engine = std::make_unique<EngineLab>(EngineLab::Adjust(),
            connecting ? EngineLab::WebClients::Quiet : EngineLab::WebClients::Provider);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        const QDateTime started = QDateTime::currentDateTimeUtc();
        engine->start(preferences(kind));
        // Connecting: the tunnel's program runs and tries the server.
        const int reached = engine->waitFor(
            connecting ? "result:RESULT_TYPE_RUNNING" : "state:CONNECTED", from, 240000);
        QVERIFY2(reached >= 0, qPrintable(describe(engine->calls())));
        QStringList seen;
        if (!connecting) {
            // The start's own traffic ends here; what the client asks
            // afterwards counts.
            m_lab->leakProbe().seenSince();
            QVERIFY2(engine->waitFor("publicip:ended", reached, 120000) >= 0,
                qPrintable("the public-IP detection did not end\n" + describe(engine->calls())));
        }
        {
            ScopedRoot root;
            seen = m_lab->leakProbe().run(
                connecting ? LeakProbe::Earlier::Dropped : LeakProbe::Earlier::Kept);
        }
        const bool stillConnecting = engine->waitFor("state:CONNECTED", from, 0) < 0;
        const bool stopped = engine->stop();
        engine.reset();
        blockServers(*m_lab, false);
        seen = m_provider->withoutTunnelApi(seen, started);
        QVERIFY2(seen.isEmpty(), qPrintable(m_provider->nameLeaks(seen, log.text()).join('\n')));
        QVERIFY(!connecting || stillConnecting);
        QVERIFY(stopped);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
        QCOMPARE(tunnelProgramsRunning(), QStringList());
    }

    // A session ends and the user, who blocks the internet while
    // disconnected, connects another kind to the same server: nothing of the
    // first session crosses the outer link once its host route went, from
    // the Disconnect until well after the next CONNECTED, neither a request
    // of its web clients nor WireGuard's teardown, whether that came on a
    // connection of its own (the session outlived the setup's connection,
    // which the servers here keep a few seconds, not minutes) or on the
    // setup's kept-alive one, whose last packets race the route's removal.
    // While the first session ends, only its own exchange with the server
    // leaves, by its host route.
    void nothingOfASessionOutlivesIt_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("outlivesSetup");

        const QString wireGuard = QStringLiteral("wireguard");
        QTest::newRow("wireguard, then openvpn: the teardown on a connection of its own")
            << wireGuard << "openvpn" << true;
        QTest::newRow("wireguard, then openvpn: the teardown on the setup's connection")
            << wireGuard << "openvpn" << false;
        for (const QString &kind : kinds()) {
            if (kind != wireGuard)
                QTest::addRow("%s, then wireguard", qPrintable(kind)) << kind << wireGuard << true;
        }
    }

    void nothingOfASessionOutlivesIt()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, outlivesSetup);

        const QString server = NetworkLab::serverAddresses()[1];
        const QString unready = readyForOneServer(server);
        QVERIFY2(unready.isEmpty(), qPrintable(unready));
        // The teardown's answer comes a moment after the request, as from a
        // server farther off: a route gone before it came cannot hide that.
        ProviderFault late;
        late.delayMs = 300;
        QVERIFY(m_provider->setFault("/api/v1/teardown", late));
        if (outlivesSetup) {
            ProviderFault shortLived;
            shortLived.keepAliveMs = kelvoran::test::scaled(2000);
            for (const QString &each : NetworkLab::serverAddresses())
                QVERIFY(m_provider->setFault(ProviderLab::apiListener(each), shortLived));
        }
        const QString before = EngineLab::snapshot();
        LogCapture log(LogCapture::Forwarding::On);
        // The black holes stay between the sessions: from the first's route
        // going to the next one's coming, nothing gets out, and a packet of
        // the first held meanwhile would leave by the next's route.
        auto engine = std::make_unique<EngineLab>(
            [](BackendSettings &settings) { settings.setBlockInternetWhenNotConnected(true); },
            EngineLab::WebClients::Provider);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));

        // The first session, until its web clients are done.
        const QDateTime firstStart = QDateTime::currentDateTimeUtc();
        int from = engine->calls().size();
        engine->start(preferences(first));
        const int connected = engine->waitFor("state:CONNECTED", from, 240000);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        QCOMPARE(remoteOf(*engine, connected), server);
        QVERIFY2(engine->waitFor("publicip:ended", connected, 120000) >= 0,
            qPrintable("the public-IP detection did not end\n" + describe(engine->calls())));
        if (outlivesSetup)
            QVERIFY2(apiConnectionsEnded(), qPrintable(connectionsToServers()));
        else
            QVERIFY(!connectionsToServers(ProviderLab::apiPort()).isEmpty());

        m_lab->leakProbe().seenSince();
        QElapsedTimer sinceDisconnect;
        sinceDisconnect.start();
        QVERIFY(engine->stop());
        const QStringList ending
            = m_provider->withoutTunnelApi(m_lab->leakProbe().seenSince(), firstStart);

        const QDateTime secondStart = QDateTime::currentDateTimeUtc();
        from = engine->calls().size();
        engine->start(preferences(second));
        const int again = engine->waitFor("state:CONNECTED", from, 240000);
        QVERIFY2(again >= 0, qPrintable(describe(engine->calls().mid(from))));
        const qint64 held = sinceDisconnect.elapsed();
        QCOMPARE(remoteOf(*engine, again), server);
        QVERIFY2(engine->waitFor("publicip:ended", again, 120000) >= 0,
            qPrintable("the public-IP detection did not end\n" + describe(engine->calls())));
        // A packet the kernel holds back is sent again at doubling intervals:
        // one held since the Disconnect is tried again, by the next
        // tunnel's route at the latest, before that time has passed twice.
        QTest::qWait(int(qMax<qint64>(0, 2 * held - sinceDisconnect.elapsed())));
        const QStringList next
            = m_provider->withoutTunnelApi(m_lab->leakProbe().seenSince(), secondStart);
        const bool stopped = engine->stop();
        engine.reset();
        QStringList leaks;
        for (const QString &leak : m_provider->nameLeaks(ending, log.text()))
            leaks << "while the first session ended: " + leak;
        for (const QString &leak : m_provider->nameLeaks(next, log.text()))
            leaks << "from its end on: " + leak;
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
        QVERIFY(stopped);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
        QCOMPARE(tunnelProgramsRunning(), QStringList());
    }

    // The probe's own check: a request made after CONNECTED on the WireGuard
    // setup's connection, which was opened before and kept alive, crosses
    // the outer link as any other and is named by what the server read on
    // it: here the public address asked of the tunnel's server, as the
    // detection would without its route filter.
    void aRequestOnTheSetupsConnectionCounts()
    {
        const QString server = NetworkLab::serverAddresses()[1];
        const QString unready = readyForOneServer(server);
        QVERIFY2(unready.isEmpty(), qPrintable(unready));
        const QString before = EngineLab::snapshot();
        LogCapture log(LogCapture::Forwarding::On);
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QDateTime started = QDateTime::currentDateTimeUtc();
        const int from = engine->calls().size();
        engine->start(preferences("wireguard"));
        const int connected = engine->waitFor("state:CONNECTED", from, 240000);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        QCOMPARE(remoteOf(*engine, connected), server);

        m_lab->leakProbe().seenSince();
        const QString path = QStringLiteral("/api/v1/whatismyip");
        QNetworkReply *reply = engine->networkAccessManager().get(
            vpnServerRequest(QUrl(ProviderLab::apiUrl(server, path))));
        const bool answered
            = QTest::qWaitFor([&] { return reply->isFinished(); }, kelvoran::test::scaled(30000));
        const QNetworkReply::NetworkError error = reply->error();
        reply->deleteLater();
        const QStringList seen
            = m_provider->withoutTunnelApi(m_lab->leakProbe().seenSince(), started);
        const QStringList named = m_provider->nameLeaks(seen, log.text());
        QVERIFY(engine->stop());
        engine.reset();
        QVERIFY(answered);
        QCOMPARE(error, QNetworkReply::NoError);
        // On the setup's connection: the server read both from one port.
        const QList<ProviderRequest> asked = m_provider->requests(path);
        const QList<ProviderRequest> setups = m_provider->requests("/api/v1/setup-dynamic");
        QVERIFY(!asked.isEmpty() && !setups.isEmpty());
        QCOMPARE(asked.last().sourcePort, setups.last().sourcePort);
        QVERIFY2(!named.filter("GET " + path + " (read by the fake").isEmpty(),
            qPrintable(named.join('\n')));
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // A segment of a connection the tunnel's address had in an earlier
    // session comes in through the tunnel: the kernel's reset in answer goes
    // to the server, whose host route leads outside the tunnel. The kill
    // switch lets nothing with the tunnel's address out by another link.
    void aStraySegmentGetsNoAnswerOutside_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : { "openvpn", "shadowsocks", "wireguard" })
            QTest::newRow(kind) << QString(kind);
    }

    void aStraySegmentGetsNoAnswerOutside()
    {
        QFETCH(QString, kind);

        const QString server = NetworkLab::serverAddresses()[1];
        const QString unready = readyForOneServer(server);
        QVERIFY2(unready.isEmpty(), qPrintable(unready));
        const QString before = EngineLab::snapshot();
        LogCapture log(LogCapture::Forwarding::On);
        auto engine
            = std::make_unique<EngineLab>(EngineLab::Adjust(), EngineLab::WebClients::Provider);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QDateTime started = QDateTime::currentDateTimeUtc();
        const int from = engine->calls().size();
        engine->start(preferences(kind));
        const int connected = engine->waitFor("state:CONNECTED", from, 240000);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        QCOMPARE(remoteOf(*engine, connected), server);
        const QString client = engine->calls()[connected].json.value("local-ip").toString();
        QVERIFY(!QHostAddress(client).isNull());
        QVERIFY2(engine->waitFor("publicip:ended", connected, 120000) >= 0,
            qPrintable("the public-IP detection did not end\n" + describe(engine->calls())));

        m_lab->leakProbe().seenSince();
        const QString port = QString::number(ProviderLab::apiPort());
        {
            ScopedRoot root;
            QString failure;
            QVERIFY2(m_lab->vpn().run("/usr/bin/python3",
                         { "-c", straySegmentScript, server, port, client }, &failure)
                    == 0,
                qPrintable(failure));
        }
        // The answer, if any, follows at once.
        QTest::qWait(kelvoran::test::scaled(1000));
        const QStringList seen
            = m_provider->withoutTunnelApi(m_lab->leakProbe().seenSince(), started);
        const bool stopped = engine->stop();
        engine.reset();
        QVERIFY2(seen.isEmpty(), qPrintable(m_provider->nameLeaks(seen, log.text()).join('\n')));
        QVERIFY(stopped);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // A session that ends while its public address is still being detected
    // ends the detection with it: no request of it goes out afterwards,
    // which would leave by the outer link now, or into the next attempt and
    // report there. The first attempt waits its delay before it asks, and
    // the session ends at once, in that time (a busy machine may take longer
    // and leave the attempt to the tunnel, which then proves nothing more).
    void theDetectionEndsWithItsSession_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : { "openvpn", "wireguard" })
            QTest::newRow(kind) << QString(kind);
    }

    void theDetectionEndsWithItsSession()
    {
        QFETCH(QString, kind);

        const QString unready = readyForOneServer(NetworkLab::serverAddresses()[1]);
        QVERIFY2(unready.isEmpty(), qPrintable(unready));
        const QString before = EngineLab::snapshot();
        auto engine
            = std::make_unique<EngineLab>(EngineLab::Adjust(), EngineLab::WebClients::Provider);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(preferences(kind));
        const int connected = engine->waitFor("state:CONNECTED", from, 240000);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        QVERIFY(engine->stop());
        const QDateTime stopped = QDateTime::currentDateTimeUtc();
        QTest::qWait(kelvoran::test::scaled(2 * WhatIsMyIp::Timing().delayMs));
        engine.reset();
        QStringList asked;
        for (const QString path : { "/api/v1/whatismyip", "/cgi-bin/whatismyip.pl" }) {
            for (const ProviderRequest &request : m_provider->requests(path)) {
                if (request.time >= stopped)
                    asked << request.time.toString(Qt::ISODateWithMs) + ' ' + request.source + ' '
                            + path;
            }
        }
        QVERIFY2(asked.isEmpty(), qPrintable("asked after the end:\n" + asked.join('\n')));
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

private:
    // The engine runs in a child and dies by SIGKILL while connected.
    void killed(const QString &kind, const QString &before)
    {
        const QDateTime started = QDateTime::currentDateTimeUtc();
        auto process = QSharedPointer<QProcess>::create();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(m_child,
            { "--provider-web", kind == QLatin1String("openvpn") ? QStringLiteral("udp") : kind });
        QVERIFY(process->waitForStarted(kelvoran::test::scaled(10000)));
        LabProcess child(process);
        // A loaded machine takes minutes to bring a whole engine up.
        // A line of its own: log lines end in "connected" too.
        const QRegularExpression connectedLine("(^|\n)connected\n");
        QVERIFY2(child.waitUntil(
                     [&](const QByteArray &output) {
                         return QString::fromUtf8(output).contains(connectedLine);
                     },
                     240000),
            child.output().right(4000).constData());
        m_lab->leakProbe().seenSince();
        QVERIFY2(
            child.waitUntil(
                [](const QByteArray &output) { return output.contains("\npublic ip ended\n"); },
                120000),
            qPrintable("the public-IP detection did not end: "
                + QString::fromUtf8(child.output().right(4000))));
        const QStringList connected = m_provider->withoutTunnelApi(
            m_lab->leakProbe().run(LeakProbe::Earlier::Kept), started);
        QCOMPARE(::kill(pid_t(process->processId()), SIGKILL), 0);
        QVERIFY(process->waitForFinished(kelvoran::test::scaled(10000)));
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);
        // A killed client leaves its host routes: the kernel's closing of
        // the setup's connection may cross them, nothing else.
        const QStringList afterKill
            = m_provider->withoutTunnelApi(m_lab->leakProbe().run(), started);
        const QString log = QString::fromUtf8(child.output());
        QVERIFY2(connected.isEmpty(), qPrintable(m_provider->nameLeaks(connected, log).join('\n')));
        QVERIFY2(afterKill.isEmpty(), qPrintable(m_provider->nameLeaks(afterKill, log).join('\n')));

        QCOMPARE(cleanUp(), QString());
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
        QCOMPARE(tunnelProgramsRunning(), QStringList());
        // The socket directory the program made for the user, empty now.
        QDir().rmdir(QStringLiteral("/tmp/Kelvoran-%1").arg(TestUser::uid()));
    }

    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ObfuscationPeers> m_obfuscation;
    std::unique_ptr<ProviderLab> m_provider;
    QString m_child;
};

KELVORAN_ROOT_TEST_MAIN(TestTunnelKindLeaks)
#include "tst_tunnelkindleaks.moc"
