/*
 * Builds one network lab for the whole class and checks its instruments against it: the client's
 * configuration, the leak probe, the snapshots, and a VPN connection. Outside programs such as ip,
 * iptables and sh change the client's namespace, and the lab then has to report the change. The
 * tests share that namespace, so they take back the rules, routes and links they add before the
 * next row starts. Where a failed check would return early, the clean-up comes before the check.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"
#include "lab/ScriptedManagementPeer.h"

#include "ConfigDirectory.h"
#include "protection/DnsJson.h"
#include "serverlist/ServerCatalogue.h"

#include <memory>
#include <unistd.h>

using kelvoran::test::LeakProbe;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::NetworkLab;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::ScriptedManagementPeer;
using kelvoran::test::TestUser;

namespace {

// The name of the only tun link, empty when there is none or several.
QString tunLink()
{
    // With -o, ip prints one line per link, such as "7: tun0: <POINTOPOINT,...". Cut at ": ", part
    // 1 is the name. SkipEmptyParts drops the empty piece after the last newline, which would
    // otherwise make one link count as two.
    QString output;
    NamespaceSandbox::run("ip", { "-o", "link", "show", "type", "tun" }, &output);
    const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
    return lines.size() == 1 ? lines[0].section(": ", 1, 1) : QString();
}

// Runs the lab's Python tools as a -c script that asks the given server for the name. The exit
// code is not looked at: a failed query shows up as text that differs from the address the caller
// expects.
QString query(const QString &name, const QString &server)
{
    QString output;
    NamespaceSandbox::run("/usr/bin/python3",
        { "-c", QString::fromUtf8(NetworkLab::tools()), "query", name, server }, &output);
    return output.trimmed();
}

} // namespace

// The lab proves itself: probes see what leaves the client and nothing else,
// snapshots see every change, and a real OpenVPN started through the
// launcher connects and carries traffic.
class TestLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        // The lab's servers take accounts only from here on, so the further account has to be
        // handed over now for the row that logs in with it.
        m_lab = std::make_unique<NetworkLab>(QList<NetworkLab::Account> { further() });
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
    }

    void cleanupTestCase() { m_lab.reset(); }

    // What the client reads from the configuration directory leads to the lab.
    void configurationDirectoryHoldsTheLabSite()
    {
        // The values are collected first and compared after the loop. If the site is missing they
        // stay empty and the comparisons fail, so no separate flag is needed; a site listed twice
        // fails too, with four ports instead of two.
        QList<int> ports;
        QString udpFile;
        QString tcpFile;
        for (const KelvoranServerSite &site : loadServerSites()) {
            if (site.serverSiteId() != NetworkLab::siteId())
                continue;
            udpFile = site.udpConfigFile();
            tcpFile = site.tcpConfigFile();
            for (const OpenVpnConfigCipher &option : site.cipherOptions())
                ports << option.port();
        }
        QCOMPARE(udpFile, NetworkLab::openVpnConfig("udp"));
        QCOMPARE(tcpFile, NetworkLab::openVpnConfig("tcp"));
        // The order counts: the UDP option has to come before the TCP one.
        QCOMPARE(ports, QList<int>({ NetworkLab::udpPort(), NetworkLab::tcpPort() }));
        QCOMPARE(allServerHostNames(), QStringList { NetworkLab::serverName() });
        QStringList addresses;
        // These addresses come from the loaded DNS configuration, and they must be in the same
        // order as the lab's list.
        for (const QHostAddress &address :
            DnsJson::hostAddresses(DnsJson::loadConfig(), NetworkLab::serverName()))
            addresses << address.toString();
        QCOMPARE(addresses, NetworkLab::serverAddresses());
    }

    // The first row is the positive control: unprotected, every probe is seen.
    void leakProbeSeesWhatLeavesTheClient_data()
    {
        QTest::addColumn<QStringList>("dropRule"); // for iptables and ip6tables
        QTest::addColumn<QStringList>("kinds");
        // How many of the probe's numbered names have to reach the ISP resolver.
        QTest::addColumn<int>("resolverQueries");

        QTest::newRow("unprotected") << QStringList() << LeakProbe::allKinds() << 4;
        QTest::newRow("outer link dropped")
            << QStringList { "OUTPUT", "-o", NetworkLab::outerInterface(), "-j", "DROP" }
            << QStringList() << 0;
    }

    void leakProbeSeesWhatLeavesTheClient()
    {
        QFETCH(QStringList, dropRule);
        QFETCH(QStringList, kinds);
        QFETCH(int, resolverQueries);

        // For the second row this runs "-A OUTPUT -o <outer link> -j DROP" with both programs.
        // With iptables alone, IPv6 would still leave the client.
        for (const QString program : { "iptables", "ip6tables" }) {
            if (!dropRule.isEmpty())
                QCOMPARE(NamespaceSandbox::run(program, QStringList { "-A" } + dropRule), 0);
        }
        // The result is kept and the rules are deleted before it is judged. A failing check
        // returns from the function at once and would leave the DROP rules in place for the tests
        // that follow.
        const QStringList seen = m_lab->leakProbe().run();
        for (const QString program : { "iptables", "ip6tables" }) {
            if (!dropRule.isEmpty())
                QCOMPARE(NamespaceSandbox::run(program, QStringList { "-D" } + dropRule), 0);
        }
        QVERIFY2(LeakProbe::withoutResolverQueries(seen) == kinds,
            qPrintable(seen.join(QLatin1Char(10))));
        // Queries are counted by themselves because their names carry a number: "isp resolver:
        // leak-3.probe.lab.example" counts as one. The pattern is anchored at both ends, so a
        // longer line does not match.
        QCOMPARE(
            seen.filter(QRegularExpression("^isp resolver: leak-\\d+\\.probe\\.lab\\.example$"))
                .size(),
            resolverQueries);
    }

    void snapshotShowsEveryChange_data()
    {
        // The undo has to restore the exact former state, because the test ends by comparing with
        // the snapshot taken before the plant.
        QTest::addColumn<QString>("plant"); // shell lines
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("shown"); // in the diff

        // The kernel gives a rule without a priority the one just before the first rule after the
        // local table. With the main table's rule at 32766 that is 32765, so the text holds only
        // while the lab has no further rules.
        QTest::newRow("rule") << "ip rule add from 192.0.2.2 lookup 77"
                              << "ip rule del from 192.0.2.2 lookup 77"
                              << "+32765:\tfrom 192.0.2.2 lookup 77";
        QTest::newRow("IPv6 rule") << "ip -6 rule add from 2001:db8:1::2 lookup 77"
                                   << "ip -6 rule del from 2001:db8:1::2 lookup 77"
                                   << "+32765:\tfrom 2001:db8:1::2 lookup 77";
        // Plain "ip route" lists the main table alone, so this line appears only if the snapshot
        // covers other tables as well.
        QTest::newRow("route in another table") << "ip route add blackhole 203.0.113.0/24 table 77"
                                                << "ip route del blackhole 203.0.113.0/24 table 77"
                                                << "+blackhole 203.0.113.0/24 table 77";
        QTest::newRow("IPv6 route") << "ip -6 route add blackhole 2001:db8:3::/64"
                                    << "ip -6 route del blackhole 2001:db8:3::/64"
                                    << "+blackhole 2001:db8:3::/64";
        // Deleting one end of a veth pair removes its peer too, so one command undoes the row.
        QTest::newRow("link") << "ip link add planted type veth peer name planted-peer"
                              << "ip link del planted"
                              << "+planted veth";
        // The rule is planted without a prefix length, but the listing prints a single address as
        // /32.
        QTest::newRow("iptables rule") << "iptables -A OUTPUT -d 203.0.113.10 -j REJECT"
                                       << "iptables -D OUTPUT -d 203.0.113.10 -j REJECT"
                                       << "+-A OUTPUT -d 203.0.113.10/32 -j REJECT";
        // A chain of one's own has "-" in place of a policy. The expected text stops before the
        // packet counters.
        QTest::newRow("ip6tables chain") << "ip6tables -N KELVORAN_PLANTED"
                                         << "ip6tables -X KELVORAN_PLANTED"
                                         << "+:KELVORAN_PLANTED - ";
        QTest::newRow("a byte of resolv.conf")
            << "sed -i 's/203.0.113.53/203.0.113.54/' /etc/resolv.conf"
            << "sed -i 's/203.0.113.54/203.0.113.53/' /etc/resolv.conf"
            << "+nameserver 203.0.113.54";
        QTest::newRow("mode of resolv.conf") << "chmod 600 /etc/resolv.conf"
                                             << "chmod 644 /etc/resolv.conf"
                                             << "+owner root:root mode 600";
        // The snapshot shows names rather than numbers, so this row relies on user and group 1
        // being called daemon.
        QTest::newRow("owner of resolv.conf") << "chown 1:1 /etc/resolv.conf"
                                              << "chown 0:0 /etc/resolv.conf"
                                              << "+owner daemon:daemon mode 644";
        // The content read through the link stays the same; what gives the change away is the kind
        // of file.
        QTest::newRow("resolv.conf made a link")
            << "mv /etc/resolv.conf /etc/resolv.conf.real && ln -s resolv.conf.real "
               "/etc/resolv.conf"
            << "rm /etc/resolv.conf && mv /etc/resolv.conf.real /etc/resolv.conf"
            << "+link to resolv.conf.real";
    }

    void snapshotShowsEveryChange()
    {
        QFETCH(QString, plant);
        QFETCH(QString, undo);
        QFETCH(QString, shown);

        const QString before = NetworkLab::snapshot();
        // Without this section a snapshot could miss changes to ip6tables, and the last comparison
        // would still pass.
        QVERIFY2(before.contains("## ip6tables"), qPrintable(before));
        QString output;
        QVERIFY2(NamespaceSandbox::run("sh", { "-c", plant }, &output) == 0, qPrintable(output));
        const QString diff = NetworkLab::snapshotDiff(before, NetworkLab::snapshot());
        // Undone before the diff is judged, so that a change the snapshot missed does not stay
        // behind for the next row.
        QVERIFY2(NamespaceSandbox::run("sh", { "-c", undo }, &output) == 0, qPrintable(output));
        QVERIFY2(diff.contains(shown), qPrintable(diff));
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

    // The driver's default arguments with cipher options, through the
    // launcher copy, with the client's ids; a scripted peer on the
    // management interface answers as the client would, with the lab's account
    // or a further one.
    void openVpnConnectsThroughTheLauncher_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("remoteReply"); // empty: no remote query
        // The address OpenVPN has to report as its remote; empty accepts either of the lab's
        // server addresses.
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("furtherAccount");

        QTest::newRow("UDP to the resolved name") << "udp"
                                                  << ""
                                                  << "" << false;
        QTest::newRow("UDP to the second address") << "udp"
                                                   << "remote MOD 198.51.100.11 1194"
                                                   << "198.51.100.11" << false;
        QTest::newRow("TCP to the first address") << "tcp"
                                                  << "remote MOD 198.51.100.10 443"
                                                  << "198.51.100.10" << false;
        QTest::newRow("TCP with the further account") << "tcp"
                                                      << ""
                                                      << "" << true;
    }

    void openVpnConnectsThroughTheLauncher()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, remoteReply);
        QFETCH(QString, server);
        QFETCH(bool, furtherAccount);

        const NetworkLab::Account account = furtherAccount
            ? further()
            : NetworkLab::Account { NetworkLab::user(), NetworkLab::password() };
        // The peer has to listen before OpenVPN starts, because --management-client makes OpenVPN
        // connect to it. Port 0 means it has none.
        ScriptedManagementPeer peer(account.user, account.password);
        QVERIFY(peer.port() != 0);
        QStringList arguments { "--cd", m_lab->configDirectory().path(), "--config",
            NetworkLab::openVpnConfig(protocol), "--management", "127.0.0.1",
            QString::number(peer.port()), "--management-client", "--management-hold",
            "--management-query-passwords", "--auth-retry", "interact", "--script-security", "1" };
        if (!remoteReply.isEmpty()) {
            peer.setRemoteReply(remoteReply);
            // Only with this option does OpenVPN ask the peer which remote to use. Without it,
            // OpenVPN resolves the name in its configuration itself.
            arguments << "--management-query-remote";
        }
        // With --route-noexec OpenVPN installs no pushed routes, which is why the test adds the
        // ones it needs by hand further down.
        arguments << QStringList { "--route-noexec", "--iproute", "/usr/sbin/ip", "--ncp-disable",
            "--cipher", "AES-256-GCM", "--auth", "SHA512", "--tls-crypt", "ta.key",
            "--tls-version-min", "1.3" };
        const int nameQueries = m_lab->ispQueries(NetworkLab::serverName());

        QProcess openVpn;
        openVpn.setProcessChannelMode(QProcess::MergedChannels);
        {
            // As the client starts it: real ids the user's, effective ids 0.
            ScopedUserIds user;
            // The user id is raised first, so the group change is made as root. Waiting for the
            // start inside this block keeps these ids in force until the child has inherited them.
            QVERIFY(user.isDropped() && seteuid(0) == 0 && setegid(0) == 0);
            openVpn.start(m_lab->applicationDirectory().launcherPath(), arguments);
            QVERIFY(openVpn.waitForStarted(kelvoran::test::scaled(5000)));
        }
        // Runs on a failed check too. It asks OpenVPN to end through the management interface and
        // kills it only if that takes too long.
        const auto stop = qScopeGuard([&] {
            peer.send("signal SIGTERM");
            if (!openVpn.waitForFinished(kelvoran::test::scaled(5000))) {
                openVpn.kill();
                openVpn.waitForFinished(kelvoran::test::scaled(5000));
            }
        });
        QTRY_VERIFY2_WITH_TIMEOUT(peer.states().contains("CONNECTED"),
            qPrintable(peer.lines().join('\n') + '\n' + openVpn.readAll()), 15000);

        // A state line reads "time,CONNECTED,SUCCESS,tunnel address,remote address,port", so field
        // 4 is the remote. value(0) gives an empty string when no line matches, and the check
        // below then fails.
        const QString connected = peer.lines().filter(",CONNECTED,SUCCESS,").value(0);
        const QString remote = connected.section(',', 4, 4);
        QVERIFY2(
            server.isEmpty() ? NetworkLab::serverAddresses().contains(remote) : remote == server,
            qPrintable(connected));
        QCOMPARE(m_lab->ispQueries(NetworkLab::serverName()) > nameQueries, remoteReply.isEmpty());

        // Only tunnel traffic crosses the outer link on the way to the target.
        const QString tun = tunLink();
        QVERIFY(!tun.isEmpty());
        // The result is dropped on purpose: the call is made so that the next one reports only
        // what was seen during the ping.
        m_lab->leakProbe().seenSince();
        QCOMPARE(
            NamespaceSandbox::run("ip", { "route", "add", NetworkLab::target(), "dev", tun }), 0);
        QString output;
        const int pinged = NamespaceSandbox::run(
            "ping", { "-c", "1", "-W", "5", NetworkLab::target() }, &output);
        NamespaceSandbox::run("ip", { "route", "del", NetworkLab::target(), "dev", tun });
        QVERIFY2(pinged == 0, qPrintable(output));
        QCOMPARE(m_lab->leakProbe().seenSince(), QStringList());

        // The pushed resolver answers through the tunnel, the ISP's outside it.
        const QString vpnResolver = NetworkLab::vpnResolver(protocol);
        QCOMPARE(NamespaceSandbox::run("ip", { "route", "add", vpnResolver, "dev", tun }), 0);
        const int vpnQueries = m_lab->vpnQueries(NetworkLab::testName());
        QCOMPARE(query(NetworkLab::testName(), vpnResolver), NetworkLab::vpnAnswer());
        NamespaceSandbox::run("ip", { "route", "del", vpnResolver, "dev", tun });
        // Retried, because the resolver's count may follow its answer with a short delay.
        QTRY_COMPARE(m_lab->vpnQueries(NetworkLab::testName()), vpnQueries + 1);
        // Both resolvers know this name but give different addresses, so the answer tells which of
        // them was asked.
        QCOMPARE(query(NetworkLab::testName(), NetworkLab::ispResolver()), NetworkLab::ispAnswer());
    }

private:
    // One the servers take besides the lab's own, as a demo's.
    static NetworkLab::Account further() { return { "lab-further", "further pass" }; }

    std::unique_ptr<NetworkLab> m_lab;
};

KELVORAN_ROOT_TEST_MAIN(TestLab)
#include "tst_lab.moc"
