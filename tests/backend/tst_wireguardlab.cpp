// WireGuard connections through the engine in the lab: the provider's setup
// service fake on the VPN servers, the "vpn" namespace's wireguard-go peer,
// the real OS layer in the client namespace.

#include "FullTmpfs.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/LabProcess.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"

#include "backend/StartupSupportCreator.h"
#include "backend/WireGuardVpnStartupSupport.h"
#include "model/WireGuardConfig.h"
#include "model/WireGuardConnectionPreferences.h"
#include "os/linux/LookUpPorts.h"
#include "os/linux/RootStateDirectory.h"
#include "protection/UnboundDnsLookup.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/StartupProductCreator.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace kelvoran::test;

namespace {

// The helpers below ask wg and ip for the tunnel by this name. If no such link exists, peers(),
// routesInto() and linkAddress() come back empty instead of failing the test themselves.
const QString linkName = QStringLiteral("kelvoran-wg");
// Read during static initialisation, before main() and before a NetworkLab exists, so
// serverAddresses() has to work without a running lab.
const QString server = NetworkLab::serverAddresses().at(0);
// Key in the default QSettings that points the engine at the lab's key service. The tests that
// need it set it while the engine is built, and cleanup() removes it again.
const QString keyServiceSetting = QStringLiteral("preferences/web-host-key-service");
// Matched in two forms: as "progress:" plus this name in the recorded calls, and as this name plus
// " SUCCESS" or " FAILED" in what startupStep() returns.
const QString keyStep = QStringLiteral("WIREGUARD_PRIVATE_KEY_REFRESH_BEFORE_CONNECTING");

// What a client namespace tool prints, run as root.
QString rootOutput(const QString &program, const QStringList &arguments, int *code = nullptr)
{
    // Root lasts until the return, so the tool runs inside this scope and callers need no
    // ScopedRoot of their own.
    ScopedRoot root;
    QString output;
    const int exit = NamespaceSandbox::run(program, arguments, &output);
    // A failing tool is reported only to callers that pass a code; the others judge by the output
    // alone.
    if (code)
        *code = exit;
    return output;
}

// The link's peers: "<public key> <endpoint> <keepalive>" each.
QStringList peers()
{
    QStringList found;
    // The dump's first line describes the interface itself, so mid(1) leaves only the peer lines.
    for (const QString &line :
        rootOutput("wg", { "show", linkName, "dump" }).split('\n', Qt::SkipEmptyParts).mid(1)) {
        // A peer line has eight tab-separated fields: public key, preshared key, endpoint, allowed
        // addresses, last handshake, bytes received, bytes sent and keepalive. Fields 0, 2 and 7
        // give for instance "<key> <server>:<port> 15"; shorter lines are skipped.
        const QStringList fields = line.split('\t');
        if (fields.size() >= 8)
            found << QStringList { fields[0], fields[2], fields[7] }.join(' ');
    }
    return found;
}

// The link's IPv4 address without its prefix length: with -o the entry is on one line and the
// capture stops at the slash. Empty when the link is gone or has no address.
QString linkAddress()
{
    const QRegularExpressionMatch match
        = QRegularExpression(R"(inet (\S+)/)")
              .match(rootOutput("ip", { "-4", "-o", "addr", "show", "dev", linkName }));
    return match.captured(1);
}

// The split routes into the link.
QStringList routesInto()
{
    // Each line is cut at its first space, which leaves the destination, and only those ending in
    // "/2" stay. Four /2 routes cover all of IPv4 and are more specific than a default route, so
    // they win over it without replacing it. Other routes into the link are left out here.
    return rootOutput("ip", { "-4", "route", "show", "dev", linkName })
        .split('\n', Qt::SkipEmptyParts)
        .replaceInStrings(QRegularExpression(" .*"), QString())
        .filter(QRegularExpression("/2$"));
}

// Byte for byte, so that the tests can require the very same file afterwards. A file that cannot
// be opened reads as empty.
QByteArray resolvConf()
{
    QFile file("/etc/resolv.conf");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The port's meaning follows the site: the API port for sites set up by the provider's service,
// the WireGuard port itself for the user's own configuration.
QSharedPointer<ConnectionPreferences> preferences(const KelvoranServerSite &site, int port)
{
    return QSharedPointer<WireGuardConnectionPreferences>::create(toServerSiteDetails(site), port);
}

// Derives the key the server should know the client by, so a test can tell which private key the
// tunnel really uses. Empty when wg fails or does not finish in time.
QString publicKeyOf(const QString &privateKey)
{
    QProcess process;
    process.start("wg", { "pubkey" });
    process.write(privateKey.toLatin1() + '\n');
    // wg reads its input to the end before it prints the key, so without this it would wait until
    // the timeout.
    process.closeWriteChannel();
    process.waitForFinished(kelvoran::test::scaled(30000));
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

// Loads the sites anew on each call, so it also finds those an engine's settings have just added.
// An unknown id gives a default-constructed site, which the callers notice by its id or its
// missing servers.
KelvoranServerSite catalogueSite(const QString &id)
{
    for (const KelvoranServerSite &site : loadServerSites()) {
        if (site.serverSiteId() == id)
            return site;
    }
    return KelvoranServerSite();
}

// A program of another user, or of root, that holds UDP ports of any
// address, IPv4 and IPv6, while it lives: each range of "first-last"
// ports, as many of them as it may bind. held() tells how many of each.
class PortHolder {
public:
    PortHolder(uid_t uid, const QStringList &ranges)
    {
        // Each port costs one descriptor: "61440-62463" needs 1024 sockets, more than a soft limit
        // of 1024 leaves beside the standard streams, hence the raised limit. Clearing IPV6_V6ONLY
        // makes one socket take the port for IPv4 too. A refused bind is just not counted. The
        // flushed line says that binding is over, and reading stdin then keeps the process, and so
        // its ports, alive.
        const QString script
            = QStringLiteral("import resource, socket, sys\n"
                             "resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit("
                             "resource.RLIMIT_NOFILE)[1],) * 2)\n"
                             "held, counts = [], []\n"
                             "for part in sys.argv[1:]:\n"
                             "    first, last = map(int, part.split('-'))\n"
                             "    count = 0\n"
                             "    for port in range(first, last + 1):\n"
                             "        s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)\n"
                             "        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)\n"
                             "        try:\n"
                             "            s.bind(('::', port))\n"
                             "            held.append(s)\n"
                             "            count += 1\n"
                             "        except OSError:\n"
                             "            s.close()\n"
                             "    counts.append(str(count))\n"
                             "print('held', *counts, flush=True)\n"
                             "sys.stdin.read()\n");
        auto process = QSharedPointer<QProcess>::create();
        const QStringList python = QStringList { "/usr/bin/python3", "-c", script } + ranges;
        // With uid 0 python keeps the rights it is started with. Any other uid goes through
        // setpriv, which also sets the group and drops the supplementary groups, so that the binds
        // are judged by that user's rights alone.
        if (uid == 0)
            process->start(python.first(), python.mid(1));
        else
            process->start("setpriv",
                QStringList { "--reuid", QString::number(uid), "--regid", QString::number(uid),
                    "--clear-groups" }
                    + python);
        // The result is not checked here: a program that failed to start prints nothing, and the
        // comparison with held() then fails.
        process->waitForStarted(kelvoran::test::scaled(10000));
        m_process = LabProcess(process);
    }
    // Ending the process closes its sockets, which frees the ports for the next row.
    ~PortHolder() { m_process.stop(); }

    QString held()
    {
        // Also a barrier: once the line is there, the script has tried every port. For "held 1024
        // 0", mid(5) drops "held " and leaves "1024 0", one count for each range in the order
        // given.
        m_process.waitFor("\n", 30000);
        return QString::fromLatin1(m_process.output()).section('\n', 0, 0).mid(5);
    }

private:
    LabProcess m_process;
};

// Seconds the tunnels' clock runs ahead of the machine's.
std::atomic<int> clockAhead { 0 };

// The start-up supports of the build, with WireGuard tunnels that measure
// the handshake's age by the test's clock and watch every second.
class ClockedCreator : public StartupSupportCreator {
public:
    QSharedPointer<VpnStartupSupport> createWireGuardStartupSupport(
        OsAbstraction *os) const override
    {
        WireGuardTunnelTiming timing;
        // A check each second lets an aged handshake be noticed well within the ten seconds
        // staleHandshakeReconnects() waits.
        timing.watchdogMs = 1000;
        // clockAhead is read at each call, not when the tunnel is made, so a test can move the
        // clock of a tunnel that is already up.
        timing.now = [] { return QDateTime::currentDateTimeUtc().addSecs(clockAhead); };
        return QSharedPointer<WireGuardVpnStartupSupport>::create(os, timing);
    }
};

} // namespace

// One network and one provider serve all rows, while each row builds its own engine. The
// provider's request lists go on growing from row to row, so tests take a count first and compare
// with that. Most rows also compare a snapshot of the machine from before the engine with one
// after it is gone.
class TestWireGuardLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        // Built on the lab and holding on to it, so the lab has to be up first and go last.
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        // More than the one site the rows connect to, as the provider lists.
        QVERIFY2(m_provider->addWireGuardSite("USA", "Austin"), qPrintable(m_provider->failure()));
        m_site = catalogueSite(NetworkLab::siteId());
        // Without WireGuard servers in the catalogue, none of the rows that use this site could
        // connect; better to stop here than in each of them.
        QVERIFY(!m_site.wireGuardServers().isEmpty());
        // A machine has its filter tables loaded; here the first guard would
        // load them, and the snapshot would show the empty tables as a change.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    // Runs after each row, also after one that failed and returned early. The row's local objects,
    // its engine among them, are gone by then; what is undone here is the state that outlives
    // them.
    void cleanup()
    {
        // Replaces the ClockedCreator that staleHandshakeReconnects() installs, so that later
        // tunnels go by the real clock again.
        StartupProductCreator::install(std::make_unique<StartupSupportCreator>());
        clockAhead = 0;
        // A hanging or delayed answer left in place would hold up the next row's setup.
        m_provider->clearFaults();
        BackendSettings settings;
        // Credentials, security token and key service are stored settings, which the next row's
        // engine would otherwise read.
        settings.removeLoginCredentials();
        settings.setSecurityToken(QString());
        QSettings().remove(keyServiceSetting);
    }

    void cleanupTestCase()
    {
        // The provider goes before the lab it was built on.
        m_provider.reset();
        m_lab.reset();
    }

    // A public site: the dynamic setup, the link, its routes, guards and
    // name server, traffic through it, and nothing left after the stop.
    void connectsAndStopsCleanly()
    {
        // Taken before the engine exists and compared after it is destroyed, so changes made while
        // it is built or torn down count too.
        const QString before = EngineLab::snapshot();
        const QByteArray resolvBefore = resolvConf();
        const int setups = m_provider->requests("/api/v1/setup-dynamic").size();
        const int teardowns = m_provider->requests("/api/v1/teardown").size();
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));

        // Position in the list of recorded calls; the waits below search from here, so events of
        // the engine's own start-up are not mistaken for the connection's.
        const int from = engine->calls().size();
        engine->start(preferences(m_site, ProviderLab::apiPort()));
        // waitFor() gives the index of the matching call, or -1 if it does not come in time. The
        // indexes serve below to compare the order of events.
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        QVERIFY2(engine->programsUntilConnected() <= EngineLab::wireGuardProgramCeiling,
            qPrintable(QString::number(engine->programsUntilConnected())));
        const QList<RecordedCall> calls = engine->calls();
        // A timeout of 0 looks only at what is already recorded. That is enough, since CONNECTED
        // has been seen and these steps must have come before it.
        const int prepare = engine->waitFor("progress:PREPARE_WIREGUARD_ENVIRONMENT", from, 0);
        const int starting = engine->waitFor("progress:WIREGUARD_STARTING", from, 0);
        const int running = engine->waitFor("result:RESULT_TYPE_RUNNING", from, 0);
        // A step that is missing has index -1 and breaks the chain just as one in the wrong order
        // does.
        QVERIFY2(from <= prepare && prepare < starting && starting < running && running < connected,
            qPrintable(describe(calls)));
        QCOMPARE(calls[running].json.value("message").toString(), QString("VPN started"));
        QCOMPARE(m_provider->requests("/api/v1/setup-dynamic").size(), setups + 1);
        // An absolute count, unlike the others: it holds because Qt Test runs the slots in the
        // order they are declared and siteKinds(), which does ask for the ordinary setup, comes
        // later.
        QCOMPARE(m_provider->requests("/api/v1/setup").size(), 0);

        // The address the service handed out, the server it came from.
        const QString client = calls[connected].json.value("local-ip").toString();
        const QString remote = calls[connected].json.value("remote-ip").toString();
        // A /26 that begins at .128 reaches to .191.
        QVERIFY2(
            QHostAddress(client).isInSubnet(QHostAddress("203.0.113.128"), 26), qPrintable(client));
        // Any of the lab's servers will do; the peer check below then ties the link to the one
        // that was reported.
        QVERIFY2(NetworkLab::serverAddresses().contains(remote), qPrintable(remote));
        QCOMPARE(linkAddress(), client);
        // Comparing the whole list also proves that there is exactly one peer, with a keepalive of
        // 15 seconds.
        QCOMPARE(peers(),
            QStringList(m_provider->wireGuardPublicKey() + ' ' + remote + ':'
                + QString::number(NetworkLab::wireGuardPort()) + " 15"));
        // Sorted as text, not as numbers, which is why the expected list has 64 after 192.
        QStringList splitRoutes = routesInto();
        splitRoutes.sort();
        QCOMPARE(
            splitRoutes, QStringList({ "0.0.0.0/2", "128.0.0.0/2", "192.0.0.0/2", "64.0.0.0/2" }));
        const QString rules = rootOutput("iptables", { "-w", "-S" });
        QVERIFY2(rules.contains("KELVORAN_LANBLOCKER_OUTPUT")
                && rules.contains("KELVORAN_DNSBLOCKER_OUTPUT"),
            qPrintable(rules));
        QVERIFY2(resolvConf().contains("nameserver " + NetworkLab::wireGuardGateway().toUtf8()),
            resolvConf().constData());

        // A name and a ping both go through the link.
        const int vpnQueries = m_lab->vpnQueries(NetworkLab::testName());
        // getent asks through the system's resolver and so follows resolv.conf. The query count at
        // the VPN's name server then shows that the answer came from there.
        const QString answer = rootOutput("getent", { "ahostsv4", NetworkLab::testName() });
        QVERIFY2(answer.startsWith(NetworkLab::vpnAnswer()), qPrintable(answer));
        QTRY_VERIFY(m_lab->vpnQueries(NetworkLab::testName()) > vpnQueries);
        const QString transferBefore = rootOutput("wg", { "show", linkName, "transfer" });
        // Starts as a failure, so the check below passes only if ping really reported success.
        int pingCode = -1;
        const QString ping
            = rootOutput("ping", { "-c", "3", "-W", "5", NetworkLab::target() }, &pingCode);
        QVERIFY2(pingCode == 0, qPrintable(ping));
        // The ping could have been answered over another path; changed transfer counters show that
        // packets went through the link.
        QVERIFY(rootOutput("wg", { "show", linkName, "transfer" }) != transferBefore);

        QVERIFY(engine->stop());
        // The request may reach the service a little after stop() returns, so it is waited for
        // instead of counted at once.
        QVERIFY(m_provider->waitForRequests("/api/v1/teardown", teardowns + 1));
        // Starts at 0, which would mean the link still exists; only a failing ip command makes the
        // check pass.
        int linkCode = 0;
        rootOutput("ip", { "link", "show", linkName }, &linkCode);
        QVERIFY(linkCode != 0);
        engine.reset();
        QCOMPARE(resolvConf(), resolvBefore);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // Root's persistent directory has no room for the copy of resolv.conf a
    // name-server layer needs: the connection is refused before anything of
    // it leaves the machine, or the tunnel that came up is stopped, and the
    // user reads why. The machine is as before, resolv.conf byte for byte.
    void unkeptNameServerCopyEndsTheConnection_data()
    {
        QTest::addColumn<bool>("whenUp");
        QTest::newRow("before connecting") << false;
        // The setup's answer waits until the directory is full.
        QTest::newRow("once the tunnel is up") << true;
    }

    void unkeptNameServerCopyEndsTheConnection()
    {
        QFETCH(bool, whenUp);
        const QString before = EngineLab::snapshot();
        const QByteArray resolvBefore = resolvConf();
        const QString setupPath = QStringLiteral("/api/v1/setup-dynamic");
        const int setups = m_provider->requests(setupPath).size();
        // The delay leaves time between the request's arrival and its answer, in which the
        // directory is filled.
        if (whenUp) {
            ProviderFault slow;
            slow.delayMs = kelvoran::test::scaled(3000);
            QVERIFY(m_provider->setFault(setupPath, slow));
        }
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        std::unique_ptr<FullTmpfs> full;
        const auto fill = [&full] {
            ScopedRoot root;
            full = std::make_unique<FullTmpfs>(
                RootStateDirectory::path(RootStateDirectory::Kind::Persistent));
        };
        // A failed check returns early, and the directory must then still be released as root. The
        // guard is declared after both the engine and the pointer, so it runs before either is
        // destroyed.
        const auto release = qScopeGuard([&full] {
            ScopedRoot root;
            full.reset();
        });

        const int from = engine->calls().size();
        if (!whenUp)
            fill();
        engine->start(preferences(m_site, ProviderLab::apiPort()));
        if (whenUp) {
            // The request at the service proves that the connection got past its first steps with
            // room in the directory; only then is it filled.
            QTRY_VERIFY_WITH_TIMEOUT(m_provider->requests(setupPath).size() > setups, 30000);
            fill();
        }
        // Without this check, a directory that still had room would show up only as a missing
        // disconnect.
        QVERIFY2(full->isFull(), qPrintable(full->failure()));
        const int disconnected = engine->waitFor("disconnected", from);
        QVERIFY2(disconnected >= 0, qPrintable(describe(engine->calls().mid(from))));
        QList<RecordedCall> errors;
        // Only calls between the start and the disconnect are searched, and exactly one error is
        // allowed: the user should read the reason once.
        for (const RecordedCall &call : engine->calls().mid(from, disconnected - from)) {
            if (call.text == "error")
                errors << call;
        }
        QVERIFY2(errors.size() == 1, qPrintable(describe(errors)));
        QCOMPARE(errors[0].json.value("message").toString(), QString("Could not set NameServers"));
        const QString reason = errors[0].json.value("informative-text").toString();
        // Only the beginning and the end of the text are fixed. What follows ".resolv-conf." in
        // the file name is left open, and the end is the system's own wording for a full disk.
        QVERIFY2(reason.startsWith("could not keep a copy of the system's name-server settings: "
                                   "cannot write /var/lib/kelvoran/.resolv-conf.")
                && reason.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
            qPrintable(reason));
        QCOMPARE(engine->waitFor("state:CONNECTED", from, 0), -1);
        // int(whenUp) is 0 or 1: refused beforehand, the connection sends no setup at all; once
        // the tunnel is up, exactly the one that was held back.
        QCOMPARE(m_provider->requests(setupPath).size(), setups + int(whenUp));
        // Checked while the directory is still full, so an untouched file cannot be owed to a
        // later repair.
        QCOMPARE(resolvConf(), resolvBefore);

        {
            ScopedRoot root;
            // The engine is torn down with the real directory back in place. The scope guard's own
            // reset() later finds an empty pointer and does nothing.
            full.reset();
        }
        engine.reset();
        QCOMPARE(resolvConf(), resolvBefore);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // "paths" is the exact sequence of requests the provider should see for a row, so one too many
    // or one out of order fails as well.
    void siteKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("paths");

        QTest::newRow("dedicated site without key data")
            << "dedicated" << QStringList { "/api/v1/setup" };
        QTest::newRow("dedicated site with key data")
            << "keyed" << QStringList { "/wgapi.php", "/api/v1/setup" };
        QTest::newRow("custom configuration") << "custom" << QStringList();
    }

    // A dedicated site asks for the ordinary setup, one the provider manages
    // with the key its key service hands out first; the user's own
    // configuration needs no request at all.
    void siteKinds()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, paths);

        const QString before = EngineLab::snapshot();
        QString clientKey;
        QString address = server;
        KelvoranServerSite site;
        int port = ProviderLab::apiPort();
        const QJsonObject account = m_provider->settings().account;
        const QJsonObject keyed = account.value("ips").toArray().at(0).toObject();
        if (kind == "dedicated") {
            site = makeUserDedicatedIpSite("USA", "lab", server, BackendSettings().configDir(),
                QString(), 0, true, ProviderLab::apiPort(), false, 0, false, QByteArray());
        } else if (kind == "keyed") {
            // The stored key works too, but is not the provider's current one.
            address = keyed.value("Dedicated").toString();
            // The expected key comes from the provider's account, while the site below is given a
            // freshly made one. The tunnel can show this public key only if the key service was
            // asked and its answer used.
            clientKey = publicKeyOf(keyed.value("wireguard-privatekey").toString());
            site = makeServerDedicatedIpSite("USA", "lab office", address,
                BackendSettings().configDir(), "udp", NetworkLab::udpPort(), true,
                ProviderLab::apiPort(), false, 0, false,
                rootOutput("wg", { "genkey" }).trimmed().toLatin1());
        } else {
            const QString privateKey = rootOutput("wg", { "genkey" }).trimmed();
            clientKey = publicKeyOf(privateKey);
            // No setup service introduces this client, so its public key is added to the server's
            // peer by hand, with the address the configuration claims.
            QCOMPARE(m_lab->vpn().run("wg",
                         { "set", ProviderLab::wireGuardLink(), "peer", clientKey, "allowed-ips",
                             "203.0.113.188/32" }),
                0);
            m_ownConfig = WireGuardConfig("USA", "own",
                QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 203.0.113.188/32\nDNS = "
                               "%2\n\n[Peer]\nPublicKey = %3\nAllowedIPs = 0.0.0.0/0\nEndpoint "
                               "= %4:%5\n")
                    .arg(privateKey, NetworkLab::wireGuardGateway(),
                        m_provider->wireGuardPublicKey(), server)
                    .arg(NetworkLab::wireGuardPort()));
            site = customWireGuardSite(m_ownConfig);
            // No API is involved here, so the port is that of the tunnel's endpoint.
            port = NetworkLab::wireGuardPort();
        }
        // Counted over all paths, so that each request the engine sends from here on shows in the
        // comparison below.
        const int requests = m_provider->requests().size();
        auto engine = std::make_unique<EngineLab>([&](BackendSettings &settings) {
            if (kind == "custom") {
                settings.setWireGuardCustomConfigs({ m_ownConfig });
                return;
            }
            setDedicatedIps(settings, { site });
            if (kind == "keyed") {
                settings.setSecurityToken(account.value("security-token").toString());
                QSettings().setValue(keyServiceSetting, "keys." + NetworkLab::webHost());
            }
        });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        // Makes sure the settings written above reached the catalogue before a connection is tried
        // with the site.
        QCOMPARE(catalogueSite(site.serverSiteId()).serverSiteId(), site.serverSiteId());

        const int from = engine->calls().size();
        // The key service wants the user's stored credentials.
        engine->start(
            preferences(site, port), NetworkLab::user(), NetworkLab::password(), kind == "keyed");
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        QCOMPARE(engine->calls()[connected].json.value("remote-ip").toString(), address);
        QStringList sent;
        for (const ProviderRequest &request : m_provider->requests().mid(requests))
            sent << request.path;
        QCOMPARE(sent, paths);
        if (kind == "custom")
            QCOMPARE(linkAddress(), QString("203.0.113.188"));
        // Empty for the plain dedicated site, where the test does not know the client's key
        // beforehand.
        if (!clientKey.isEmpty()) {
            QCOMPARE(rootOutput("wg", { "show", linkName, "public-key" }).trimmed(), clientKey);
            ScopedRoot root;
            // The server has to know the key as well, and only once.
            QCOMPARE(m_provider->wireGuardPeers().filter(clientKey).size(), 1);
        }
        QCOMPARE(peers().size(), 1);
        QVERIFY(engine->stop());
        engine.reset();
        // Added by hand above, so it is taken away by hand; the peer would otherwise stay on the
        // shared server for the rows that follow.
        if (kind == "custom")
            m_lab->vpn().run(
                "wg", { "set", ProviderLab::wireGuardLink(), "peer", clientKey, "remove" });
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // The server forgets the peer: once the handshake is too old the tunnel
    // asks for a new setup and connects again.
    void staleHandshakeReconnects()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        // Has to be installed before start(), since the tunnel's support object is created from
        // it.
        StartupProductCreator::install(std::make_unique<ClockedCreator>());
        const int setups = m_provider->requests("/api/v1/setup-dynamic").size();
        const int from = engine->calls().size();
        engine->start(preferences(m_site, ProviderLab::apiPort()));
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        // Kept because the peer is removed by this key below and, after the reconnect, looked for
        // under the same key.
        const QString key = rootOutput("wg", { "show", linkName, "public-key" }).trimmed();
        {
            ScopedRoot root;
            QCOMPARE(m_provider->wireGuardPeers().filter(key).size(), 1);
        }

        {
            ScopedRoot root;
            // Removing the peer at the server leaves the client's link as it is: nothing tells the
            // client, so only the handshake's age can give it away.
            QCOMPARE(m_lab->vpn().run(
                         "wg", { "set", ProviderLab::wireGuardLink(), "peer", key, "remove" }),
                0);
        }
        // The handshake just made looks at least 181 seconds old at the tunnel's next check,
        // without the test waiting that long.
        clockAhead = 181;
        const int reconnecting = engine->waitFor("state:RECONNECTING", connected, 10000);
        QVERIFY2(reconnecting >= 0, qPrintable(describe(engine->calls().mid(connected))));
        // Set back before the new tunnel is judged; its fresh handshake would otherwise look just
        // as old and start another reconnect.
        clockAhead = 0;
        QVERIFY2(engine->waitFor("state:CONNECTED", reconnecting) >= 0,
            qPrintable(describe(engine->calls().mid(connected))));
        // One setup for the first connection and one for the reconnect.
        QCOMPARE(m_provider->requests("/api/v1/setup-dynamic").size(), setups + 2);
        {
            ScopedRoot root;
            QCOMPARE(m_provider->wireGuardPeers().filter(key).size(), 1);
        }
        QVERIFY(engine->stop());
    }

    void wrongPassword()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(preferences(m_site, ProviderLab::apiPort()), NetworkLab::user(), "wrong");
        // A refused login comes back as a request for the password, not as the end of the
        // connection.
        const int request = engine->waitFor("password", from);
        QVERIFY2(request >= 0, qPrintable(describe(engine->calls())));
        QCOMPARE(engine->calls()[request].json.value("authretry").toInt(), 1);
        QCOMPARE(engine->waitFor("state:CONNECTED", from, 0), -1);
        // Nothing of a tunnel may be configured with a login the service refused.
        QCOMPARE(peers(), QStringList());
        QVERIFY(engine->stop());
    }

    void keyRefreshWhileOthersHoldPorts_data()
    {
        QTest::addColumn<uid_t>("holder");
        QTest::addColumn<QStringList>("ranges");
        // The counts PortHolder::held() should report, one for each range. They show that the
        // ports really were taken, or refused, as the row intends.
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("refreshed");

        const LookUpPorts ports = LookUpPorts::get();
        // The look-ups' own range in the "first-last" form PortHolder takes. The first row expects
        // "1024 0": all of 61440 to 62463 and none of this block. The root row expects the whole
        // block, last - first + 1 ports.
        const QString block = QStringLiteral("%1-%2").arg(ports.first()).arg(ports.last());
        // The block the look-ups used to send from, which any user could take.
        QTest::newRow("another user holds the look-ups' old ports and tries theirs")
            << uid_t(65534) << QStringList { "61440-62463", block } << "1024 0" << true;
        // Only root may: the start then says why the key stays the stored one.
        QTest::newRow("a program of root holds the look-ups' ports")
            << uid_t(0) << QStringList { block }
            << QString::number(ports.last() - ports.first() + 1) << false;
    }

    // A start that refreshes its key looks the key service up through the
    // engine's own resolver, while others hold UDP ports.
    void keyRefreshWhileOthersHoldPorts()
    {
        QFETCH(uid_t, holder);
        QFETCH(QStringList, ranges);
        QFETCH(QString, held);
        QFETCH(bool, refreshed);

        // Declared before the engine, so the ports stay taken until after the engine is gone.
        PortHolder ports(holder, ranges);
        QCOMPARE(ports.held(), held);
        const QString before = EngineLab::snapshot();
        const QJsonObject account = m_provider->settings().account;
        const QJsonObject keyed = account.value("ips").toArray().at(0).toObject();
        const QString storedKey = rootOutput("wg", { "genkey" }).trimmed();
        // With the refresh the tunnel must use the provider's key, without it the stored one, so
        // the public key alone tells which of the two was taken.
        const QString clientKey
            = publicKeyOf(refreshed ? keyed.value("wireguard-privatekey").toString() : storedKey);
        const KelvoranServerSite site
            = makeServerDedicatedIpSite("USA", "lab office", keyed.value("Dedicated").toString(),
                BackendSettings().configDir(), "udp", NetworkLab::udpPort(), true,
                ProviderLab::apiPort(), false, 0, false, storedKey.toLatin1());
        auto engine = std::make_unique<EngineLab>([&](BackendSettings &settings) {
            setDedicatedIps(settings, { site });
            settings.setSecurityToken(account.value("security-token").toString());
            QSettings().setValue(keyServiceSetting, "keys." + NetworkLab::webHost());
        });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));

        const int from = engine->calls().size();
        engine->start(preferences(site, ProviderLab::apiPort()), NetworkLab::user(),
            NetworkLab::password(), true);
        // Expected in both rows: a key that could not be refreshed does not stop the connection.
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls().mid(from))));
        QCOMPARE(rootOutput("wg", { "show", linkName, "public-key" }).trimmed(), clientKey);
        QStringList keySteps;
        QList<RecordedCall> errors;
        for (const RecordedCall &call : engine->calls().mid(from, connected - from)) {
            // The step is reported more than once as it goes on; the last report is the one that
            // tells how it ended.
            if (EngineLab::matches(call, "progress:" + keyStep))
                keySteps << startupStep(call);
            if (call.text == "error")
                errors << call;
        }
        QCOMPARE(keySteps.last(), keyStep + (refreshed ? " SUCCESS" : " FAILED"));
        if (refreshed) {
            QVERIFY2(errors.isEmpty(), qPrintable(describe(errors)));
        } else {
            // The failed refresh is not silent: the user gets one error that says the ports are
            // taken, though the connection comes up.
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors[0].json.value("informative-text").toString(),
                UnboundDnsLookup::portsTakenReason);
        }
        QVERIFY(engine->stop());
        engine.reset();
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    void leakProbes_data()
    {
        QTest::addColumn<QString>("phase");

        QTest::newRow("connecting, the setup unanswered") << "connecting";
        QTest::newRow("connected") << "connected";
        // The key service keeps the fetch unanswered: the probe's programs
        // run as the engine's user while its guard lets the key's look-up
        // and HTTPS out.
        QTest::newRow("another program of the same user sends DNS while the start looks names up")
            << "fetching the key";
    }

    void leakProbes()
    {
        QFETCH(QString, phase);

        // Unprotected, every probe crosses the outer link, the DNS of the
        // test user's programs among it.
        const QStringList control = m_lab->leakProbe().run();
        // An empty result further down means something only if the same probes are seen when
        // nothing holds them back.
        QCOMPARE(LeakProbe::probeKinds(control), LeakProbe::allKinds());
        const QString before = EngineLab::snapshot();
        const QString keyPath = QStringLiteral("/wgapi.php");
        const QString setupPath = QStringLiteral("/api/v1/setup-dynamic");
        ProviderFault hang;
        hang.hang = true;
        // Connected needs no fault. The other two phases each hang the one request they have to
        // stand still at.
        if (phase != "connected")
            QVERIFY(m_provider->setFault(phase == "connecting" ? setupPath : keyPath, hang));
        KelvoranServerSite site = m_site;
        const QJsonObject account = m_provider->settings().account;
        if (phase == "fetching the key") {
            site = makeServerDedicatedIpSite("USA", "lab office",
                account.value("ips").toArray().at(0).toObject().value("Dedicated").toString(),
                BackendSettings().configDir(), "udp", NetworkLab::udpPort(), true,
                ProviderLab::apiPort(), false, 0, false,
                rootOutput("wg", { "genkey" }).trimmed().toLatin1());
        }
        // Declared before the engine, whose events reach them until it goes.
        QStringList seen;
        bool probed = false;
        // Starts before the engine so that its whole log is there when a leaked name has to be
        // explained.
        LogCapture log(LogCapture::Forwarding::On);
        // Connected, with the program's own web clients: what it asks once the
        // tunnel is up is watched too.
        auto engine = std::make_unique<EngineLab>(
            [&](BackendSettings &settings) {
                if (phase != "fetching the key")
                    return;
                setDedicatedIps(settings, { site });
                settings.setSecurityToken(account.value("security-token").toString());
                QSettings().setValue(keyServiceSetting, "keys." + NetworkLab::webHost());
            },
            phase == "connected" ? EngineLab::WebClients::Provider : EngineLab::WebClients::Quiet);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int setups = m_provider->requests(setupPath).size();
        const int keyRequests = m_provider->requests(keyPath).size();
        if (phase == "fetching the key") {
            // Probed from inside the wait once the key's request is at the
            // service; then the stored key is taken.
            engine->onEvent = [&](const RecordedCall &call) {
                // Each event comes by here. The probe waits for the key step, and for the request
                // to have arrived at the service, since only then is the fetch known to be under
                // way.
                if (probed || !EngineLab::matches(call, "progress:" + keyStep)
                    || m_provider->requests(keyPath).size() == keyRequests)
                    return;
                // Set before probing, so that an event that comes in during the probe cannot start
                // a second one.
                probed = true;
                {
                    ScopedRoot root;
                    seen = m_lab->leakProbe().run();
                }
                // The hanging fetch would not end by itself here; skipping it lets the start go on
                // with the stored key to CONNECTED.
                engine->backend().skipCurrentOperation();
            };
        }
        const int from = engine->calls().size();
        const QDateTime started = QDateTime::currentDateTimeUtc();
        engine->start(preferences(site, ProviderLab::apiPort()), NetworkLab::user(),
            NetworkLab::password(), phase == "fetching the key");
        if (phase == "connecting") {
            // The setup is sent once the tunnel's start delay has passed.
            QVERIFY(engine->waitFor("result:RESULT_TYPE_RUNNING", from) >= 0);
            // The probe below must fall into the time when the setup has been sent but not
            // answered.
            QTRY_VERIFY_WITH_TIMEOUT(m_provider->requests(setupPath).size() > setups, 60000);
        } else {
            const int connected = engine->waitFor("state:CONNECTED", from);
            QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
            // From CONNECTED until the public-IP detection, asked last, ended.
            if (phase == "connected") {
                // The result is dropped on purpose: the call only sets the point from which
                // traffic counts. The later run keeps what was seen since then.
                m_lab->leakProbe().seenSince();
                QVERIFY2(engine->waitFor("publicip:ended", connected, 120000) >= 0,
                    qPrintable(
                        "the public-IP detection did not end\n" + describe(engine->calls())));
            }
        }

        if (phase == "fetching the key") {
            // Without this, a handler that never fired would leave the list empty and the row
            // would pass without a probe.
            QVERIFY(probed);
        } else {
            ScopedRoot root;
            // When connected, the traffic since CONNECTED is judged together with the probes;
            // while connecting, only the probes' own is.
            seen = m_lab->leakProbe().run(
                phase == "connected" ? LeakProbe::Earlier::Kept : LeakProbe::Earlier::Dropped);
        }
        // The kill switch is armed from the attempt's start: probes bound to
        // the outer link are held while connecting too, and only the
        // engine's own look-ups reach a name server.
        seen = m_provider->withoutTunnelApi(seen, started);
        // After the tunnel's own API traffic is taken out, nothing may be left. The log helps to
        // name who asked for a leaked name.
        QVERIFY2(seen.isEmpty(), qPrintable(m_provider->nameLeaks(seen, log.text()).join('\n')));
        // Had the tunnel come up in spite of the hanging setup, the probes would have tested the
        // wrong phase.
        if (phase == "connecting")
            QCOMPARE(engine->waitFor("state:CONNECTED", from, 0), -1);
        QVERIFY(engine->stop());
        engine.reset();
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // A stop while WireGuard starts, within the tunnel's start delay and
    // while the service keeps the setup unanswered: acted on at once, and
    // nothing is left.
    void stopWhileStarting_data()
    {
        QTest::addColumn<bool>("setupSent");

        QTest::newRow("within the start delay") << false;
        QTest::newRow("the setup unanswered") << true;
    }

    void stopWhileStarting()
    {
        QFETCH(bool, setupSent);

        const QString before = EngineLab::snapshot();
        ProviderFault hang;
        hang.hang = true;
        // Set for both rows, so no setup can complete and turn the row into a stop of a finished
        // connection.
        QVERIFY(m_provider->setFault("/api/v1/setup-dynamic", hang));
        const int setups = m_provider->requests("/api/v1/setup-dynamic").size();
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(preferences(m_site, ProviderLab::apiPort()));
        // A timeout of 0 on purpose: the result has to be recorded by the time start() returns.
        // Waiting here could use up the start delay the first row wants to stop in.
        QVERIFY2(engine->waitFor("result:RESULT_TYPE_RUNNING", from, 0) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        // The engine's events must run meanwhile: the setup goes out from a timer.
        if (setupSent)
            QTRY_COMPARE_WITH_TIMEOUT(
                m_provider->requests("/api/v1/setup-dynamic").size(), setups + 1, 10000);

        // Only a disconnect after this point counts as the answer to the stop.
        const int stopped = engine->calls().size();
        engine->backend().stopVpn();
        // One second is the limit that makes "at once" testable; a stop that waited for the
        // hanging setup would miss it.
        QVERIFY2(engine->waitFor("disconnected", stopped, 1000) >= 0,
            qPrintable(describe(engine->calls().mid(stopped))));
        // In the first row this stays at the old count: the stop also cancels the setup that was
        // still to come.
        QCOMPARE(m_provider->requests("/api/v1/setup-dynamic").size(), setups + int(setupSent));
        // The engine is still alive here, so the stop itself must have cleaned up, not the
        // engine's destruction. It gets a second, as parts of that may end after the disconnect is
        // reported.
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 1000);
        engine.reset();
        // Compared once more, since taking the engine down must not leave anything behind either.
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

private:
    // Declared before the provider, so it is also destroyed after it if cleanupTestCase() did not
    // run.
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
    // The lab's public site, read once from the catalogue in initTestCase() and not changed
    // afterwards; rows that need another site make their own.
    KelvoranServerSite m_site;
    WireGuardConfig m_ownConfig;
};

// The .moc include below belongs to it: Qt needs it because the Q_OBJECT class is defined in a
// .cpp file and not in a header.
KELVORAN_ROOT_TEST_MAIN(TestWireGuardLab)
#include "tst_wireguardlab.moc"
