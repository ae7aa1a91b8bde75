#include "protection/IpTablesOutsideDNSBlocker.h"

#include "base/isValidLinkName.h"
#include "protection/IpTablesArguments.h"
#include "protection/IpTablesCommandFailed.h"

#include <QDebug>

const QString IpTablesOutsideDNSBlocker::outputChain = QStringLiteral("KELVORAN_DNSBLOCKER_OUTPUT");
const QString IpTablesOutsideDNSBlocker::forwardChain
    = QStringLiteral("KELVORAN_DNSBLOCKER_FORWARD");

int IpTablesOutsideDNSBlocker::s_liveGuards = 0;

namespace {

QStringList dnsJumpArguments(const QString &protocol)
{
    return { "--proto", protocol, "--destination-port", "53", "-w", "30", "-j" };
}

QStringList rejectRule(const QString &protocol, const QString &rejectWith)
{
    return { "--proto", protocol, "--destination-port", "53", "-j", "REJECT", "--reject-with",
        rejectWith, "-w", "30" };
}

QStringList interfaceRule(const QString &protocol, const QString &interfaceName)
{
    return { "--proto", protocol, "--destination-port", "53", "-j", "ACCEPT", "-w", "30", "-o",
        interfaceName };
}

QStringList hostRule(const QString &protocol, const QString &host)
{
    return { "--proto", protocol, "--destination", host, "--destination-port", "53", "-j", "ACCEPT",
        "-w", "30" };
}

} // namespace

QStringList IpTablesOutsideDNSBlocker::Jump::rule() const
{
    return QStringList { builtInChain } + arguments + QStringList { customChain };
}

IpTablesOutsideDNSBlocker::IpTablesOutsideDNSBlocker(const QString &interfaceName,
    const QString &remoteServer, const QStringList &allowedHosts,
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
    : m_interfaceName(interfaceName), m_remoteServer(remoteServer)
{
    qDebug().noquote() << "Creating DNS outside blocker using IpTables - interfaceName: "
            + interfaceName + " - remoteServer: " + remoteServer;
    m_iptables = IpTablesCommand::locate(iptablesCandidates);
    m_ip6tables = IpTablesCommand::locate(ip6tablesCandidates);
    m_tcpJumpArguments = dnsJumpArguments(QStringLiteral("tcp"));
    m_udpJumpArguments = dnsJumpArguments(QStringLiteral("udp"));
    try {
        createChains();
        insertJumps();
        buildRules(allowedHosts);
        insertRules();
        // Half a guard beats none: without IPv6 netfilter the IPv4 rules stay.
        m_installation.apply(m_ip6tables);
    } catch (const IpTablesCommandFailed &) {
        m_installation.rollBack();
        throw;
    }
    ++s_liveGuards;
}

IpTablesOutsideDNSBlocker::~IpTablesOutsideDNSBlocker()
{
    qDebug() << "Destroying DNS outside blocker using IpTables";
    if (--s_liveGuards > 0)
        m_installation.removeInsertedRules();
    else
        removeEverything(m_iptables, m_ip6tables, true);
}

int IpTablesOutsideDNSBlocker::liveGuards()
{
    return s_liveGuards;
}

bool IpTablesOutsideDNSBlocker::removeEverything(
    const QString &iptables, const QString &ip6tables, bool installedHere)
{
    // One listing per family spares the many checks below where nothing is
    // left; after this process's own installation it is asked for only when
    // the removal batch was refused.
    const QStringList chains { outputChain, forwardChain };
    const QStringList programs = installedHere
        ? QStringList { iptables, ip6tables }
        : IpTablesCommand::holdingAnyChain({ iptables, ip6tables }, chains);
    bool removed = true;
    for (const QString &program : programs) {
        QList<QStringList> programJumps;
        for (const Jump &jump : jumps(iptables, ip6tables)) {
            if (jump.program == program)
                programJumps.append(jump.rule());
        }
        // The usual case in one run; anything else rule by rule.
        if (IpTablesCommand::removeJumpsAndChains(program, programJumps, chains))
            continue;
        if (installedHere && IpTablesCommand::holdingAnyChain({ program }, chains).isEmpty())
            continue;
        for (const QStringList &rule : qAsConst(programJumps))
            removed &= IpTablesCommand::deleteEveryCopy(program, rule);
        // Jumps of other forms (a hand edit, an older version's) keep the chains busy.
        removed &= IpTablesCommand::deleteJumpsTo(program, chains);
        for (const QString &chain : chains)
            removed &= IpTablesCommand::removeChain(program, chain);
    }
    return removed;
}

QList<IpTablesOutsideDNSBlocker::Jump> IpTablesOutsideDNSBlocker::jumps(
    const QString &iptables, const QString &ip6tables)
{
    const QStringList tcp = dnsJumpArguments(QStringLiteral("tcp"));
    const QStringList udp = dnsJumpArguments(QStringLiteral("udp"));
    QList<Jump> jumps;
    for (const auto &hook : { qMakePair(QStringLiteral("OUTPUT"), outputChain),
             qMakePair(QStringLiteral("FORWARD"), forwardChain) }) {
        for (const QString &program : { iptables, ip6tables }) {
            jumps.append({ program, hook.first, tcp, hook.second });
            jumps.append({ program, hook.first, udp, hook.second });
        }
    }
    return jumps;
}

void IpTablesOutsideDNSBlocker::createChains()
{
    qDebug() << "DNS outside blocker: create custom chains";
    m_installation.createChain(m_iptables, outputChain);
    m_installation.createChain(m_ip6tables, outputChain);
    m_installation.createChain(m_iptables, forwardChain);
    m_installation.createChain(m_ip6tables, forwardChain);
}

void IpTablesOutsideDNSBlocker::insertJumps()
{
    qDebug() << "DNS outside blocker: redirect all traffic to port 53 to custom chains";
    for (const Jump &jump : jumps(m_iptables, m_ip6tables))
        m_installation.insert(jump.program, jump.rule());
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
        if (allowed.isEmpty())
            continue;
        qDebug().noquote()
            << "DNS outside blocker: allow rule on port 53 for tcp and udp protocol, allowed host: "
                + allowed;
        // The address is handed over in its normal form, never as the text received.
        const QHostAddress host = IpTablesArguments::hostAddress(allowed);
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

void IpTablesOutsideDNSBlocker::insertRules()
{
    // Each rule goes to the head of its chain, so the reject rules, inserted
    // first, end up last and catch what no ACCEPT rule above them takes.
    insertGroup(m_iptables, m_ipv4RejectTcpRule, m_ipv4RejectUdpRule);
    insertGroup(m_iptables, m_ipv4InterfaceTcpRule, m_ipv4InterfaceUdpRule);
    for (int host = 0; host < m_ipv4HostTcpRules.size(); ++host)
        insertGroup(m_iptables, m_ipv4HostTcpRules.at(host), m_ipv4HostUdpRules.at(host));
    insertGroup(m_iptables, m_ipv4LoopbackTcpRule, m_ipv4LoopbackUdpRule);
    insertGroup(m_ip6tables, m_ipv6RejectTcpRule, m_ipv6RejectUdpRule);
    insertGroup(m_ip6tables, m_ipv6InterfaceTcpRule, m_ipv6InterfaceUdpRule);
    for (int host = 0; host < m_ipv6HostTcpRules.size(); ++host)
        insertGroup(m_ip6tables, m_ipv6HostTcpRules.at(host), m_ipv6HostUdpRules.at(host));
    insertGroup(m_ip6tables, m_ipv6LoopbackTcpRule, m_ipv6LoopbackUdpRule);
}

void IpTablesOutsideDNSBlocker::insertGroup(
    const QString &program, const QStringList &tcpRule, const QStringList &udpRule)
{
    if (tcpRule.isEmpty() && udpRule.isEmpty())
        return;
    m_installation.insert(program, QStringList { outputChain } + tcpRule);
    m_installation.insert(program, QStringList { outputChain } + udpRule);
    m_installation.insert(program, QStringList { forwardChain } + tcpRule);
    m_installation.insert(program, QStringList { forwardChain } + udpRule);
}
