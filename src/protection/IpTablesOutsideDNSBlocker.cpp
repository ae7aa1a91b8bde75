#include "protection/IpTablesOutsideDNSBlocker.h"

#include "app/base/isValidLinkName.h"
#include "protection/IpTablesArguments.h"

#include <QDebug>

const QString IpTablesOutsideDNSBlocker::outputChain = QStringLiteral("KELVORAN_DNSBLOCKER_OUTPUT");
const QString IpTablesOutsideDNSBlocker::forwardChain
    = QStringLiteral("KELVORAN_DNSBLOCKER_FORWARD");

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
    const QString &remoteServer, const QStringList &iptablesCandidates,
    const QStringList &ip6tablesCandidates)
    : m_interfaceName(interfaceName), m_remoteServer(remoteServer)
{
    qDebug().noquote() << "Creating DNS outside blocker using IpTables - interfaceName: "
            + interfaceName + " - remoteServer: " + remoteServer;
    m_iptables = IpTablesCommand::locate(iptablesCandidates);
    m_ip6tables = IpTablesCommand::locate(ip6tablesCandidates);
    m_tcpJumpArguments = dnsJumpArguments(QStringLiteral("tcp"));
    m_udpJumpArguments = dnsJumpArguments(QStringLiteral("udp"));
    createChains();
    insertJumps();
    buildRules();
    insertRules();
}

IpTablesOutsideDNSBlocker::~IpTablesOutsideDNSBlocker()
{
    qDebug() << "Destroying DNS outside blocker using IpTables";
    removeJumps();
    removeChains();
}

QList<IpTablesOutsideDNSBlocker::Jump> IpTablesOutsideDNSBlocker::jumps() const
{
    QList<Jump> jumps;
    for (const auto &hook : { qMakePair(QStringLiteral("OUTPUT"), outputChain),
             qMakePair(QStringLiteral("FORWARD"), forwardChain) }) {
        for (const QString &program : { m_iptables, m_ip6tables }) {
            jumps.append({ program, hook.first, m_tcpJumpArguments, hook.second });
            jumps.append({ program, hook.first, m_udpJumpArguments, hook.second });
        }
    }
    return jumps;
}

void IpTablesOutsideDNSBlocker::createChains() const
{
    qDebug() << "DNS outside blocker: create custom chains";
    IpTablesCommand::run(m_iptables, { "-N", outputChain });
    IpTablesCommand::run(m_ip6tables, { "-N", outputChain });
    IpTablesCommand::run(m_iptables, { "-N", forwardChain });
    IpTablesCommand::run(m_ip6tables, { "-N", forwardChain });
}

void IpTablesOutsideDNSBlocker::insertJumps() const
{
    qDebug() << "DNS outside blocker: redirect all traffic to port 53 to custom chains";
    for (const Jump &jump : jumps())
        IpTablesCommand::run(jump.program, QStringList { "-I" } + jump.rule());
}

void IpTablesOutsideDNSBlocker::buildRules()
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

    if (!m_remoteServer.isEmpty()) {
        qDebug().noquote()
            << "DNS outside blocker: allow rule on port 53 for tcp and udp protocol, allowed host: "
                + m_remoteServer;
        // The address is handed over in its normal form, never as the text received.
        const QHostAddress host = IpTablesArguments::hostAddress(m_remoteServer);
        if (host.protocol() == QAbstractSocket::IPv4Protocol) {
            qDebug() << "DNS outside blocker: host is IPv4 protocol";
            m_ipv4HostTcpRule = hostRule(QStringLiteral("tcp"), host.toString());
            m_ipv4HostUdpRule = hostRule(QStringLiteral("udp"), host.toString());
        } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
            qDebug() << "DNS outside blocker: host is IPv6 protocol";
            m_ipv6HostTcpRule = hostRule(QStringLiteral("tcp"), host.toString());
            m_ipv6HostUdpRule = hostRule(QStringLiteral("udp"), host.toString());
        } else {
            qWarning()
                << "DNS outside blocker: unknown host protocol. Skipping ACCEPT rules to host.";
        }
    }
}

void IpTablesOutsideDNSBlocker::insertRules() const
{
    // Each rule goes to the head of its chain, so the reject rules, inserted
    // first, end up last and catch what no ACCEPT rule above them takes.
    insertGroup(m_iptables, m_ipv4RejectTcpRule, m_ipv4RejectUdpRule);
    insertGroup(m_iptables, m_ipv4InterfaceTcpRule, m_ipv4InterfaceUdpRule);
    insertGroup(m_iptables, m_ipv4HostTcpRule, m_ipv4HostUdpRule);
    insertGroup(m_ip6tables, m_ipv6RejectTcpRule, m_ipv6RejectUdpRule);
    insertGroup(m_ip6tables, m_ipv6InterfaceTcpRule, m_ipv6InterfaceUdpRule);
    insertGroup(m_ip6tables, m_ipv6HostTcpRule, m_ipv6HostUdpRule);
}

void IpTablesOutsideDNSBlocker::insertGroup(
    const QString &program, const QStringList &tcpRule, const QStringList &udpRule) const
{
    if (tcpRule.isEmpty() && udpRule.isEmpty())
        return;
    IpTablesCommand::run(program, QStringList { "-I", outputChain } + tcpRule);
    IpTablesCommand::run(program, QStringList { "-I", outputChain } + udpRule);
    IpTablesCommand::run(program, QStringList { "-I", forwardChain } + tcpRule);
    IpTablesCommand::run(program, QStringList { "-I", forwardChain } + udpRule);
}

void IpTablesOutsideDNSBlocker::removeJumps() const
{
    for (const Jump &jump : jumps())
        IpTablesCommand::deleteEveryCopy(jump.program, jump.rule());
}

void IpTablesOutsideDNSBlocker::removeChains() const
{
    for (const QString &chain : { outputChain, forwardChain }) {
        IpTablesCommand::run(m_iptables, { "-F", chain });
        IpTablesCommand::run(m_ip6tables, { "-F", chain });
        IpTablesCommand::run(m_iptables, { "-X", chain });
        IpTablesCommand::run(m_ip6tables, { "-X", chain });
    }
}
