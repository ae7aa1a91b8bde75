/*
 * Checks the order of a VPN start and what it leaves behind, using peers that record what they are
 * asked to do. A test fills a StartupParts with settings and OS answers, starts parameters on it,
 * takes the outcome from the process and then compares the recorded progress, calls, guards and
 * pools. What the installed creator makes is noted in m_made, whose links to the handler list and
 * the tunnel do not keep them alive, so they also show when an attempt is really gone. The creator
 * is installed for the whole process, so a test that installs another one relies on cleanup() to
 * put the recording one back.
 */
#include "LogCapture.h"
#include "StartupFixture.h"
#include "TestMain.h"

#include "ParametersFixture.h"
#include "model/ConnectVia.h"
#include "model/TunnelType.h"
#include "openvpn/FireWallHandler.h"
#include "protection/DedicatedIpPool.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ProviderStreamKey.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/StartupProductCreator.h"
#include "serverlist/WireGuardConnectionParameters.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace kelvoran::test;

// The data tables carry values of these types, and addColumn() and QFETCH need them known to Qt's
// type system.
Q_DECLARE_METATYPE(const ConnectVia *)
Q_DECLARE_METATYPE(QSharedPointer<ConnectionParameters>)

namespace {

// Makes parameters that the fixture site offers unless a test asks for something else. The digest
// follows the connection, SHA512 for plain UDP and SHA256 for the others, and the port is also the
// one entry of the port list. A cipher or port the site lacks ends the start early, which
// parametersThatCannotMakeATunnel uses.
QSharedPointer<ConnectionParameters> openVpn(const KelvoranServerSite &site,
    const ConnectVia *connectVia = ConnectVia::udp(), int secureTunnelMode = SecureTunnelNone,
    const QString &cipher = "AES-256-GCM", int port = 1194, bool routingCheck = true)
{
    return QSharedPointer<OpenVpnConnectionParameters>::create(site, connectVia, cipher, port,
        QList<int> { port }, connectVia == ConnectVia::udp() ? "SHA512" : "SHA256",
        secureTunnelMode, 0, 0, routingCheck);
}

// The handler list of a direct OpenVPN connection with the default settings,
// in delivery order.
const QStringList directList { "IpPoolHandler", "CredentialsHandler", "LifeCycleClientHandler",
    "kelvoran::test::ProcessSignalHandler", "CipherHandler", "BindIpv6Handler", "DnsHandler",
    "PinnedIPHandler", "FireWallWarningHandler", "TunManagerHandler", "FireWallHandler",
    "ConnectionTimerHandler", "WhatIsMyIpHandler", "NoTunnelHandler", "AdvertisementsLoaderHandler",
    "LocalDnsJsonRefreshHandler", "LegacySignalsHandler", "HandlerList", "OnVpnTerminatedHandler" };

// The list with one element replaced by those given (none removes it).
QStringList replaced(const QString &element, const QStringList &by)
{
    // The element has to be in directList, as a failed search is not caught. The new ones go in
    // from last to first at the same index, which keeps their order: for PinnedIPHandler at index
    // 7 and the names A and B, B is put at 7, then A at 7 pushes B to 8, and the handler after
    // them moves from 8 to 9.
    QStringList list = directList;
    const int at = list.indexOf(element);
    list.removeAt(at);
    for (int i = by.size() - 1; i >= 0; --i)
        list.insert(at, by[i]);
    return list;
}

// WireGuard parameters started through the OpenVPN support with its recording
// driver, or through no support at all.
class WireGuardAsOpenVpnCreator : public RecordingSupportCreator {
public:
    WireGuardAsOpenVpnCreator(MadeForAttempt &made, bool withSupport)
        : RecordingSupportCreator(made), m_withSupport(withSupport)
    {
    }
    QSharedPointer<VpnStartupSupport> createWireGuardStartupSupport(
        OsAbstraction *os) const override
    {
        // An empty pointer is how a creator says that it cannot make the tunnel type; the start
        // has to turn it into an outcome of its own.
        if (!m_withSupport)
            return {};
        // The connection type is fixed because the WireGuard parameters have none to give, and the
        // recording driver opens no connection.
        return createOpenVpnStartupSupport(os, ConnectVia::udp());
    }

private:
    bool m_withSupport;
};

} // namespace

// The start-up sequence against recording peers, with the real OpenVPN
// support and its handlers, and a recording driver in place of OpenVPN.
class TestStartupSequence : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_catalogue = parametersCatalogue();
        StartupProductCreator::install(std::make_unique<RecordingSupportCreator>(m_made));
    }

    // The installed creator refers to m_made, so it has to be gone before this object is.
    void cleanupTestCase() { StartupProductCreator::install(nullptr); }

    void init()
    {
        // Assigned in place: the installed creator keeps its reference to this same object and
        // writes the next attempt into it.
        m_made = MadeForAttempt();
        // Every test starts from the default settings and the catalogue.
        userStore().clear();
        ConfigDirectory::pointSettingsAt(m_catalogue->path());
    }

    void cleanup()
    {
        // Objects still waiting for their deletion go now, so that none of them lives on into the
        // next test, where init() clears the record they were noted in.
        releaseDeferred();
        // Some tests install a creator of their own.
        StartupProductCreator::install(std::make_unique<RecordingSupportCreator>(m_made));
    }

    void handlerOrder_data()
    {
        // A row gives its expected list as a difference from directList, so a handler added for
        // every connection needs a change in one place. As the rows show, mode 1 leads to
        // ShadowSocks, 2 to stunnel and 3 to the WebSocket tunnel.
        QTest::addColumn<const ConnectVia *>("connectVia");
        QTest::addColumn<int>("secureTunnelMode");
        QTest::addColumn<int>("proxy");
        QTest::addColumn<QString>("dedicatedIp");
        QTest::addColumn<bool>("firewall");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("cacheRefresh");
        QTest::addColumn<QStringList>("expected");

        const int direct = int(ProxySettings::DIRECT);
        QTest::newRow("direct") << ConnectVia::udp() << 0 << direct << "" << true << false << true
                                << directList;
        QTest::newRow("stunnel") << ConnectVia::tcp() << 2 << direct << "" << true << false << true
                                 << replaced("NoTunnelHandler", { "STunnelHandler" });
        QTest::newRow("ShadowSocks")
            << ConnectVia::tcp() << 1 << direct << "" << true << false << true
            << replaced("NoTunnelHandler", { "ShadowSocksHandler" });
        QTest::newRow("WebSocket tunnel")
            << ConnectVia::tcp() << 3 << direct << "" << true << false << true
            << replaced("NoTunnelHandler", { "WsTunnelHandler" });
        // The proxy outranks the chosen tunnel: with mode 2 set there is still no STunnelHandler,
        // and the ShadowSocksHandler of the stealth proxy follows NoTunnelHandler instead of
        // replacing it.
        QTest::newRow("stealth proxy, stunnel chosen")
            << ConnectVia::tcpWithStealthProxy() << 2 << int(ProxySettings::STEALTH) << "" << true
            << false << true
            << replaced("NoTunnelHandler", { "NoTunnelHandler", "ShadowSocksHandler" });
        QTest::newRow("custom proxy")
            << ConnectVia::tcpWithCustomProxy() << 0 << int(ProxySettings::CUSTOM) << "" << true
            << false << true
            << replaced("NoTunnelHandler", { "NoTunnelHandler", "ProxyConfigurator" });
        QTest::newRow("dedicated IP, address")
            << ConnectVia::udp() << 0 << direct << "192.0.2.77" << true << false << true
            << replaced("PinnedIPHandler", { "PinnedIPHandler", "DedicatedIpHandler" });
        QTest::newRow("dedicated IP, host name")
            << ConnectVia::udp() << 0 << direct << "office.example" << true << false << true
            << replaced("PinnedIPHandler", { "PinnedIPHandler", "DedicatedIpHandler" });
        // Only the blocking handler leaves the list; FireWallWarningHandler stays whatever this
        // setting is.
        QTest::newRow("firewall off") << ConnectVia::udp() << 0 << direct << "" << false << false
                                      << true << replaced("FireWallHandler", {});
        QTest::newRow("app kill switch on")
            << ConnectVia::udp() << 0 << direct << "" << true << true << true
            << replaced("PinnedIPHandler", { "PinnedIPHandler", "AppKillSwitchHandler" });
        QTest::newRow("cache refresh off")
            << ConnectVia::udp() << 0 << direct << "" << true << false << false
            << replaced("LocalDnsJsonRefreshHandler", {});
    }

    // Starts one connection per row and compares the class names of the handlers with the expected
    // list, element by element. Order counts, as the list is also the order of delivery.
    void handlerOrder()
    {
        QFETCH(const ConnectVia *, connectVia);
        QFETCH(int, secureTunnelMode);
        QFETCH(int, proxy);
        QFETCH(QString, dedicatedIp);
        QFETCH(bool, firewall);
        QFETCH(bool, killSwitch);
        QFETCH(bool, cacheRefresh);
        QFETCH(QStringList, expected);

        StartupParts parts;
        parts.settings.setProxySettings(ProxySettings(proxy));
        parts.settings.setFirewallBlocking(firewall);
        // The killSwitch column means ending programs at the disconnect here; in attemptGuard the
        // same word stands for the blocking firewall.
        parts.settings.setTerminateProcessesOnDisconnect(killSwitch);
        parts.settings.setRefreshLocalDnsCache(cacheRefresh);
        // Port and cipher go together: 1194 with AES-256-GCM for UDP and 443 with AES-128-GCM
        // otherwise. Another pair may not be offered by the site, and the start would end before
        // it makes handlers.
        const int port = connectVia == ConnectVia::udp() ? 1194 : 443;
        const auto startup
            = parts.startup(openVpn(fixtureSite(dedicatedIp), connectVia, secureTunnelMode,
                connectVia == ConnectVia::udp() ? "AES-256-GCM" : "AES-128-GCM", port));
        // Lets the recording creator read the pools at the moment it makes the tunnel, which gives
        // poolsWhenTunnelMade.
        m_made.pools = &parts.pools;
        // Plays the part of a pool left by an earlier attempt, which the start has to clear before
        // it fills the list anew.
        parts.pools.append(QSharedPointer<DedicatedIpPool>::create(QHostAddress("198.51.100.99")));
        parts.runModeHandlers->append(QSharedPointer<NullHandler>::create());

        const QSharedPointer<VpnProcess> process = parts.start(*startup);
        QCOMPARE(parts.outcome(*process), QString("RESULT_TYPE_RUNNING VPN started"));
        // The record holds only a weak link, so this works because the running process still keeps
        // the handlers.
        const QSharedPointer<HandlerList> handlers = m_made.handlers.toStrongRef();
        QVERIFY(handlers);
        QCOMPARE(classNames(*handlers), expected);
        // The run mode's handlers stand in the list as one element, and it has to be the very
        // object that was given, not another list of the same class.
        QCOMPARE(handlers->handlers().at(expected.indexOf("HandlerList")), parts.runModeHandlers);
        // The driver was made on the new list, cleared, before any handler.
        QCOMPARE(m_made.handlersWhenTunnelMade, 0);
        QCOMPARE(m_made.poolsWhenTunnelMade, IpPoolList().toString());
        // Only an IPv4 address becomes a pool. An empty text and "office.example" both give a
        // QHostAddress without a protocol, so no dedicated pool is expected for them, although the
        // host name does bring in a DedicatedIpHandler.
        QCOMPARE(parts.pools.toString().contains("DEDICATED_STATIC_IP"),
            QHostAddress(dedicatedIp).protocol() == QAbstractSocket::IPv4Protocol);
        QVERIFY(!parts.pools.toString().contains("198.51.100.99"));
    }

    // With the kill switch on the attempt is guarded from its start: its own
    // look-ups pass until they are over, then only what the tunnel needs, and
    // from the server query on the tunnel's own guard, each guard over the
    // ones it replaces, which stay below it until the tunnel ends or connects.
    void attemptGuard_data()
    {
        QTest::addColumn<const ConnectVia *>("connectVia");
        QTest::addColumn<int>("proxy");
        // The custom proxy's or the stealth proxy's host.
        QTest::addColumn<QString>("proxyHost");
        QTest::addColumn<bool>("killSwitch");
        // The guards' lives when the start returns, after the program's
        // start and after the server query.
        QTest::addColumn<QStringList>("started");
        QTest::addColumn<QStringList>("programStarted");
        QTest::addColumn<QStringList>("serverQuery");

        // The names stand in the order in which the guards were laid. A replaced guard keeps its
        // place, so the tunnel's guard is added to the list and takes nothing out of it.
        const QStringList narrowed { "look-ups", "narrowed" };
        const QStringList tunnel = narrowed + QStringList { "tunnel" };
        const int direct = int(ProxySettings::DIRECT);
        QTest::newRow("direct") << ConnectVia::udp() << direct << "" << true << narrowed << narrowed
                                << tunnel;
        QTest::newRow("custom proxy by address")
            << ConnectVia::tcpWithCustomProxy() << int(ProxySettings::CUSTOM) << "203.0.113.5"
            << true << narrowed << narrowed << tunnel;
        // Its name is looked up inside the program's start.
        QTest::newRow("custom proxy by name")
            << ConnectVia::tcpWithCustomProxy() << int(ProxySettings::CUSTOM) << "proxy.example"
            << true << QStringList { "look-ups" } << narrowed << tunnel;
        QTest::newRow("stealth proxy by address")
            << ConnectVia::tcpWithStealthProxy() << int(ProxySettings::STEALTH) << "203.0.113.20"
            << true << narrowed << narrowed << tunnel;
        // Its name is looked up in the first hold, after the program's start.
        QTest::newRow("stealth proxy by name")
            << ConnectVia::tcpWithStealthProxy() << int(ProxySettings::STEALTH) << "stealth.example"
            << true << QStringList { "look-ups" } << QStringList { "look-ups" }
            << QStringList { "look-ups", "tunnel" };
        QTest::newRow("kill switch off") << ConnectVia::udp() << direct << "" << false
                                         << QStringList() << QStringList() << QStringList();
    }

    // Reads the guards at three moments: after start() has returned, after the program's start and
    // after the server query. No OpenVPN runs here, so the last two are brought about by calling
    // the firewall handler's own callbacks in the order OpenVPN would.
    void attemptGuard()
    {
        QFETCH(const ConnectVia *, connectVia);
        QFETCH(int, proxy);
        QFETCH(QString, proxyHost);
        QFETCH(bool, killSwitch);
        QFETCH(QStringList, started);
        QFETCH(QStringList, programStarted);
        QFETCH(QStringList, serverQuery);

        StartupParts parts;
        // The guard for the look-ups has to let exactly these name servers through, which is
        // compared with lookUpNameServers below.
        parts.os.nameServers = { QHostAddress("198.51.100.53") };
        parts.settings.setFirewallBlocking(killSwitch);
        parts.settings.setProxySettings(ProxySettings(proxy));
        if (proxy == int(ProxySettings::CUSTOM)) {
            QVERIFY(parts.settings.setProxyCustomAddress(proxyHost));
            QVERIFY(parts.settings.setProxyCustomPort("3128"));
        }
        const QString stealthList = m_catalogue->path() + "/configs-stealth-proxies.csv";
        // The list of stealth proxies is kept enciphered. A stream key undoes itself, so
        // deciphering the plain text gives the enciphered file that the start then reads.
        if (proxy == int(ProxySettings::STEALTH)) {
            m_catalogue->write("configs-stealth-proxies.csv",
                ProviderStreamKey::ofBuild().decipher(
                    "Country;City;Host;Port;Password;Method\nUSA;Dallas;" + proxyHost.toUtf8()
                    + ";8388;secret;aes-256-gcm\n"));
        }
        const auto startup = parts.startup(openVpn(fixtureSite(), connectVia, 0,
            connectVia == ConnectVia::udp() ? "AES-256-GCM" : "AES-128-GCM",
            connectVia == ConnectVia::udp() ? 1194 : 443));
        QSharedPointer<VpnProcess> process = parts.start(*startup);
        // The catalogue is shared by the whole class, so the file goes before the first check that
        // could leave the function. In rows without a stealth proxy there is nothing to remove and
        // the result is ignored.
        QFile::remove(stealthList);
        QCOMPARE(parts.outcome(*process), QString("RESULT_TYPE_RUNNING VPN started"));
        QCOMPARE(*parts.os.guards, started);
        if (killSwitch) {
            // Before the black-hole routes, the first thing the attempt does.
            QVERIFY(parts.os.callsAtGuard >= 0);
            // callsAtGuard marks the place among the recorded calls where the guard came. With no
            // call before the guard it is 0, and "blackhole add" at index 0 passes as the next
            // thing done; if the route was not laid at all the index is -1 and the check fails.
            QVERIFY(parts.os.calls.indexOf("blackhole add") >= parts.os.callsAtGuard);
            QCOMPARE(parts.os.lookUpNameServers, QStringList { "198.51.100.53" });
        }

        const QSharedPointer<HandlerList> handlers = m_made.handlers.toStrongRef();
        QVERIFY(handlers);
        QSharedPointer<FireWallHandler> fireWall;
        for (const auto &handler : handlers->handlers()) {
            if (const auto found = handler.dynamicCast<FireWallHandler>())
                fireWall = found;
        }
        // The handler has to be there exactly when the firewall blocks. In the row without it
        // there is nothing more to drive, so the test ends just below.
        QCOMPARE(bool(fireWall), killSwitch);
        if (!fireWall)
            return;
        // Not started: the handler takes a process as its argument, and the test needs just the
        // moment and not a program.
        QProcess program;
        fireWall->onOpenVpnStarted(program);
        QCOMPARE(*parts.os.guards, programStarted);
        Remote remote("192.0.2.1", 1194, "udp");
        fireWall->onRemote(remote);
        QCOMPARE(*parts.os.guards, serverQuery);
        fireWall->onOpenVpnTerminated();
        QCOMPARE(parts.os.guards->filter(" gone").size(), parts.os.guards->size() / 2);
    }

    // An option with a scramble method goes through the scramble relay when
    // the connection is direct; a chosen wrapping tunnel or proxy keeps its
    // own handler, and OpenVPN's launcher then refuses the option loudly.
    void scrambledOption_data()
    {
        QTest::addColumn<int>("secureTunnelMode");
        QTest::addColumn<int>("proxy");
        QTest::addColumn<QString>("tunnelHandler");
        QTest::newRow("direct") << 0 << int(ProxySettings::DIRECT) << "ScrambleHandler";
        QTest::newRow("stunnel chosen") << 2 << int(ProxySettings::DIRECT) << "STunnelHandler";
        // The connection is plain TCP in every row, so the proxy setting keeps the scramble relay
        // away but brings no ProxyConfigurator, unlike the custom proxy row of handlerOrder.
        QTest::newRow("custom proxy") << 0 << int(ProxySettings::CUSTOM) << "NoTunnelHandler";
    }
    void scrambledOption()
    {
        QFETCH(int, secureTunnelMode);
        QFETCH(int, proxy);
        QFETCH(QString, tunnelHandler);

        StartupParts parts;
        parts.settings.setProxySettings(ProxySettings(proxy));
        // directList holds for these three values. With others FireWallHandler,
        // AppKillSwitchHandler or LocalDnsJsonRefreshHandler would come or go, and the comparison
        // would fail for a reason that has nothing to do with scrambling.
        parts.settings.setFirewallBlocking(true);
        parts.settings.setTerminateProcessesOnDisconnect(false);
        parts.settings.setRefreshLocalDnsCache(true);
        const auto parameters
            = openVpn(fixtureSite(), ConnectVia::tcp(), secureTunnelMode, "AES-256-CBC", 8080);
        // Makes sure that the fixture's option really carries a scramble method. If the fixture
        // changes, the test stops here and not at a puzzling difference in the handler list.
        QCOMPARE(parameters->cipherSettings().scrambleMethod(), QString("obfuscate"));
        const auto startup = parts.startup(parameters);
        m_made.pools = &parts.pools;
        const QSharedPointer<VpnProcess> process = parts.start(*startup);
        QCOMPARE(parts.outcome(*process), QString("RESULT_TYPE_RUNNING VPN started"));
        const QSharedPointer<HandlerList> handlers = m_made.handlers.toStrongRef();
        QVERIFY(handlers);
        QCOMPARE(classNames(*handlers), replaced("NoTunnelHandler", { tunnelHandler }));
    }

    void preliminaryChecks_data()
    {
        QTest::addColumn<bool>("routingCheck");
        QTest::addColumn<bool>("checkTunTap");
        QTest::addColumn<bool>("firewallBlocking");
        // One bit for each failed check, joined together: 0x21 is 0x20 and 0x01, 0x0c is 0x08 and
        // 0x04, and the four of them make 0x2d. A value of 0 stands for a start that goes through.
        QTest::addColumn<int>("flags");

        // Every row: the routing tool fails, a tun/tap and a WireGuard problem
        // are reported and another firewall is active.
        QTest::newRow("routing tool and firewall") << true << false << true << 0x21;
        // One setting governs two checks: with checkTunTap on, the tun/tap and the WireGuard
        // problem are both reported, and with it off neither is.
        QTest::newRow("tun/tap and WireGuard checked") << false << true << false << 0x0c;
        QTest::newRow("all checked") << true << true << true << 0x2d;
        QTest::newRow("none checked") << false << false << false << 0;
    }

    // The peers report the same problems in each row, and the settings decide which of them the
    // start looks at. A problem that nobody asked about must not stop the attempt, as the row with
    // flags 0 shows.
    void preliminaryChecks()
    {
        QFETCH(bool, routingCheck);
        QFETCH(bool, checkTunTap);
        QFETCH(bool, firewallBlocking);
        QFETCH(int, flags);

        StartupParts parts;
        parts.os.routingToolWorks = false;
        parts.os.tunTapProblem = true;
        parts.os.firewallActive = true;
        m_made.wireGuardProblem = true;
        parts.settings.setCheckTuntapOnConnect(checkTunTap);
        parts.settings.setFirewallBlocking(firewallBlocking);
        const auto startup = parts.startup(
            openVpn(fixtureSite(), ConnectVia::udp(), 0, "AES-256-GCM", 1194, routingCheck));
        // A pool from an earlier attempt. A failed check must leave it alone, while a start that
        // gets past the checks clears the list.
        parts.pools.append(QSharedPointer<DedicatedIpPool>::create(QHostAddress("198.51.100.99")));
        const QString poolsBefore = parts.pools.toString();

        const QSharedPointer<VpnProcess> process = parts.start(*startup);
        if (!flags) {
            QCOMPARE(parts.outcome(*process), QString("RESULT_TYPE_RUNNING VPN started"));
            return;
        }
        QCOMPARE(
            parts.outcome(*process), QString("RESULT_TYPE_TRY_AGAIN Preliminary checks failed!"));
        QCOMPARE(parts.lastFlags(), flags);
        // The whole list is compared, so a step reported after the failed checks would be noticed.
        QCOMPARE(parts.tracker.progress,
            QStringList({ "INIT_CONNECTION INIT", "PRELIMINARY_CHECKS ONGOING",
                "PRELIMINARY_CHECKS FAILED" }));
        QCOMPARE(parts.pools.toString(), poolsBefore);
        // The credentials stay for the next try, which the outcome invites; startedAttempt finds
        // them cleared after a successful start.
        QCOMPARE(parts.credentials, VpnStartup::Credentials("user", "secret"));
        QVERIFY(!parts.os.calls.contains("blackhole add"));
    }

    // Such parameters used to get as far as OpenVPN, which then failed with
    // nothing but the firewall warning.
    void parametersThatCannotMakeATunnel_data()
    {
        QTest::addColumn<QSharedPointer<ConnectionParameters>>("parameters");
        QTest::addColumn<QString>("outcome");

        // A site made without values has no place in the catalogue, whatever else the parameters
        // say.
        QTest::newRow("site the catalogue lacks")
            << openVpn(KelvoranServerSite())
            << "RESULT_TYPE_ABORTED The chosen server is not in the server list. Please choose "
               "another server.";
        QTest::newRow("cipher the site does not offer")
            << openVpn(fixtureSite(), ConnectVia::udp(), 0, "BF-CBC")
            << "RESULT_TYPE_ABORTED The server USA-Dallas does not offer the chosen cipher, port "
               "or authentication. Please choose other connection settings.";
        QTest::newRow("port the site does not offer")
            << openVpn(fixtureSite(), ConnectVia::udp(), 0, "AES-256-GCM", 1195)
            << "RESULT_TYPE_ABORTED The server USA-Dallas does not offer the chosen cipher, port "
               "or authentication. Please choose other connection settings.";
    }

    // These attempts pass the preliminary checks and end right behind them. No route is laid and
    // no tunnel is made, but the old pool is already gone, unlike after a failed check.
    void parametersThatCannotMakeATunnel()
    {
        QFETCH(QSharedPointer<ConnectionParameters>, parameters);
        QFETCH(QString, outcome);

        StartupParts parts;
        const auto startup = parts.startup(parameters);
        parts.pools.append(QSharedPointer<DedicatedIpPool>::create(QHostAddress("198.51.100.99")));
        const QSharedPointer<VpnProcess> process = parts.start(*startup);
        QCOMPARE(parts.outcome(*process), outcome);
        QCOMPARE(parts.tracker.progress.last(), QString("PRELIMINARY_CHECKS SUCCESS"));
        QVERIFY(!parts.os.calls.contains("blackhole add"));
        QCOMPARE(parts.pools.toString(), IpPoolList().toString());
        QVERIFY(m_made.tunnel.isNull());
    }

    // The null parameters, and IPsec, which has no client: the OS layer's null
    // interface ends the attempt, and the black-hole routes go with it.
    void parametersWithoutInterfaceEndAtTheInterfaceStep_data()
    {
        QTest::addColumn<QSharedPointer<ConnectionParameters>>("parameters");
        QTest::addColumn<QString>("prepareStep");
        QTest::addColumn<QString>("startingStep");

        QTest::newRow("null") << makeNullConnectionParameters() << "PREPARE_GENERIC_VPN_ENVIRONMENT"
                              << "GENERIC_VPN_STARTING";
        // Converted to the base pointer by hand: a test row has to store exactly the column's
        // type, and a pointer to the derived class would not match it.
        QTest::newRow("IPsec") << QSharedPointer<ConnectionParameters>(
            QSharedPointer<IpSecConnectionParameters>::create(fixtureSite(), true))
                               << "PREPARE_IPSEC_ENVIRONMENT"
                               << "IPSEC_STARTING";
    }

    void parametersWithoutInterfaceEndAtTheInterfaceStep()
    {
        QFETCH(QSharedPointer<ConnectionParameters>, parameters);
        QFETCH(QString, prepareStep);
        QFETCH(QString, startingStep);

        StartupParts parts;
        const auto startup = parts.startup(parameters);
        LogCapture log;
        const QSharedPointer<VpnProcess> process = parts.start(*startup);
        QCOMPARE(parts.outcome(*process),
            QString("RESULT_TYPE_ABORTED It was not possible to set up the VPN interface."));
        QVERIFY(log.lines().contains("An error occurred while creating the interface."));
        // The prepare step stays where it began.
        const int prepare = parts.tracker.progress.indexOf(prepareStep + " ONGOING");
        QCOMPARE(
            parts.tracker.progress.value(prepare - 1), QString("CHECKING_DEFAULT_ROUTE SUCCESS"));
        // Neither a success nor a failure is reported for the prepare step, so a reader of the
        // progress must not wait for its end.
        QCOMPARE(parts.tracker.progress.mid(prepare + 1).filter("PREPARE_"), QStringList());
        QCOMPARE(parts.tracker.progress.filter(startingStep), QStringList());
        // Sent through the fatal channel, as a message that is not fatal.
        const QList<RecordedCall> fatal = parts.callsNamed("fatal");
        QCOMPARE(fatal.size(), 1);
        QCOMPARE(fatal[0].json.value("is-vpn-fatal").toBool(), false);
        QCOMPARE(fatal[0].json.value("message").toString(),
            QString("Please retry: It was not possible to set up the VPN interface."));
        QCOMPARE(fatal[0].json.value("informative-text").toString(),
            QString("An error occurred while creating the VPN interface."));
        QCOMPARE(parts.callsNamed("disconnected").size(), 1);
        // The pattern takes in both families, "blackhole add" and "blackhole6 add". The list must
        // not be empty, or the comparison of the two counts would pass with 0 and 0.
        const QStringList laid = parts.os.calls.filter(QRegularExpression("^blackhole6? add$"));
        QVERIFY(!laid.isEmpty());
        QCOMPARE(
            parts.os.calls.filter(QRegularExpression("^blackhole6? remove$")).size(), laid.size());
        QVERIFY(m_made.tunnel.isNull());
    }

    // The abort arrives while the user's script is still running. The attempt has to end at once
    // without starting the tunnel, and the script has to be left to finish on its own.
    void abortDuringTheBeforeConnectScript()
    {
        QTemporaryDir directory;
        // The script writes "ran" as its last act, and the test writes "go" to let it finish. The
        // loop looks 1200 times at intervals of 0.05 s, which gives the limit of 60 s.
        const QString marker = directory.filePath("ran");
        const QString go = directory.filePath("go");
        const QString script = directory.filePath("before.sh");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // It ends only once the test lets it (or after 60 s): a start that
        // waited for it could not end before.
        file.write(("#!/bin/sh\nfor i in $(seq 1200); do [ -e '" + go
            + "' ] && break; sleep 0.05; done\necho ran > '" + marker + "'\n")
                       .toUtf8());
        // Closed before the start, so that the whole text is in the file and no open writer keeps
        // the system from running it.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        StartupParts parts;
        parts.settings.setExecuteExternalScripts(true);
        parts.settings.setPathToBeforeConnectScript(script);
        const auto startup = parts.startup(openVpn(fixtureSite()));
        // Queued, so that the abort comes from the event loop once the start has gone on to the
        // script, and not inside the report itself.
        parts.tracker.onProgress = [&](const QString &text) {
            if (text == "PREPARE_OPENVPN_ENVIRONMENT SUCCESS")
                QMetaObject::invokeMethod(
                    startup.get(), [&] { startup->abort(); }, Qt::QueuedConnection);
        };
        QSharedPointer<VpnProcess> process = parts.start(*startup);
        QCOMPARE(parts.outcome(*process), QString("RESULT_TYPE_ABORTED Aborted by the user."));
        QVERIFY(!parts.tracker.progress.contains("OPENVPN_STARTING ONGOING"));
        // The tunnel was already made in the prepare step, so its existence says nothing; the
        // count of its starts does.
        QVERIFY(m_made.tunnel);
        QCOMPARE(m_made.tunnel->starts, 0);
        // The process goes first, as it holds the attempt, then the objects waiting for deletion.
        // Whatever still held the tunnel, the handlers or the interface would show as a pointer
        // that is not null.
        process.reset();
        releaseDeferred();
        QVERIFY(m_made.tunnel.isNull());
        QVERIFY(m_made.handlers.isNull());
        QVERIFY(parts.os.interface.isNull());
        // The script was not waited for, and not stopped.
        QVERIFY(!QFile::exists(marker));
        // Lets the script end. Its marker then appears within the time QTRY_VERIFY waits, which
        // shows that the script was still alive after the attempt had gone.
        QVERIFY(QFile(go).open(QIODevice::WriteOnly));
        QTRY_VERIFY(QFile::exists(marker));
    }

    // Follows a successful start to its end: the last steps, the credentials, the order of the
    // pools, and the routes, which have to outlive the start and go with the process.
    void startedAttempt()
    {
        StartupParts parts;
        // The pin is stored under the id of the site built below, and it takes both the address
        // and the switch to make a pool of it.
        parts.settings.setPinnedIp("USA-192.0.2.77", QHostAddress("198.51.100.5"));
        parts.settings.setPinnedIpEnabled("USA-192.0.2.77", true);
        // A dedicated site whose configuration also names servers.
        SiteMembers members;
        // Directory and ciphers are those of the fixture site, so that the default cipher and port
        // of openVpn() are on offer here too.
        members.configDir = fixtureSite().configDir();
        members.cipherOptions = fixtureSite().cipherOptions();
        members.dedicatedIp = "192.0.2.77";
        const auto startup = parts.startup(openVpn(members.site()));
        LogCapture log;
        QSharedPointer<VpnProcess> process = parts.start(*startup);
        QCOMPARE(parts.outcome(*process), QString("RESULT_TYPE_RUNNING VPN started"));
        QCOMPARE(m_made.tunnel->starts, 1);
        QCOMPARE(parts.tracker.progress.mid(parts.tracker.progress.size() - 3),
            QStringList({ "PREPARE_OPENVPN_ENVIRONMENT SUCCESS", "OPENVPN_STARTING ONGOING",
                "OPENVPN_STARTING SUCCESS" }));
        // The credentials are cleared once the tunnel has started, in contrast to the attempts
        // that end before it.
        QCOMPARE(parts.credentials, VpnStartup::Credentials());
        QCOMPARE(parts.callsNamed("disconnected").size(), 0);

        // Dedicated, pinned, cache, configuration.
        const QString filled = log.lines().filter("IpPoolList filled: ").value(0);
        QCOMPARE(filled, "IpPoolList filled: " + parts.pools.toString());
        // Each pool has to stand behind the one before it. A missing pool gives -1, which is not
        // greater than the first value of -1 nor than a later place, so absence fails as well as
        // wrong order.
        int last = -1;
        for (const char *pool :
            { "DEDICATED_STATIC_IP", "PINNED_STATIC_IP", "FROM_CACHE", "FROM_CONFIG" }) {
            const int at = filled.indexOf(pool);
            QVERIFY2(at > last, qPrintable(pool + ('\n' + filled)));
            last = at;
        }

        // The started state shares the attempt's black-hole routes.
        QVERIFY(!parts.os.calls.contains("blackhole remove"));
        process.reset();
        releaseDeferred();
        QVERIFY(parts.os.calls.contains("blackhole remove"));
        QVERIFY(parts.os.calls.contains("blackhole6 remove"));
    }

    // The skip wins the wait it ends; the abort given with it then ends the
    // attempt before the tunnel starts.
    void skipAndAbortTogether()
    {
        // The key wait follows from the WireGuard parameters, while the support decides what is
        // started. This pairing gives a real wait and still a recording driver whose starts can be
        // counted.
        StartupProductCreator::install(std::make_unique<WireGuardAsOpenVpnCreator>(m_made, true));
        StartupParts parts;
        parts.settings.setLoginCredentials("user", "password");
        parts.settings.setSecurityToken("token");
        const KelvoranServerSite site = makeServerDedicatedIpSite("USA", "office", "192.0.2.77",
            parts.settings.configDir(), "udp", 1194, true, 51820, false, 0, false, "old-key");
        const auto startup = parts.startup(
            QSharedPointer<WireGuardConnectionParameters>::create(site, 51820, true));
        // A key service that never answers.
        startup->setWireGuardKeyRequester(
            [](const WireGuardKeyRequest &) { return std::make_unique<QObject>(); });
        const QString step = "WIREGUARD_PRIVATE_KEY_REFRESH_BEFORE_CONNECTING ";
        bool asked = false;
        parts.tracker.onProgress = [&](const QString &text) {
            // The wait reports repeatedly, and without the flag each report would queue another
            // skip and abort.
            if (asked || text != step + "PROGRESSING_SKIPPABLE")
                return;
            asked = true;
            // Both calls are made in one queued event, so the event loop gets no turn between them
            // and the wait finds the two requests together.
            QMetaObject::invokeMethod(
                startup.get(),
                [&] {
                    startup->skip();
                    startup->abort();
                },
                Qt::QueuedConnection);
        };

        const QSharedPointer<VpnProcess> process = parts.start(*startup);
        QCOMPARE(parts.outcome(*process), QString("RESULT_TYPE_ABORTED Aborted by the user."));
        QVERIFY2(parts.tracker.progress.contains(step + "SKIPPED"),
            qPrintable(parts.tracker.progress.join('\n')));
        QVERIFY(!parts.tracker.progress.contains(step + "FAILED"));
        // The start goes on past the skipped wait and through the prepare step before it heeds the
        // abort, so a tunnel exists but has not been started.
        QVERIFY(parts.tracker.progress.contains("PREPARE_WIREGUARD_ENVIRONMENT SUCCESS"));
        QVERIFY(!parts.tracker.progress.contains("WIREGUARD_STARTING ONGOING"));
        QVERIFY(m_made.tunnel);
        QCOMPARE(m_made.tunnel->starts, 0);
        // The abort takes effect before the pools are filled, so the list still reads like an
        // empty one.
        QCOMPARE(parts.pools.toString(), IpPoolList().toString());
    }

    // Whatever the parameters cannot make, nothing is thrown out of the start
    // and nothing is touched.
    void noSupportForTheParameters_data()
    {
        QTest::addColumn<bool>("creatorInstalled");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no creator installed")
            << false << "RESULT_TYPE_ABORTED The connection could not be prepared.";
        QTest::newRow("no support for the tunnel type")
            << true
            << "RESULT_TYPE_ABORTED WireGuard tunnels are not available in this build. Please "
               "choose another tunnel type.";
    }

    // Covers a creator that is missing and one that has no support for the tunnel type. Both end
    // in an outcome with a text for the user, reached before the preliminary checks.
    void noSupportForTheParameters()
    {
        QFETCH(bool, creatorInstalled);
        QFETCH(QString, outcome);
        // Replaces the recording creator for this row; cleanup() puts it back even when a check
        // below fails.
        StartupProductCreator::install(creatorInstalled
                ? std::make_unique<WireGuardAsOpenVpnCreator>(m_made, false)
                : nullptr);
        StartupParts parts;
        const auto startup = parts.startup(
            QSharedPointer<WireGuardConnectionParameters>::create(fixtureSite(), 1443, true));
        QSharedPointer<VpnProcess> process;
        // Caught here so that an exception fails this row with a clear message instead of ending
        // the whole run.
        try {
            process = parts.start(*startup);
        } catch (...) {
            QFAIL("the start threw");
        }
        QCOMPARE(parts.outcome(*process), outcome);
        // Nothing follows the first report: no check was made, no call reached the OS layer, no
        // guard was laid, and the credentials are still there for another try.
        QCOMPARE(parts.tracker.progress, QStringList("INIT_CONNECTION INIT"));
        QCOMPARE(parts.os.calls, QStringList());
        QCOMPARE(*parts.os.guards, QStringList());
        QCOMPARE(parts.credentials, VpnStartup::Credentials("user", "secret"));
    }

private:
    std::unique_ptr<ConfigDirectory> m_catalogue;
    // The installed creators write here by reference, so it is one object for the whole class and
    // not one made by each test.
    MadeForAttempt m_made;
};

KELVORAN_TEST_MAIN(TestStartupSequence)
#include "tst_startupsequence.moc"
