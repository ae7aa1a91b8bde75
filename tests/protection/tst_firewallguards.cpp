#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "NullOsAbstraction.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestUser.h"

#include "os/LookUpAllowance.h"
#include "os/ProgramStarts.h"
#include "protection/IpTablesCommand.h"
#include "protection/IpTablesLanBlocker.h"
#include "protection/IpTablesOutsideDNSBlocker.h"
#include "protection/IpTablesRemovalBatch.h"
#include "protection/createIpTablesLanBlocker.h"
#include "protection/createIpTablesOutsideDNSBlocker.h"
#include "protection/linux/LinuxTunInterface.h"
#include "protection/removeLeftoverLanBlocker.h"
#include "protection/removeLeftoverOutsideDnsBlocker.h"

#include <QDnsLookup>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// Receives UDP datagrams and TCP connections on the given addresses (comma
// separated, "::" for every IPv4 and IPv6 address) and ports, and prints
// "seen <payload>" for each one.
const char listenerScript[] = R"(
import selectors, socket, sys
selector = selectors.DefaultSelector()
for port in map(int, sys.argv[2:]):
    for address in sys.argv[1].split(","):
      for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        s = socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET, kind)
        if ":" in address:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, int(address != "::"))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((address, port))
        if kind == socket.SOCK_STREAM:
            s.listen(16)
        selector.register(s, selectors.EVENT_READ)
print("ready", flush=True)
while True:
    for key, _ in selector.select():
        s = key.fileobj
        if s.type == socket.SOCK_DGRAM:
            data = s.recv(512)
        else:
            connection, _ = s.accept()
            connection.settimeout(2)
            try:
                data = connection.recv(512)
            except OSError:
                data = b""
            connection.close()
        print("seen", data.decode(errors="replace"), flush=True)
)";

// Sends one probe from inside a peer: protocol, address, port, payload.
const char senderScript[] = R"(
import socket, sys
protocol, address, port, payload = sys.argv[1:5]
family = socket.AF_INET6 if ":" in address else socket.AF_INET
kind = socket.SOCK_DGRAM if protocol == "udp" else socket.SOCK_STREAM
s = socket.socket(family, kind)
s.settimeout(3)
try:
    if protocol == "udp":
        s.sendto(payload.encode(), (address, int(port)))
    else:
        s.connect((address, int(port)))
        s.sendall(payload.encode())
except OSError:
    pass
s.close()
)";

const QString python = QStringLiteral("/usr/bin/python3");
const QStringList probePorts { "53", "8053" };

class Listener {
public:
    explicit Listener(QSharedPointer<QProcess> process) : m_process(std::move(process)) { }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    bool isReady() { return received().contains("ready\n"); }
    bool saw(const QByteArray &payload) { return received().contains("seen " + payload + "\n"); }
    QSharedPointer<QProcess> process() const { return m_process; }

private:
    QByteArray received()
    {
        m_received += m_process->readAll();
        return m_received;
    }

    QSharedPointer<QProcess> m_process;
    QByteArray m_received;
};

// Either guard, held the way its owners hold it.
struct Guard {
    QSharedPointer<LanBlokerAbstract> lan;
    QSharedPointer<OutsideDnsBlokerAbstract> dns;
    bool exists() const { return lan || dns; }
};

// Made and dropped with the program's ids: root only as the saved id.
Guard makeGuard(const QString &kind, const QString &interfaceName, const QString &server,
    const QStringList &allowed = {},
    const QStringList &iptables = IpTablesCommand::iptablesCandidates(),
    const QStringList &ip6tables = IpTablesCommand::ip6tablesCandidates())
{
    ScopedUserIds user;
    if (kind == "lan")
        return { createIpTablesLanBlocker(
                     interfaceName, server, allowed, nullptr, iptables, ip6tables),
            {} };
    return { {},
        createIpTablesOutsideDNSBlocker(
            interfaceName, server, allowed, nullptr, iptables, ip6tables) };
}

bool removeLeftovers(const QString &kind,
    const QStringList &iptables = IpTablesCommand::iptablesCandidates(),
    const QStringList &ip6tables = IpTablesCommand::ip6tablesCandidates())
{
    ScopedUserIds user;
    return kind == "lan" ? removeLeftoverLanBlocker(iptables, ip6tables)
                         : removeLeftoverOutsideDnsBlocker(iptables, ip6tables);
}

// Both families' whole rule sets, without counters and time stamps.
QString savedRules()
{
    QString rules;
    for (const QString program : { "iptables-save", "ip6tables-save" }) {
        QString output;
        NamespaceSandbox::run(program, {}, &output);
        for (const QString &line : output.split('\n')) {
            if (!line.startsWith('#'))
                rules += QString(line).remove(QRegularExpression(" \\[\\d+:\\d+\\]$")) + '\n';
        }
    }
    return rules;
}
// An ip6tables, or its batch tool, on a kernel without IPv6 netfilter: every command fails.
// An ip6tables on a kernel without IPv6 netfilter: every command fails.
const QString unsupportedIp6tables
    = "echo \"ip6tables v1.8.7 (legacy): can't initialize ip6tables table 'filter': Table does "
      "not exist (do you need to insmod?)\" >&2; exit 3";

// A batch tool's answer while a jump refers to the chains: it refuses to
// delete them.
const QString chainsReferredTo = "printf '%s\\n' \"$input\" | grep -q '^:' && exit 1";

// A rule of someone else's that the guards must leave where it is.
const QStringList foreignRule { "OUTPUT", "-p", "udp", "--dport", "9", "-j", "ACCEPT" };

bool addForeignRule()
{
    for (const QString program : { "iptables", "ip6tables" }) {
        if (NamespaceSandbox::run(program, QStringList { "-w", "-A" } + foreignRule) != 0)
            return false;
    }
    return true;
}

void dropGuard(Guard &guard)
{
    ScopedUserIds user;
    guard = Guard();
}

void dropGuard(QList<QSharedPointer<LanBlokerAbstract>> &guards)
{
    ScopedUserIds user;
    guards.clear();
}

QStringList chainLines(const QString &program, const QString &chain)
{
    QString output;
    NamespaceSandbox::run(program, { "-w", "-S", chain }, &output);
    QStringList lines;
    const QString prefix = "-A " + chain + " ";
    for (const QString &line : output.split('\n')) {
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    }
    return lines;
}

// The rule that rejects whatever no rule above it lets through.
bool isLastReject(const QString &line)
{
    return line.startsWith("-j REJECT");
}

// The kill switch's output chain opens with the rule that rejects another
// link's address as sender.
QString senderRule(const QString &interfaceName, const QString &reject)
{
    const QString except = interfaceName.isEmpty() ? QString() : "! -o " + interfaceName + " ";
    return except + "-m addrtype ! --src-type LOCAL --limit-iface-out " + reject;
}

// Whether the chain's rules above its last REJECT, the ones that decide what
// passes, are these, in any order ("*" stands for any rule); the sender rule
// is not among them. Copies of a rule are alike: which guard's copy stands is
// not told.
bool rulesAboveReject(const QString &program, const QString &chain, const QStringList &expected)
{
    const QStringList lines = chainLines(program, chain);
    QStringList above;
    for (const QString &line : lines) {
        if (isLastReject(line))
            break;
        if (!line.contains("-m addrtype"))
            above.append(line);
    }
    bool same = above.size() == expected.size();
    for (const QString &rule : expected) {
        if (rule != "*")
            same = same && above.removeOne(rule);
    }
    if (!same)
        qWarning().noquote() << program << chain << "holds" << lines.join(" | ");
    return same;
}

// Every chain, jump and rule of the guards of one kind ("" for both).
QStringList guardState(const QString &kind = QString())
{
    const QString mark = kind == "lan" ? "KELVORAN_LANBLOCKER"
        : kind == "dns"                ? "KELVORAN_DNSBLOCKER"
                                       : "KELVORAN_";
    QStringList lines;
    for (const QString program : { "iptables", "ip6tables" }) {
        QString output;
        NamespaceSandbox::run(program, { "-w", "-S" }, &output);
        for (const QString &line : output.split('\n')) {
            if (line.contains(mark))
                lines.append(program + ": " + line);
        }
    }
    return lines;
}

// What selects the traffic that each guard's jumps send to its chains.
QList<QStringList> jumpMatches(const QString &kind)
{
    if (kind == "lan")
        return { {} };
    return { { "-p", "tcp", "--dport", "53" }, { "-p", "udp", "--dport", "53" } };
}

QString chainOf(const QString &kind, const QString &hook)
{
    return (kind == "lan" ? "KELVORAN_LANBLOCKER_" : "KELVORAN_DNSBLOCKER_") + hook;
}

// What a run that ended abnormally may leave of a kind in both families:
// "nothing", its output chain with a rule in it ("chains"), or that and a
// jump to it ("jumps").
bool leaveOutputChains(const QString &kind, const QString &left)
{
    if (left == "nothing")
        return true;
    const QString chain = chainOf(kind, "OUTPUT");
    for (const QString program : { "iptables", "ip6tables" }) {
        if (NamespaceSandbox::run(program, { "-w", "-N", chain }) != 0
            || NamespaceSandbox::run(program, { "-w", "-A", chain, "-j", "ACCEPT" }) != 0
            || (left == "jumps"
                && NamespaceSandbox::run(program, { "-w", "-A", "OUTPUT", "-j", chain }) != 0))
            return false;
    }
    return true;
}

// One row of the probe table: guard kind, interface, server, sender, protocol,
// destination, port, whether the probe passes the guard, and the further
// hosts the guard allows (proxies).
void probeRow(const char *tag, const QString &kind, const QString &interfaceName,
    const QString &server, const QString &from, const QString &protocol, const QString &destination,
    const QString &port, bool passes, const QStringList &allowed = {})
{
    QTest::newRow(tag) << kind << interfaceName << server << from << protocol << destination << port
                       << passes << allowed;
}

} // namespace

// The guards run real iptables and ip6tables in the test's namespace with the
// program's ids. Real probes decide: each one is seen first without a guard,
// so an unseen probe proves the guard, not a broken test network.
class TestFirewallGuards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
        }
        QVERIFY(QFile::exists(python));

        // The tunnel peer stands for the far end of the VPN interface, the LAN
        // peer for every other host on the local network.
        m_tunnel.reset(new PeerNamespace("fwtun", "192.0.2.1/24", "192.0.2.2/24"));
        m_lan.reset(new PeerNamespace("fwlan", "198.51.100.1/24", "198.51.100.2/24"));
        QVERIFY(m_tunnel->isUp() && m_lan->isUp());
        for (const auto &side : { qMakePair(m_tunnel.get(), QString("2001:db8:91::")),
                 qMakePair(m_lan.get(), QString("2001:db8:92::")) }) {
            PeerNamespace *peer = side.first;
            const QString net = side.second;
            QCOMPARE(
                NamespaceSandbox::run("ip",
                    { "-6", "addr", "add", net + "1/64", "dev", peer->localInterface(), "nodad" }),
                0);
            QCOMPARE(peer->run("ip",
                         { "-6", "addr", "add", net + "2/64", "dev", peer->localInterface() + "-p",
                             "nodad" }),
                0);
        }
        // A third host on the LAN, beside a server and a proxy.
        const QString lanPeerInterface = m_lan->localInterface() + "-p";
        QCOMPARE(
            m_lan->run("ip", { "addr", "add", "198.51.100.3/24", "dev", lanPeerInterface }), 0);
        // The test namespace routes between the peers, so their traffic is
        // forwarded and meets the guards' FORWARD chains.
        QCOMPARE(NamespaceSandbox::run("sysctl", { "-qw", "net.ipv4.ip_forward=1" }), 0);
        QCOMPARE(NamespaceSandbox::run("sysctl", { "-qw", "net.ipv6.conf.all.forwarding=1" }), 0);
        QCOMPARE(m_tunnel->run("ip", { "route", "add", "198.51.100.0/24", "via", "192.0.2.1" }), 0);
        QCOMPARE(m_lan->run("ip", { "route", "add", "192.0.2.0/24", "via", "198.51.100.1" }), 0);
        QCOMPARE(m_tunnel->run(
                     "ip", { "-6", "route", "add", "2001:db8:92::/64", "via", "2001:db8:91::1" }),
            0);
        QCOMPARE(
            m_lan->run("ip", { "-6", "route", "add", "2001:db8:91::/64", "via", "2001:db8:92::1" }),
            0);

        const QStringList listen = QStringList { "-c", listenerScript, "::" } + probePorts;
        m_tunnelListener.reset(new Listener(m_tunnel->start(python, listen)));
        m_lanListener.reset(new Listener(m_lan->start(python, listen)));
        // Only where the probes go: 127.0.0.53 stays free for a stub resolver.
        auto local = QSharedPointer<QProcess>::create();
        local->start(python, QStringList { "-c", listenerScript, "127.0.0.1,::1" } + probePorts);
        m_localListener.reset(new Listener(local));
        for (Listener *listener :
            { m_tunnelListener.get(), m_lanListener.get(), m_localListener.get() }) {
            QVERIFY(listener->process());
            QTRY_VERIFY_WITH_TIMEOUT(listener->isReady(), 10000);
        }
    }

    void cleanupTestCase()
    {
        if (m_localListener && m_localListener->isRunning()) {
            m_localListener->process()->kill();
            m_localListener->process()->waitForFinished(kelvoran::test::scaled(3000));
        }
        m_localListener.reset();
        m_lanListener.reset();
        m_tunnelListener.reset();
        m_lan.reset();
        m_tunnel.reset();
    }

    void cleanup()
    {
        // Nothing a failed test left behind reaches the next one.
        for (const QString program : { "iptables", "ip6tables" }) {
            NamespaceSandbox::run(program, { "-w", "-F" });
            NamespaceSandbox::run(program, { "-w", "-X" });
        }
    }

    void guardDecidesWhatPasses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QString>("server");
        // "here" for the test's own namespace, "tunnel's address" for it with
        // the tunnel link's address as sender, else the peer that sends and
        // whose traffic the test namespace forwards.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QStringList>("allowed");

        // "tunnel" stands for the tunnel interface's name, "tun4", "lan6", ...
        // for the peers' addresses.
        probeRow("lan: a LAN host is rejected", "lan", "tunnel", "", "here", "udp", "lan4", "8053",
            false);
        probeRow("lan: TCP to a LAN host is rejected", "lan", "tunnel", "", "here", "tcp", "lan4",
            "8053", false);
        probeRow("lan: an IPv6 LAN host is rejected", "lan", "tunnel", "", "here", "tcp", "lan6",
            "8053", false);
        probeRow("lan: through the VPN interface", "lan", "tunnel", "", "here", "udp", "tun4",
            "8053", true);
        probeRow("lan: IPv6 through the VPN interface", "lan", "tunnel", "", "here", "tcp", "tun6",
            "8053", true);
        probeRow(
            "lan: to the VPN server", "lan", "tunnel", "lan4", "here", "tcp", "lan4", "8053", true);
        probeRow("lan: to the IPv6 VPN server", "lan", "tunnel", "lan6", "here", "udp", "lan6",
            "8053", true);
        probeRow("lan: an IPv4 server is no exception for IPv6", "lan", "tunnel", "lan4", "here",
            "udp", "lan6", "8053", false);
        probeRow("lan: an IPv6 server is no exception for IPv4", "lan", "tunnel", "lan6", "here",
            "udp", "lan4", "8053", false);
        probeRow("lan: a server host name is no exception", "lan", "tunnel", "fwlan.invalid",
            "here", "udp", "lan4", "8053", false);
        probeRow("lan: a network is no server", "lan", "tunnel", "198.51.100.0/24", "here", "udp",
            "lan4", "8053", false);
        // Through a proxy the tunnel's packets go to the proxy, not the server.
        probeRow("lan: to a proxy beside the server", "lan", "", "lan4", "here", "udp", "tun4",
            "8053", true, { "tun4" });
        probeRow("lan: to the server beside a proxy", "lan", "", "lan4", "here", "tcp", "lan4",
            "8053", true, { "tun4" });
        probeRow("lan: a third host beside server and proxy is rejected", "lan", "", "lan4", "here",
            "udp", "lan4b", "8053", false, { "tun4" });
        probeRow("lan: to an IPv6 proxy", "lan", "", "lan6", "here", "tcp", "tun6", "8053", true,
            { "tun6" });
        probeRow("lan: loopback passes", "lan", "", "", "here", "udp", "loop4", "8053", true);
        probeRow("lan: IPv6 loopback passes", "lan", "", "", "here", "tcp", "loop6", "8053", true);
        probeRow("lan: without an interface the tunnel is rejected too", "lan", "", "", "here",
            "udp", "tun4", "8053", false);
        // The kernel's answer to a stray segment that came in through the
        // tunnel has the tunnel's address as sender: it never goes by another
        // link, to the server neither.
        probeRow("lan: the tunnel's address is no sender to the server", "lan", "tunnel", "lan4",
            "tunnel's address", "tcp", "lan4", "8053", false);
        probeRow("lan: nor to the IPv6 server", "lan", "tunnel", "lan6", "tunnel's address", "udp",
            "lan6", "8053", false);
        probeRow("lan: nor to the server while the guard knows no interface", "lan", "", "lan4",
            "tunnel's address", "udp", "lan4", "8053", false);
        probeRow("lan: the tunnel's address is a sender through the tunnel", "lan", "tunnel",
            "lan4", "tunnel's address", "tcp", "tun4", "8053", true);
        // iptables would read "veth+" as every veth link, "+" as every link.
        probeRow("lan: a wildcard interface name lets nothing through", "lan", "veth+", "", "here",
            "udp", "lan4", "8053", false);
        probeRow("lan: forwarded to a LAN host is rejected", "lan", "tunnel", "", "tunnel", "udp",
            "lan4", "8053", false);
        probeRow("lan: forwarded IPv6 to a LAN host is rejected", "lan", "tunnel", "", "tunnel",
            "tcp", "lan6", "8053", false);
        probeRow("lan: forwarded through the VPN interface", "lan", "tunnel", "", "lan", "udp",
            "tun4", "8053", true);
        // One way only: the answers would go back into the LAN and be rejected.
        probeRow("lan: forwarded IPv6 through the VPN interface", "lan", "tunnel", "", "lan", "udp",
            "tun6", "8053", true);
        probeRow("dns: to a LAN name server is rejected", "dns", "tunnel", "", "here", "udp",
            "lan4", "53", false);
        probeRow("dns: over TCP too", "dns", "tunnel", "", "here", "tcp", "lan4", "53", false);
        probeRow("dns: over IPv6 too", "dns", "tunnel", "", "here", "udp", "lan6", "53", false);
        probeRow("dns: other traffic is untouched", "dns", "tunnel", "", "here", "udp", "lan4",
            "8053", true);
        probeRow("dns: other TCP traffic is untouched", "dns", "", "", "here", "tcp", "lan6",
            "8053", true);
        probeRow("dns: through the VPN interface", "dns", "tunnel", "", "here", "udp", "tun4", "53",
            true);
        probeRow("dns: IPv6 over TCP through the VPN interface", "dns", "tunnel", "", "here", "tcp",
            "tun6", "53", true);
        probeRow(
            "dns: to the VPN server", "dns", "tunnel", "lan4", "here", "udp", "lan4", "53", true);
        probeRow("dns: over TCP to the VPN server", "dns", "", "lan4", "here", "tcp", "lan4", "53",
            true);
        probeRow("dns: to the IPv6 VPN server", "dns", "tunnel", "lan6", "here", "udp", "lan6",
            "53", true);
        probeRow("dns: an IPv4 server is no exception for IPv6", "dns", "tunnel", "lan4", "here",
            "udp", "lan6", "53", false);
        probeRow("dns: a server host name is no exception", "dns", "tunnel", "fwlan.invalid",
            "here", "udp", "lan4", "53", false);
        probeRow("dns: a local stub resolver passes", "dns", "tunnel", "", "here", "udp", "loop4",
            "53", true);
        probeRow("dns: an IPv6 local stub resolver passes", "dns", "", "", "here", "tcp", "loop6",
            "53", true);
        probeRow("dns: to a proxy beside the server", "dns", "", "lan4", "here", "udp", "tun4",
            "53", true, { "tun4" });
        probeRow("dns: a third host beside server and proxies is rejected", "dns", "", "lan4",
            "here", "tcp", "lan4b", "53", false, { "tun6", "tun4" });
        probeRow("dns: the clean-up guard rejects the tunnel too", "dns", "", "", "here", "udp",
            "tun4", "53", false);
        probeRow("dns: a wildcard interface name lets nothing through", "dns", "+", "", "here",
            "udp", "lan4", "53", false);
        probeRow("dns: forwarded to a LAN name server is rejected", "dns", "tunnel", "", "tunnel",
            "tcp", "lan4", "53", false);
        probeRow("dns: forwarded IPv6 to a LAN name server is rejected", "dns", "tunnel", "",
            "tunnel", "udp", "lan6", "53", false);
        probeRow("dns: forwarded through the VPN interface", "dns", "tunnel", "", "lan", "udp",
            "tun6", "53", true);
    }

    void guardDecidesWhatPasses()
    {
        QFETCH(QString, kind);
        QFETCH(QString, interfaceName);
        QFETCH(QString, server);
        QFETCH(QString, from);
        QFETCH(QString, protocol);
        QFETCH(QString, destination);
        QFETCH(QString, port);
        QFETCH(bool, passes);
        QFETCH(QStringList, allowed);

        Listener &listener = listenerFor(destination);
        const QString address = resolve(destination);
        const QByteArray tag = QByteArray(QTest::currentDataTag()).replace(' ', '_');

        probe(from, protocol, address, port, tag + "-before");
        QTRY_VERIFY2(listener.saw(tag + "-before"), "the probe must arrive without a guard");

        QStringList allowedAddresses;
        for (const QString &host : allowed)
            allowedAddresses.append(resolve(host));
        Guard guard = makeGuard(kind, resolve(interfaceName), resolve(server), allowedAddresses);
        QVERIFY(guard.exists());
        probe(from, protocol, address, port, tag + "-during");
        if (passes)
            QTRY_VERIFY(listener.saw(tag + "-during"));

        dropGuard(guard);
        QCOMPARE(guardState(), QStringList());
        probe(from, protocol, address, port, tag + "-after");
        QTRY_VERIFY2(listener.saw(tag + "-after"), "nothing may be blocked after the guard");
        // Seen by now if it ever got through: it went out before the last probe.
        QCOMPARE(listener.saw(tag + "-during"), passes);
    }

    // Read from the top, the first matching rule decides; the REJECT rules
    // must come last.
    void chainsHoldTheirRulesInOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("ipv4Rules");
        QTest::addColumn<QStringList>("ipv6Rules");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("allowed");

        const QString lanReject4 = "-j REJECT --reject-with icmp-admin-prohibited";
        const QString lanReject6 = "-j REJECT --reject-with icmp6-adm-prohibited";
        QTest::newRow("lan: IPv4 server")
            << "lan"
            << "tun0"
            << "203.0.113.5"
            << QStringList { "-d 127.0.0.0/8 -j ACCEPT", "-d 203.0.113.5/32 -j ACCEPT",
                   "-o tun0 -j ACCEPT", lanReject4 }
            << QStringList { "-d ::1/128 -j ACCEPT", "-o tun0 -j ACCEPT", lanReject6 } << ""
            << QStringList();
        QTest::newRow("lan: IPv6 server")
            << "lan"
            << "tun0"
            << "2001:db8::5"
            << QStringList { "-d 127.0.0.0/8 -j ACCEPT", "-o tun0 -j ACCEPT", lanReject4 }
            << QStringList { "-d ::1/128 -j ACCEPT", "-d 2001:db8::5/128 -j ACCEPT",
                   "-o tun0 -j ACCEPT", lanReject6 }
            << "" << QStringList();
        // Each host in its own family's chains; a host name among them is
        // skipped with the warning.
        QTest::newRow("lan: server and proxies")
            << "lan"
            << "tun0"
            << "203.0.113.5"
            << QStringList { "-d 127.0.0.0/8 -j ACCEPT", "-d 198.51.100.7/32 -j ACCEPT",
                   "-d 203.0.113.5/32 -j ACCEPT", "-o tun0 -j ACCEPT", lanReject4 }
            << QStringList { "-d ::1/128 -j ACCEPT", "-d 2001:db8::7/128 -j ACCEPT",
                   "-o tun0 -j ACCEPT", lanReject6 }
            << "LAN blocker: unknown host protocol. Skipping ACCEPT rules to host."
            << QStringList { "2001:db8::7", "proxy.example.com", "198.51.100.7" };
        QTest::newRow("lan: host name, no interface")
            << "lan"
            << ""
            << "vpn.example.com" << QStringList { "-d 127.0.0.0/8 -j ACCEPT", lanReject4 }
            << QStringList { "-d ::1/128 -j ACCEPT", lanReject6 }
            << "LAN blocker: unknown host protocol. Skipping ACCEPT rules to host."
            << QStringList();

        const auto dns = [](const QString &match, const QString &target) {
            return QStringList { match + "-p udp -m udp --dport 53 -j " + target,
                match + "-p tcp -m tcp --dport 53 -j " + target };
        };
        // A local stub resolver passes: it sends the queries on through the tunnel.
        const QStringList loop4 = dns("-d 127.0.0.0/8 ", "ACCEPT");
        const QStringList loop6 = dns("-d ::1/128 ", "ACCEPT");
        const QStringList dnsReject4 = dns("", "REJECT --reject-with icmp-admin-prohibited");
        const QStringList dnsReject6 = dns("", "REJECT --reject-with icmp6-adm-prohibited");
        QTest::newRow("dns: IPv4 server")
            << "dns"
            << "kelvoran-wg"
            << "203.0.113.5"
            << loop4 + dns("-d 203.0.113.5/32 ", "ACCEPT") + dns("-o kelvoran-wg ", "ACCEPT")
                + dnsReject4
            << loop6 + dns("-o kelvoran-wg ", "ACCEPT") + dnsReject6 << "" << QStringList();
        QTest::newRow("dns: IPv6 server")
            << "dns"
            << "tun0"
            << "2001:db8::5" << loop4 + dns("-o tun0 ", "ACCEPT") + dnsReject4
            << loop6 + dns("-d 2001:db8::5/128 ", "ACCEPT") + dns("-o tun0 ", "ACCEPT") + dnsReject6
            << "" << QStringList();
        QTest::newRow("dns: server and proxies")
            << "dns"
            << "tun0"
            << "203.0.113.5"
            << loop4 + dns("-d 198.51.100.7/32 ", "ACCEPT") + dns("-d 203.0.113.5/32 ", "ACCEPT")
                + dns("-o tun0 ", "ACCEPT") + dnsReject4
            << loop6 + dns("-d 2001:db8::7/128 ", "ACCEPT") + dns("-o tun0 ", "ACCEPT") + dnsReject6
            << "" << QStringList { "198.51.100.7", "2001:db8::7" };
        QTest::newRow("dns: nothing allowed")
            << "dns"
            << ""
            << "" << loop4 + dnsReject4 << loop6 + dnsReject6 << "" << QStringList();
        QTest::newRow("dns: host name")
            << "dns"
            << ""
            << "vpn.example.com" << loop4 + dnsReject4 << loop6 + dnsReject6
            << "DNS outside blocker: unknown host protocol. Skipping ACCEPT rules to host."
            << QStringList();
    }

    void chainsHoldTheirRulesInOrder()
    {
        QFETCH(QString, kind);
        QFETCH(QString, interfaceName);
        QFETCH(QString, server);
        QFETCH(QStringList, ipv4Rules);
        QFETCH(QStringList, ipv6Rules);
        QFETCH(QString, warning);
        QFETCH(QStringList, allowed);

        LogCapture log;
        Guard guard = makeGuard(kind, interfaceName, server, allowed);
        QVERIFY(guard.exists());
        QCOMPARE(
            log.lines(QtWarningMsg), warning.isEmpty() ? QStringList() : QStringList { warning });

        for (const QString hook : { "OUTPUT", "FORWARD" }) {
            const QString chain = chainOf(kind, hook);
            QStringList ipv4 = ipv4Rules;
            QStringList ipv6 = ipv6Rules;
            if (kind == "lan" && hook == QLatin1String("OUTPUT")) {
                ipv4.prepend(senderRule(interfaceName, ipv4.last()));
                ipv6.prepend(senderRule(interfaceName, ipv6.last()));
            }
            QCOMPARE(chainLines("iptables", chain), ipv4);
            QCOMPARE(chainLines("ip6tables", chain), ipv6);
            // The jumps are the only rules in the built-in chains.
            const QStringList jumps = kind == "lan"
                ? QStringList { "-j " + chain }
                : QStringList { "-p udp -m udp --dport 53 -j " + chain,
                      "-p tcp -m tcp --dport 53 -j " + chain };
            QCOMPARE(chainLines("iptables", hook), jumps);
            QCOMPARE(chainLines("ip6tables", hook), jumps);
        }
        dropGuard(guard);
        QCOMPARE(guardState(), QStringList());
    }

    // Guards of one kind overlap: a reconnect's new guard comes before the old
    // one goes. Dropping either leaves the other in force; the last one takes
    // everything out and leaves the firewall as it was.
    void droppingAGuardKeepsTheOthers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("newerGoesFirst");
        QTest::addColumn<QString>("port");
        QTest::newRow("lan: the older goes first") << "lan" << false << "8053";
        QTest::newRow("lan: the newer goes first") << "lan" << true << "8053";
        QTest::newRow("dns: the older goes first") << "dns" << false << "53";
        QTest::newRow("dns: the newer goes first") << "dns" << true << "53";
    }

    void droppingAGuardKeepsTheOthers()
    {
        QFETCH(QString, kind);
        QFETCH(bool, newerGoesFirst);
        QFETCH(QString, port);

        QVERIFY(addForeignRule());
        const QString before = savedRules();
        // Each guard's server is a LAN host for the other.
        const QString kept = newerGoesFirst ? "lan4" : "tun4";
        const QString dropped = newerGoesFirst ? "tun4" : "lan4";
        const QByteArray tag = QByteArray(QTest::currentDataTag()).replace(' ', '_');
        for (const QString &host : { kept, dropped }) {
            probe("here", "udp", resolve(host), port, tag + "-before");
            QTRY_VERIFY2(listenerFor(host).saw(tag + "-before"), "the probe must arrive unguarded");
        }

        Guard older = makeGuard(kind, "", resolve("lan4"));
        Guard newer = makeGuard(kind, "", resolve("tun4"));
        QVERIFY(older.exists() && newer.exists());
        dropGuard(newerGoesFirst ? newer : older);
        probe("here", "udp", resolve(dropped), port, tag + "-rejected");
        probe("here", "udp", resolve(kept), port, tag + "-kept");
        QTRY_VERIFY(listenerFor(kept).saw(tag + "-kept"));

        dropGuard(newerGoesFirst ? older : newer);
        QCOMPARE(savedRules(), before);
        probe("here", "udp", resolve(dropped), port, tag + "-after");
        QTRY_VERIFY(listenerFor(dropped).saw(tag + "-after"));
        QVERIFY2(!listenerFor(dropped).saw(tag + "-rejected"), "the remaining guard must reject");
    }

    void guardsDroppedTogetherGoInOneRunPerFamily_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ruleTakenOut");
        QTest::newRow("lan") << "lan" << false;
        QTest::newRow("dns") << "dns" << false;
        // The tool refuses a batch with a rule that is not there.
        QTest::newRow("lan, a rule taken out by hand") << "lan" << true;
    }

    // A connection drops the guards it replaced together, and at its end
    // those with its last guard: one restore batch per family takes all of
    // them out. When the tool refuses that run, each guard goes as it would
    // alone; either way nothing of them is left, and nothing else goes.
    void guardsDroppedTogetherGoInOneRunPerFamily()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ruleTakenOut);

        QVERIFY(addForeignRule());
        const QString before = savedRules();
        QList<Guard> guards;
        for (const QString device : { "tun1", "tun2", "tun3" }) {
            guards.append(makeGuard(kind, device, resolve("tun4")));
            QVERIFY(guards.last().exists());
        }
        if (ruleTakenOut)
            QCOMPARE(NamespaceSandbox::run("iptables",
                         { "-w", "-D", chainOf(kind, "OUTPUT"), "-j", "ACCEPT", "-o", "tun2" }),
                0);
        LogCapture log;
        {
            ScopedUserIds user;
            const IpTablesRemovalBatch batch;
            guards.clear();
            QCOMPARE(batches(log), 0);
        }
        if (ruleTakenOut)
            QVERIFY(batches(log) > 2);
        else
            QCOMPARE(batches(log), 2);
        QCOMPARE(guardState(kind), QStringList());
        QCOMPARE(savedRules(), before);
    }

    void aConnectionsGuardsRunOnlyWhatChanges_data()
    {
        QTest::addColumn<bool>("ipv6Firewall");
        QTest::addColumn<bool>("lookUpRuleTakenOut");
        QTest::addColumn<QList<int>>("batchesPerStep");
        QTest::addColumn<QList<int>>("programsPerStep");
        QTest::addColumn<int>("programsToRetire");
        QTest::addColumn<int>("programsAtTheEnd");
        // The look-ups' guard, the narrowed one, the server's, the device's
        // and the same again: each family gives its tool a batch only where
        // its rules change, and the retired guards go in one batch per
        // family. The first guard starts each family's tool, which reads on
        // until the last guard has gone.
        QTest::newRow("both families") << true << false << QList<int> { 2, 1, 1, 2, 0 }
                                       << QList<int> { 2, 0, 0, 0, 0 } << 0 << 0;
        // The first guard meets the failing tool (its batch and a listing);
        // the others leave it alone while a guard of the kind lives, and the
        // last tries once to drop chains a crash may have left there.
        QTest::newRow("no IPv6 firewall") << false << false << QList<int> { 2, 1, 1, 1, 0 }
                                          << QList<int> { 3, 0, 0, 0, 0 } << 0 << 1;
        // The tool refuses the retirement's batch: each guard goes on its
        // own, rule by rule where its own batch is refused too.
        QTest::newRow("a look-up rule taken out by hand")
            << true << true << QList<int> { 2, 1, 1, 2, 0 } << QList<int> { 2, 0, 0, 0, 0 } << -1
            << 0;
    }

    // The LAN guards of one connection, made as the firewall handler makes
    // them, each in force before the one it replaces goes. At every step the
    // newest guard's rules decide, from the top of the chains; at the end the
    // firewall is as it was.
    void aConnectionsGuardsRunOnlyWhatChanges()
    {
        QFETCH(bool, ipv6Firewall);
        QFETCH(bool, lookUpRuleTakenOut);
        QFETCH(QList<int>, batchesPerStep);
        QFETCH(QList<int>, programsPerStep);
        QFETCH(int, programsToRetire);
        QFETCH(int, programsAtTheEnd);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QStringList ip6tables = ipv6Firewall
            ? IpTablesCommand::ip6tablesCandidates()
            : QStringList { fakeTool(
                directory, "ip6tables", unsupportedIp6tables, unsupportedIp6tables) };
        QVERIFY(addForeignRule());
        // Loaded here, so that the table's first use does not show as a change.
        QCOMPARE(NamespaceSandbox::run("ip6tables", { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        const QString before = savedRules();

        LookUpAllowance lookUps;
        lookUps.nameServers = QStringList { "203.0.113.53" };
        lookUps.owner = 4321;
        lookUps.firstLookUpPort = 61440;
        lookUps.lastLookUpPort = 62463;
        const QString server = resolve("lan4");
        struct Step {
            QString interfaceName;
            QString server;
            LookUpAllowance lookUps;
            // The newest guard's rules above its REJECT; "*" for any.
            QStringList ipv4;
            QStringList ipv6;
        };
        const QString loop4 = "-d 127.0.0.0/8 -j ACCEPT";
        const QString loop6 = "-d ::1/128 -j ACCEPT";
        const QString host = "-d " + server + "/32 -j ACCEPT";
        const QString device = "-o tun0 -j ACCEPT";
        const QList<Step> steps { { "", "", lookUps, { "*", loop4 }, { loop6 } },
            { "", "", {}, { loop4 }, { loop6 } }, { "", server, {}, { loop4, host }, { loop6 } },
            { "tun0", server, {}, { loop4, host, device }, { loop6, device } },
            { "tun0", server, {}, { loop4, host, device }, { loop6, device } } };

        QList<QSharedPointer<LanBlokerAbstract>> guards;
        for (int step = 0; step < steps.size(); ++step) {
            const Step &made = steps.at(step);
            const int started = ProgramStarts::count();
            LogCapture log;
            {
                ScopedUserIds user;
                guards.append(createIpTablesLanBlocker(made.interfaceName, made.server, {}, nullptr,
                    IpTablesCommand::iptablesCandidates(), ip6tables, made.lookUps));
            }
            QVERIFY(guards.last());
            QCOMPARE(batches(log), batchesPerStep.at(step));
            QCOMPARE(ProgramStarts::count() - started, programsPerStep.at(step));
            for (const QString hook : { "OUTPUT", "FORWARD" }) {
                // The look-up rules are the output chain's alone.
                QStringList ipv4 = made.ipv4;
                if (hook == QLatin1String("FORWARD"))
                    ipv4.removeAll("*");
                QVERIFY(rulesAboveReject("iptables", chainOf("lan", hook), ipv4));
                if (ipv6Firewall)
                    QVERIFY(rulesAboveReject("ip6tables", chainOf("lan", hook), made.ipv6));
            }
        }
        if (lookUpRuleTakenOut) {
            QCOMPARE(NamespaceSandbox::run("iptables",
                         { "-w", "-D", chainOf("lan", "OUTPUT"), "-p", "udp", "--sport",
                             "61440:62463", "--dport", "53", "--destination", "203.0.113.53", "-m",
                             "owner", "--uid-owner", "4321", "-j", "ACCEPT" }),
                0);
        }

        int started = ProgramStarts::count();
        {
            ScopedUserIds user;
            const IpTablesRemovalBatch batch;
            guards.erase(guards.begin(), guards.end() - 1);
        }
        if (programsToRetire < 0)
            QVERIFY(ProgramStarts::count() - started > 2);
        else
            QCOMPARE(ProgramStarts::count() - started, programsToRetire);
        QVERIFY(rulesAboveReject("iptables", chainOf("lan", "OUTPUT"), steps.last().ipv4));
        QCOMPARE(chainLines("iptables", chainOf("lan", "OUTPUT")).size(), 5);
        if (ipv6Firewall)
            QCOMPARE(chainLines("ip6tables", chainOf("lan", "OUTPUT")).size(), 4);

        started = ProgramStarts::count();
        dropGuard(guards);
        QCOMPARE(ProgramStarts::count() - started, programsAtTheEnd);
        QCOMPARE(savedRules(), before);
    }

    void droppingTheOlderGuardRejectsNothingTheNewerAllows_data()
    {
        QTest::addColumn<bool>("ruleTakenOut");
        QTest::newRow("in one batch") << false;
        // The tool refuses a batch with a rule that is not there.
        QTest::newRow("rule by rule, a rule taken out by hand") << true;
    }

    // A reconnect's guard replaces the older one, which goes while the newer
    // lives: in one batch the tool applies whole, or, when it refuses that,
    // rule by rule. At no step of that removal may a REJECT stand above what
    // the newer guard lets through: loopback, its server and its device.
    void droppingTheOlderGuardRejectsNothingTheNewerAllows()
    {
        QFETCH(bool, ruleTakenOut);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString real = IpTablesCommand::locate(IpTablesCommand::iptablesCandidates());
        const QString chain = chainOf("lan", "OUTPUT");
        const QString states = directory.filePath("states");
        const QString record = QString("'%1' -w -S %2 >> '%3'; echo -- >> '%3'\n"
                                       "echo %4 >> '%5'\n")
                                   .arg(real, chain, states);
        const QString iptables = fakeTool(directory, "iptables",
            QString("'%1' \"$@\"; code=$?\nif [ \"$1\" = -D ]; then\n%2fi\nexit $code")
                .arg(real, record.arg("single", directory.filePath("removals"))));
        // The batches go to the real tool; those that delete are recorded.
        QVERIFY(writeBatchTool(iptables, directory.filePath("calls"),
            QString("printf '%s\\n' \"$input\" | '%1-restore' \"$@\"; code=$?\n"
                    "case \"$input\" in *'-D '*)\n%2;;\nesac\n[ $code = 0 ] || exit $code")
                .arg(real, record.arg("batch", directory.filePath("removals")))));

        Guard older = makeGuard("lan", "tun8", resolve("lan4"), {}, { iptables });
        Guard newer = makeGuard("lan", "tun9", resolve("tun4"));
        QVERIFY(older.exists() && newer.exists());
        if (ruleTakenOut)
            QCOMPARE(NamespaceSandbox::run("iptables",
                         { "-w", "-D", chain, "--destination", resolve("lan4"), "-j", "ACCEPT" }),
                0);
        dropGuard(older);

        QFile removals(directory.filePath("removals"));
        QVERIFY(removals.open(QIODevice::ReadOnly));
        const QStringList kinds
            = QString::fromUtf8(removals.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(kinds.first(), QString("batch"));
        if (ruleTakenOut)
            QVERIFY2(kinds.count("single") >= 4, qPrintable(kinds.join(' ')));
        else
            QCOMPARE(kinds, QStringList { "batch" });
        QFile file(states);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList steps = QString::fromUtf8(file.readAll()).split("--\n", Qt::SkipEmptyParts);
        QCOMPARE(steps.size(), kinds.size());
        // Afterwards the newer guard's five rules are left, and only they.
        const QStringList left = chainLines("iptables", chain);
        QCOMPARE(left.size(), 5);
        steps.append(left.join('\n'));
        const QStringList allowed { "-d 127.0.0.0/8 -j ACCEPT",
            "-d " + resolve("tun4") + "/32 -j ACCEPT", "-o tun9 -j ACCEPT" };
        for (const QString &step : steps) {
            const QStringList rules = step.split('\n', Qt::SkipEmptyParts);
            int reject = 0;
            while (reject < rules.size() && !isLastReject(rules[reject]))
                ++reject;
            for (const QString &rule : allowed) {
                int accept = 0;
                while (accept < rules.size() && !rules[accept].endsWith(rule))
                    ++accept;
                QVERIFY2(accept < reject, qPrintable(rule + " under a REJECT:\n" + step));
            }
        }
        dropGuard(newer);
        QCOMPARE(guardState(), QStringList());
    }

    // A run that ended abnormally leaves chains, jumps and rules behind. The
    // clean-ups take them out without installing anything, leave the other
    // kind and foreign rules alone, and leave a guard of this process intact.
    void leftoverRemovalTakesOnlyLeftovers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("guardLives");
        QTest::newRow("lan: left by a crash") << "lan"
                                              << "dns" << false;
        QTest::newRow("lan: a guard lives") << "lan"
                                            << "dns" << true;
        QTest::newRow("dns: left by a crash") << "dns"
                                              << "lan" << false;
        QTest::newRow("dns: a guard lives") << "dns"
                                            << "lan" << true;
    }

    void leftoverRemovalTakesOnlyLeftovers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, other);
        QFETCH(bool, guardLives);

        QVERIFY(addForeignRule());
        Guard otherGuard = makeGuard(other, "tun0", "203.0.113.5");
        QVERIFY(otherGuard.exists());
        const QString clean = savedRules();
        Guard guard;
        if (guardLives) {
            guard = makeGuard(kind, "tun1", "2001:db8::5");
            QVERIFY(guard.exists());
        } else {
            for (const QString hook : { "OUTPUT", "FORWARD" }) {
                const QString chain = chainOf(kind, hook);
                for (const QString program : { "iptables", "ip6tables" }) {
                    QCOMPARE(NamespaceSandbox::run(program, { "-w", "-N", chain }), 0);
                    QCOMPARE(
                        NamespaceSandbox::run(program, { "-w", "-A", chain, "-j", "REJECT" }), 0);
                    for (const QStringList &match : jumpMatches(kind)) {
                        const QStringList jump = QStringList { "-w", "-I", hook } + match
                            + QStringList { "-j", chain };
                        QCOMPARE(NamespaceSandbox::run(program, jump), 0);
                        QCOMPARE(NamespaceSandbox::run(program, jump), 0);
                    }
                }
            }
        }
        const QString before = savedRules();
        QVERIFY(before != clean);

        LogCapture log;
        QVERIFY(removeLeftovers(kind));
        QCOMPARE(log.lines(QtWarningMsg), QStringList());
        QCOMPARE(savedRules(), guardLives ? before : clean);

        dropGuard(guard);
        dropGuard(otherGuard);
        QCOMPARE(guardState(), QStringList());
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, QStringList { "-w", "-C" } + foreignRule), 0);
    }

    void leftoverRemovalLeavesOnlyWhatWasThere_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("nothing") << "nothing";
        // A run that ended between its batches, or someone's rule in a chain.
        QTest::newRow("chains without jumps") << "chains";
        QTest::newRow("chains and jumps") << "jumps";
    }

    // The clean-up of both kinds, as a tunnel's end runs it: one listing per
    // family, and where nothing is left nothing more. (A batch first would
    // create the filter table where there is none; tst_openconnectdriver
    // compares a run's whole firewall against one that has no table.)
    void leftoverRemovalLeavesOnlyWhatWasThere()
    {
        QFETCH(QString, left);

        QVERIFY(addForeignRule());
        const QString clean = savedRules();
        for (const QString kind : { "lan", "dns" })
            QVERIFY(leaveOutputChains(kind, left));

        const int started = ProgramStarts::count();
        QVERIFY(removeLeftovers("lan") && removeLeftovers("dns"));
        if (left == "nothing")
            QCOMPARE(ProgramStarts::count() - started, 4);
        QCOMPARE(savedRules(), clean);
    }

    void leftoverRemovalBesideALiveGuard_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("listed");
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("chains without jumps") << "chains" << false;
        QTest::newRow("chains and jumps") << "jumps" << true;
    }

    // Beside a live guard of the other kind, whose rules hold the filter
    // table, the clean-up gives each family's running restore tool one batch
    // and starts nothing; only a refused batch (a jump still refers to a
    // chain) costs a listing.
    void leftoverRemovalBesideALiveGuard()
    {
        QFETCH(QString, left);
        QFETCH(bool, listed);

        QVERIFY(addForeignRule());
        Guard lan = makeGuard("lan", "tun0", "203.0.113.5");
        QVERIFY(lan.exists());
        const QString clean = savedRules();
        QVERIFY(leaveOutputChains("dns", left));

        LogCapture log;
        const int started = ProgramStarts::count();
        QVERIFY(removeLeftovers("dns"));
        QCOMPARE(log.lines().filter(QRegularExpression("Starting .*tables -S")).isEmpty(), !listed);
        if (!listed)
            QCOMPARE(ProgramStarts::count() - started, 0);
        QCOMPARE(savedRules(), clean);
        dropGuard(lan);
        QCOMPARE(guardState(), QStringList());
    }

    // A local stub resolver takes the machine's queries and sends them on
    // through the tunnel: it keeps answering while every outside name server
    // is rejected.
    void localStubResolverAnswers()
    {
        QProcess dnsmasq;
        dnsmasq.setProcessChannelMode(QProcess::MergedChannels);
        dnsmasq.start("/usr/sbin/dnsmasq",
            { "--keep-in-foreground", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                "--no-hosts", "--user=root", "--pid-file=", "--log-facility=-", "--bind-interfaces",
                "--listen-address=127.0.0.53", "--address=/stub.example/192.0.2.53" });
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += dnsmasq.readAll()).contains("started, version"), 10000);
        const auto answers = [] {
            QDnsLookup lookup(QDnsLookup::A, "stub.example", QHostAddress("127.0.0.53"));
            QSignalSpy finished(&lookup, &QDnsLookup::finished);
            lookup.lookup();
            return finished.wait(kelvoran::test::scaled(10000))
                && lookup.error() == QDnsLookup::NoError && lookup.hostAddressRecords().size() == 1
                && lookup.hostAddressRecords().first().value() == QHostAddress("192.0.2.53");
        };
        QVERIFY2(answers(), "the stub resolver must answer unguarded");
        probe("here", "udp", resolve("lan4"), "53", "stub-before");
        QTRY_VERIFY(m_lanListener->saw("stub-before"));

        Guard guard = makeGuard("dns", resolve("tunnel"), "");
        QVERIFY(guard.exists());
        QVERIFY(answers());
        probe("here", "udp", resolve("lan4"), "53", "stub-during");
        dropGuard(guard);
        probe("here", "udp", resolve("lan4"), "53", "stub-after");
        QTRY_VERIFY(m_lanListener->saw("stub-after"));
        QVERIFY2(!m_lanListener->saw("stub-during"), "a LAN name server must stay rejected");

        dnsmasq.kill();
        dnsmasq.waitForFinished(kelvoran::test::scaled(3000));
    }

    // A value that the tool's batch format would read as something else never
    // reaches the tool: the guard fails whole, with nothing installed.
    void unfitValueFailsTheGuard_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("interfaceName");
        QTest::newRow("lan: a quote") << "lan"
                                      << "tun\"0";
        QTest::newRow("lan: a backslash") << "lan"
                                          << "tun\\0";
        QTest::newRow("dns: a single quote") << "dns"
                                             << "tun'0";
    }

    void unfitValueFailsTheGuard()
    {
        QFETCH(QString, kind);
        QFETCH(QString, interfaceName);

        QVERIFY(addForeignRule());
        const QString before = savedRules();
        LogCapture log;
        Guard guard = makeGuard(kind, interfaceName, "203.0.113.5");
        QVERIFY(!guard.exists());
        QCOMPARE(savedRules(), before);
        const QStringList warnings = log.lines(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().endsWith("a rule cannot hold \"" + interfaceName + "\""),
            qPrintable(warnings.first()));
    }

    void missingToolsRunNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("iptablesFound");
        QTest::addColumn<bool>("ip6tablesFound");
        QTest::addColumn<QString>("warning");

        const QString message = "Error: \"iptables\" or \"ip6tables\" command not found in /sbin "
                                "nor in /bin folder.\nCheck the existence of \"iptables\" and "
                                "\"ip6tables\" utilities and try again";
        QTest::newRow("lan: found in their second places") << "lan" << true << true << "";
        QTest::newRow("lan: no ip6tables")
            << "lan" << true << false << "Error while creating IpTablesLanBlocker: " + message;
        QTest::newRow("lan: no iptables")
            << "lan" << false << true << "Error while creating IpTablesLanBlocker: " + message;
        QTest::newRow("dns: found in their second places") << "dns" << true << true << "";
        QTest::newRow("dns: no ip6tables")
            << "dns" << true << false
            << "Error while creating IpTablesOutsideDNSBlocker: " + message;
    }

    void missingToolsRunNothing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, iptablesFound);
        QFETCH(bool, ip6tablesFound);
        QFETCH(QString, warning);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        // Every command succeeds, and no rule is ever found.
        const QString iptables
            = fakeTool(directory, "iptables", R"(case "$1" in -C) exit 1 ;; esac)");
        const QString ip6tables
            = fakeTool(directory, "ip6tables", R"(case "$1" in -C) exit 1 ;; esac)");
        const QString nowhere = directory.filePath("nowhere");
        const QStringList iptablesCandidates { nowhere + "/iptables",
            iptablesFound ? iptables : nowhere + "/iptables2" };
        const QStringList ip6tablesCandidates { nowhere + "/ip6tables",
            ip6tablesFound ? ip6tables : nowhere + "/ip6tables2" };

        LogCapture log;
        Guard guard
            = makeGuard(kind, "tun0", "203.0.113.5", {}, iptablesCandidates, ip6tablesCandidates);
        QCOMPARE(guard.exists(), warning.isEmpty());
        QCOMPARE(
            log.lines(QtWarningMsg), warning.isEmpty() ? QStringList() : QStringList { warning });
        const QStringList calls = toolCalls(directory);
        if (guard.exists()) {
            QVERIFY2(calls.contains(iptables + " -N " + chainOf(kind, "OUTPUT")),
                qPrintable(calls.join('\n')));
            QVERIFY2(calls.contains(ip6tables + " -N " + chainOf(kind, "OUTPUT")),
                qPrintable(calls.join('\n')));
        } else {
            QCOMPARE(calls, QStringList());
        }
        dropGuard(guard);
        QCOMPARE(guardState(), QStringList());

        // The clean-ups look their tools up the same way.
        QFile::remove(directory.filePath("calls"));
        QCOMPARE(removeLeftovers(kind, iptablesCandidates, ip6tablesCandidates), warning.isEmpty());
        if (!warning.isEmpty())
            QCOMPARE(toolCalls(directory), QStringList());
    }

    void ipv6FirewallMissingKeepsIpv4Guard_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("port");
        QTest::newRow("lan") << "lan"
                             << "8053";
        QTest::newRow("dns") << "dns"
                             << "53";
    }

    // Without IPv6 netfilter (here an ip6tables and a batch tool that fail) the
    // IPv4 half of a guard stays in force instead of being rolled back.
    void ipv6FirewallMissingKeepsIpv4Guard()
    {
        QFETCH(QString, kind);
        QFETCH(QString, port);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString ip6tables
            = fakeTool(directory, "ip6tables", unsupportedIp6tables, unsupportedIp6tables);
        Listener &listener = listenerFor("lan4");
        const QString address = resolve("lan4");
        const QByteArray tag = "ipv6-missing-" + kind.toUtf8();
        probe("here", "udp", address, port, tag + "-before");
        QTRY_VERIFY2(listener.saw(tag + "-before"), "the probe must arrive without a guard");
        // Loaded here, so that the table's first use does not show as a change.
        QCOMPARE(NamespaceSandbox::run("iptables", { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        const QString before = savedRules();

        Guard guard = makeGuard(
            kind, resolve("tunnel"), "", {}, IpTablesCommand::iptablesCandidates(), { ip6tables });
        QVERIFY(guard.exists());
        const QString failure = guard.lan
            ? dynamic_cast<IpTablesLanBlocker &>(*guard.lan).ipv6Failure()
            : dynamic_cast<IpTablesOutsideDNSBlocker &>(*guard.dns).ipv6Failure();
        QVERIFY2(failure.contains("Table does not exist"), qPrintable(failure));
        QVERIFY(guardState().contains("iptables: -N " + chainOf(kind, "OUTPUT")));
        probe("here", "udp", address, port, tag + "-during");

        dropGuard(guard);
        QCOMPARE(savedRules(), before);
        probe("here", "udp", address, port, tag + "-after");
        QTRY_VERIFY2(listener.saw(tag + "-after"), "nothing may be blocked after the guard");
        QVERIFY(!listener.saw(tag + "-during"));
    }

    // Both guards of a connection, and the guard of a reconnect, find IPv6
    // unguarded: the user hears it once.
    void unguardedIpv6IsToldOnce()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString ip6tables
            = fakeTool(directory, "ip6tables", unsupportedIp6tables, unsupportedIp6tables);
        NullOsAbstraction os;
        QSignalSpy messages(&os, &OsAbstraction::errorMessage);
        {
            ScopedUserIds user;
            LinuxTunInterface interface(&os, IpTablesCommand::iptablesCandidates(), { ip6tables });
            interface.setInterfaceName(resolve("tunnel"));
            QSharedPointer<LanBlokerAbstract> lan = interface.createLanBlocker();
            const QSharedPointer<OutsideDnsBlokerAbstract> dns
                = interface.createOutsideDnsBlocker();
            QVERIFY(lan && dns);
            lan.reset();
            lan = interface.createLanBlocker();
            QVERIFY(lan);
        }
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), QString("IPv6 traffic is not guarded"));
        QVERIFY2(messages.first().last().toString().contains("Table does not exist"),
            qPrintable(messages.first().last().toString()));
        QCOMPARE(guardState(), QStringList());
    }

    void chainsAreListedOnlyAfterARefusedBatch_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("listings");
        QTest::addColumn<bool>("installed");
        QTest::newRow("batch taken") << 0 << 0 << true;
        QTest::newRow("batch refused once") << 1 << 1 << true;
        QTest::newRow("batch refused twice") << 2 << 1 << false;
    }

    // Each program's batch goes in at once; its chains are listed only when
    // the tool refused the batch, which is then tried once more.
    void chainsAreListedOnlyAfterARefusedBatch()
    {
        QFETCH(int, refusals);
        QFETCH(int, listings);
        QFETCH(bool, installed);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString behaviour = R"(case "$1" in -C) exit 1 ;; esac)";
        QStringList tools;
        for (const QString name : { "iptables", "ip6tables" }) {
            const QString tool = fakeTool(directory, name, behaviour);
            // Its batch tool refuses the first batches it is given.
            QVERIFY(writeBatchTool(tool, directory.filePath("calls"),
                QString("record\ncount=$(cat \"$0.count\" 2>/dev/null || echo 0)\n"
                        "echo $((count + 1)) > \"$0.count\"\n"
                        "[ \"$count\" -ge %1 ] || exit 1")
                    .arg(refusals)));
            tools << tool;
        }

        Guard guard = makeGuard("lan", "tun0", "203.0.113.5", {}, { tools[0] }, { tools[1] });
        QCOMPARE(guard.exists(), installed);
        const QStringList calls = toolCalls(directory);
        QCOMPARE(calls.filter(QRegularExpression("^" + tools[0] + " -S")).size(), listings);
        if (installed) {
            QCOMPARE(calls.filter(QRegularExpression("^" + tools[1] + " -S")).size(), listings);
            QCOMPARE(
                calls.filter(tools[0] + " -N " + chainOf("lan", "OUTPUT")).size(), refusals + 1);
        }
        dropGuard(guard);
    }

    // The last guard of a kind takes its jumps and chains out with one batch
    // per program; the guard and the clean-up alike.
    void removalGoesInOneBatch_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("jumps");
        QTest::newRow("lan") << "lan" << 4;
        QTest::newRow("dns") << "dns" << 8;
    }

    void removalGoesInOneBatch()
    {
        QFETCH(QString, kind);
        QFETCH(int, jumps);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        // The listing shows the chain, so the removal takes its jumps.
        const QString behaviour = QString("case \"$1\" in -S) echo '-N %1' ;; -C) exit 1 ;; esac")
                                      .arg(chainOf(kind, "OUTPUT"));
        const QString iptables = fakeTool(directory, "iptables", behaviour, chainsReferredTo);
        const QString ip6tables = fakeTool(directory, "ip6tables", behaviour, chainsReferredTo);

        Guard guard = makeGuard(kind, "tun0", "203.0.113.5", {}, { iptables }, { ip6tables });
        QVERIFY(guard.exists());
        for (const bool cleanUp : { false, true }) {
            QFile::remove(directory.filePath("calls"));
            if (cleanUp)
                QVERIFY(removeLeftovers(kind, { iptables }, { ip6tables }));
            else
                dropGuard(guard);
            const QStringList calls = toolCalls(directory);
            QCOMPARE(calls.filter(QRegularExpression(" -C ")).size(), 0);
            QCOMPARE(calls.filter(QRegularExpression(" -D ")).size(), jumps);
            QCOMPARE(calls.filter(QRegularExpression(" -[FX] ")).size(), 8);
            // A guard knows its chains are there; a clean-up looks once the
            // tool refused to drop them unseen.
            QCOMPARE(calls.filter(QRegularExpression(" -S ")).size(), cleanUp ? 2 : 0);
        }
    }

    // A check that reports success for ever, or that cannot finish, must not
    // keep the removal going. Both guards and both clean-ups remove their
    // jumps the same way; a clean-up says whether everything went.
    void removalLoopsAlwaysEnd_data()
    {
        QTest::addColumn<QString>("onCheck");
        QTest::addColumn<QString>("onDelete");
        QTest::addColumn<int>("checksPerJump");
        QTest::addColumn<int>("deletesPerJump");
        QTest::addColumn<bool>("removed");

        const int most = IpTablesCommand::maximumCopies;
        QTest::newRow("one copy left") << R"(test -e "$0.$2.gone" && exit 1; exit 0)"
                                       << R"(touch "$0.$2.gone")" << 2 << 1 << true;
        QTest::newRow("deletion without effect") << "exit 0"
                                                 << "exit 0" << most << most << false;
        // A check past its finish time-out may still read as exit code 0.
        QTest::newRow("check does not finish")
            << R"(case "$0 $2" in */iptables\ OUTPUT) exec sleep 15 ;; esac; exit 1)"
            << "exit 0" << 1 << 0 << false;
        QTest::newRow("deletion fails") << "exit 0"
                                        << "exit 4" << 1 << 1 << false;
    }

    void removalLoopsAlwaysEnd()
    {
        QFETCH(QString, onCheck);
        QFETCH(QString, onDelete);
        QFETCH(int, checksPerJump);
        QFETCH(int, deletesPerJump);
        QFETCH(bool, removed);

        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        // The listing shows a chain left behind, so the removal takes its jumps.
        const QString behaviour
            = QString("case \"$1\" in -S) echo '-N KELVORAN_LANBLOCKER_OUTPUT' ;; -C) %1 ;; "
                      "-D) %2 ;; esac")
                  .arg(onCheck, onDelete);
        const QString iptables = fakeTool(directory, "iptables", behaviour);
        const QString ip6tables = fakeTool(directory, "ip6tables", behaviour);
        // Their batch tools refuse the removal's batch, as the tool does when
        // a jump is missing or left twice: the removal goes rule by rule.
        for (const QString &tool : { iptables, ip6tables }) {
            QVERIFY(writeBatchTool(tool, directory.filePath("calls"),
                "printf '%s\\n' \"$input\" | grep -qE '^(-D|:)' && exit 1\nrecord"));
        }

        Guard guard = makeGuard("lan", "tun0", "", {}, { iptables }, { ip6tables });
        QVERIFY(guard.exists());
        const int jumps = 4;
        for (const bool cleanUp : { false, true }) {
            QFile::remove(directory.filePath("calls"));
            for (const QString &gone : QDir(directory.path()).entryList({ "*.gone" }))
                QFile::remove(directory.filePath(gone));
            LogCapture log;
            if (cleanUp) {
                QCOMPARE(removeLeftovers("lan", { iptables }, { ip6tables }), removed);
            } else {
                dropGuard(guard);
                // A guard that leaves rules behind says so.
                QCOMPARE(log.lines(QtWarningMsg)
                             .filter("LAN blocker: its rules could not all be removed")
                             .isEmpty(),
                    removed);
            }

            const QStringList calls = toolCalls(directory);
            QCOMPARE(calls.filter(QRegularExpression(" -C ")).size(), jumps * checksPerJump);
            QCOMPARE(calls.filter(QRegularExpression(" -D ")).size(), jumps * deletesPerJump);
            // The chains are flushed and deleted all the same.
            QCOMPARE(calls.filter(QRegularExpression(" -[FX] ")).size(), 8);
        }
    }

private:
    QString resolve(const QString &key) const
    {
        static const QHash<QString, QString> addresses { { "tun4", "192.0.2.2" },
            { "tun6", "2001:db8:91::2" }, { "lan4", "198.51.100.2" }, { "lan6", "2001:db8:92::2" },
            { "lan4b", "198.51.100.3" }, { "loop4", "127.0.0.1" }, { "loop6", "::1" } };
        if (key == "tunnel")
            return m_tunnel->localInterface();
        return addresses.value(key, key);
    }

    Listener &listenerFor(const QString &destination)
    {
        if (destination.startsWith("tun"))
            return *m_tunnelListener;
        if (destination.startsWith("lan"))
            return *m_lanListener;
        return *m_localListener;
    }

    void probe(const QString &from, const QString &protocol, const QString &address,
        const QString &port, const QByteArray &payload)
    {
        if (from == "tunnel" || from == "lan") {
            PeerNamespace *peer = from == "tunnel" ? m_tunnel.get() : m_lan.get();
            peer->run(python, { "-c", senderScript, protocol, address, port, payload });
            return;
        }
        const QHostAddress destination(address);
        const QHostAddress sender = from == "here" ? QHostAddress()
            : destination.protocol() == QAbstractSocket::IPv6Protocol
            ? QHostAddress("2001:db8:91::1")
            : QHostAddress("192.0.2.1");
        if (protocol == "udp") {
            QUdpSocket socket;
            if (!sender.isNull())
                socket.bind(sender);
            socket.writeDatagram(payload, destination, port.toUShort());
            return;
        }
        QTcpSocket socket;
        if (!sender.isNull())
            socket.bind(sender);
        socket.connectToHost(QHostAddress(address), port.toUShort());
        if (socket.waitForConnected(kelvoran::test::scaled(3000))) {
            socket.write(payload);
            socket.waitForBytesWritten(kelvoran::test::scaled(3000));
            socket.disconnectFromHost();
        }
        // A connection still trying must not get through once the guard is gone.
        socket.abort();
    }

    // A stand-in tool that records each call in the directory's "calls" file.
    static QString fakeTool(QTemporaryDir &directory, const QString &name, const QString &behaviour,
        const QString &batchBehaviour = QString())
    {
        // The program looks its tools up with the user's ids.
        QFile::setPermissions(directory.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        const QString path = directory.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(QString("#!/bin/sh\necho \"$0 $*\" >> '%1'\n%2\n")
                       .arg(directory.filePath("calls"), behaviour)
                       .toUtf8());
        file.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Its batch tool records each line of a batch it takes as a call of
        // the tool; batchBehaviour sees the lines as $input and may refuse.
        if (!writeBatchTool(path, directory.filePath("calls"), batchBehaviour + "\nrecord"))
            return QString();
        return path;
    }

    // A batch tool that reads on, as the real one does: each block up to
    // COMMIT is a batch, which perBatch sees as $input and refuses by ending
    // ("exit 1"); "record" writes its lines as calls of the tool. The listing
    // after each batch gets OUTPUT's policy line.
    static bool writeBatchTool(const QString &tool, const QString &calls, const QString &perBatch)
    {
        QFile batch(tool + "-restore");
        if (!batch.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        batch.write(QString("#!/bin/sh\n"
                            "record() { printf '%s\\n' \"$input\" | while IFS= read -r l; do "
                            "echo \"%1 $l\" >> '%2'; done; }\n"
                            "listing=$(printf '*filter\\n-S OUTPUT\\nCOMMIT')\n"
                            "input=\n"
                            "while IFS= read -r line; do\n"
                            "input=\"${input:+$input\n}$line\"\n"
                            "[ \"$line\" = COMMIT ] || continue\n"
                            "if [ \"$input\" = \"$listing\" ]; then echo '-P OUTPUT ACCEPT'; else\n"
                            "%3\nfi\n"
                            "input=\n"
                            "done\n")
                        .arg(tool, calls, perBatch)
                        .toUtf8());
        return batch.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The batches handed to the restore tools, by their logged input.
    static int batches(const LogCapture &log)
    {
        return log.lines().filter(QRegularExpression("-restore.*stdin.*COMMIT")).size();
    }

    static QStringList toolCalls(const QTemporaryDir &directory)
    {
        QFile file(directory.filePath("calls"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    std::unique_ptr<PeerNamespace> m_tunnel;
    std::unique_ptr<PeerNamespace> m_lan;
    std::unique_ptr<Listener> m_tunnelListener;
    std::unique_ptr<Listener> m_lanListener;
    std::unique_ptr<Listener> m_localListener;
};

KELVORAN_ROOT_TEST_MAIN(TestFirewallGuards)
#include "tst_firewallguards.moc"
