/*
 * Rejects traffic to port 53 unless it leaves by the VPN interface or goes to an allowed host or
 * loopback. The constructor passes install() a callback that builds all rules into the members and
 * then inserts them, in that order, since insertRules() reads nothing else. Every rule comes as a
 * TCP and UDP pair, because iptables matches a port only together with a protocol. The pairs are
 * kept per address family and go into both the output and the forward chain.
 */
#include "protection/IpTablesOutsideDNSBlocker.h"

#include "base/isValidLinkName.h"
#include "protection/IpTablesArguments.h"

#include <QDebug>

// At 26 and 27 characters the two names stay within the 28 that iptables allows.
const QString IpTablesOutsideDNSBlocker::outputChain = QStringLiteral("KELVORAN_DNSBLOCKER_OUTPUT");
const QString IpTablesOutsideDNSBlocker::forwardChain
    = QStringLiteral("KELVORAN_DNSBLOCKER_FORWARD");

// Counts this class's guards only; the LAN blocker has its own counter.
int IpTablesOutsideDNSBlocker::s_liveGuards = 0;

namespace {

// Arguments of the jump into a chain, left open after -j for the chain's name. The port match sits
// in the jump itself, so other traffic never enters the chains and cannot be rejected there.
QStringList dnsJumpArguments(const QString &protocol)
{
    return { "--proto", protocol, "--destination-port", "53", "-w", "30", "-j" };
}

// The reject type depends on the family: iptables knows icmp-admin-prohibited, ip6tables
// icmp6-adm-prohibited. Each tool refuses the other's word.
QStringList rejectRule(const QString &protocol, const QString &rejectWith)
{
    return { "--proto", protocol, "--destination-port", "53", "-j", "REJECT", "--reject-with",
        rejectWith, "-w", "30" };
}

// Holds no address, so one result serves iptables and ip6tables alike.
QStringList interfaceRule(const QString &protocol, const QString &interfaceName)
{
    return { "--proto", protocol, "--destination-port", "53", "-j", "ACCEPT", "-w", "30", "-o",
        interfaceName };
}

// The host may also be a network with a prefix length, as the loopback rules use it. Its family
// must fit the program that the rule is later given to.
QStringList hostRule(const QString &protocol, const QString &host)
{
    return { "--proto", protocol, "--destination", host, "--destination-port", "53", "-j", "ACCEPT",
        "-w", "30" };
}

} // namespace

IpTablesOutsideDNSBlocker::IpTablesOutsideDNSBlocker(const QString &interfaceName,
    const QString &remoteServer, const QStringList &allowedHosts,
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
    : IpTablesGuard(kind(), s_liveGuards),
      m_interfaceName(interfaceName),
      m_remoteServer(remoteServer)
{
    qDebug().noquote() << "Creating DNS outside blocker using IpTables - interfaceName: "
            + interfaceName + " - remoteServer: " + remoteServer;
    // The members read by buildRules() are set by now. The lambda refers to allowedHosts by
    // reference and so must run before the constructor returns.
    install(iptablesCandidates, ip6tablesCandidates, [&] {
        buildRules(allowedHosts);
        insertRules();
    });
}

IpTablesOutsideDNSBlocker::~IpTablesOutsideDNSBlocker()
{
    qDebug() << "Destroying DNS outside blocker using IpTables";
}

const IpTablesGuard::Kind &IpTablesOutsideDNSBlocker::kind()
{
    // Two jumps per chain, one for each protocol. The object is built on the first call and copies
    // the chain names, so they must be initialised before that.
    static const Kind dns { QStringLiteral("DNS outside blocker"),
        QStringLiteral("all traffic to port 53"), outputChain, forwardChain,
        { dnsJumpArguments(QStringLiteral("tcp")), dnsJumpArguments(QStringLiteral("udp")) } };
    return dns;
}

int IpTablesOutsideDNSBlocker::liveGuards()
{
    return s_liveGuards;
}

void IpTablesOutsideDNSBlocker::buildRules(const QStringList &allowedHosts)
{
    qDebug() << "DNS outside blocker: add block rule on port 53 for tcp and udp protocol";
    m_ipv4RejectTcpRule
        = rejectRule(QStringLiteral("tcp"), QStringLiteral("icmp-admin-prohibited"));
    m_ipv4RejectUdpRule
        = rejectRule(QStringLiteral("udp"), QStringLiteral("icmp-admin-prohibited"));
    m_ipv6RejectTcpRule = rejectRule(QStringLiteral("tcp"), QStringLiteral("icmp6-adm-prohibited"));
    m_ipv6RejectUdpRule = rejectRule(QStringLiteral("udp"), QStringLiteral("icmp6-adm-prohibited"));

    if (!m_interfaceName.isEmpty()) {
        qDebug().noquote() << "DNS outside blocker: allow rule on port 53 for tcp and udp "
                              "protocol, allowed interface: "
                + m_interfaceName;
        // When the name fails the check all four interface rules stay empty and insertGroup()
        // skips them. Look-ups through that interface are then rejected unless their destination
        // is allowed.
        if (isValidLinkName(m_interfaceName)) {
            m_ipv4InterfaceTcpRule = interfaceRule(QStringLiteral("tcp"), m_interfaceName);
            m_ipv4InterfaceUdpRule = interfaceRule(QStringLiteral("udp"), m_interfaceName);
            m_ipv6InterfaceTcpRule = m_ipv4InterfaceTcpRule;
            m_ipv6InterfaceUdpRule = m_ipv4InterfaceUdpRule;
        } else {
            qWarning() << "DNS outside blocker: invalid interface name. Skipping ACCEPT rules to "
                          "interface.";
        }
    }

    // The server first, then the hosts the tunnel runs through (proxies).
    for (const QString &allowed : QStringList { m_remoteServer } + allowedHosts) {
        // An empty server or host is passed over without the warning that text which is no address
        // gets below.
        if (allowed.isEmpty())
            continue;
        qDebug().noquote()
            << "DNS outside blocker: allow rule on port 53 for tcp and udp protocol, allowed host: "
                + allowed;
        // The address is handed over in its normal form, never as the text received.
        const QHostAddress host = IpTablesArguments::hostAddress(allowed);
        // Both lists of a family must grow together: insertRules() walks them with one index, so
        // entry 0 of each belongs to the same host. An IPv4 server and one IPv6 proxy give one
        // entry in each of the four lists.
        if (host.protocol() == QAbstractSocket::IPv4Protocol) {
            qDebug() << "DNS outside blocker: host is IPv4 protocol";
            m_ipv4HostTcpRules.append(hostRule(QStringLiteral("tcp"), host.toString()));
            m_ipv4HostUdpRules.append(hostRule(QStringLiteral("udp"), host.toString()));
        } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
            qDebug() << "DNS outside blocker: host is IPv6 protocol";
            m_ipv6HostTcpRules.append(hostRule(QStringLiteral("tcp"), host.toString()));
            m_ipv6HostUdpRules.append(hostRule(QStringLiteral("udp"), host.toString()));
        } else {
            qWarning()
                << "DNS outside blocker: unknown host protocol. Skipping ACCEPT rules to host.";
        }
    }

    // A local stub resolver (127.0.0.53, a dnsmasq) takes the queries of the
    // whole machine and sends them on through the tunnel; rejecting them would
    // leave every name unresolved while connected.
    qDebug() << "DNS outside blocker: allow rule on port 53 for tcp and udp protocol to localhost";
    m_ipv4LoopbackTcpRule = hostRule(QStringLiteral("tcp"), QStringLiteral("127.0.0.0/8"));
    m_ipv4LoopbackUdpRule = hostRule(QStringLiteral("udp"), QStringLiteral("127.0.0.0/8"));
    m_ipv6LoopbackTcpRule = hostRule(QStringLiteral("tcp"), QStringLiteral("::1/128"));
    m_ipv6LoopbackUdpRule = hostRule(QStringLiteral("udp"), QStringLiteral("::1/128"));
}

// Seen from a packet, the finished chain runs in reverse: loopback, the hosts from last to first,
// the interface, then the rejects. The ACCEPT rules may trade places without a change in what
// passes, but the rejects must stay below them all.
void IpTablesOutsideDNSBlocker::insertRules()
{
    // Each rule goes to the head of its chain, so the reject rules, inserted
    // first, end up last and catch what no ACCEPT rule above them takes.
    insertGroup(m_iptables, m_ipv4RejectTcpRule, m_ipv4RejectUdpRule);
    insertGroup(m_iptables, m_ipv4InterfaceTcpRule, m_ipv4InterfaceUdpRule);
    // Only the TCP list's size is checked. The UDP list has the same length because buildRules()
    // appends to both in one step.
    for (int host = 0; host < m_ipv4HostTcpRules.size(); ++host)
        insertGroup(m_iptables, m_ipv4HostTcpRules.at(host), m_ipv4HostUdpRules.at(host));
    insertGroup(m_iptables, m_ipv4LoopbackTcpRule, m_ipv4LoopbackUdpRule);
    insertGroup(m_ip6tables, m_ipv6RejectTcpRule, m_ipv6RejectUdpRule);
    insertGroup(m_ip6tables, m_ipv6InterfaceTcpRule, m_ipv6InterfaceUdpRule);
    for (int host = 0; host < m_ipv6HostTcpRules.size(); ++host)
        insertGroup(m_ip6tables, m_ipv6HostTcpRules.at(host), m_ipv6HostUdpRules.at(host));
    insertGroup(m_ip6tables, m_ipv6LoopbackTcpRule, m_ipv6LoopbackUdpRule);
}

// Puts one pair into both chains of the program, so forwarded look-ups meet the same rules as the
// machine's own.
void IpTablesOutsideDNSBlocker::insertGroup(
    const QString &program, const QStringList &tcpRule, const QStringList &udpRule)
{
    // buildRules() fills both rules of a pair or neither. An empty pair stands for a missing
    // interface and must not be inserted as a rule without match or target.
    if (tcpRule.isEmpty() && udpRule.isEmpty())
        return;
    m_installation.insert(program, QStringList { outputChain } + tcpRule);
    m_installation.insert(program, QStringList { outputChain } + udpRule);
    m_installation.insert(program, QStringList { forwardChain } + tcpRule);
    m_installation.insert(program, QStringList { forwardChain } + udpRule);
}
