#include "protection/IpTablesLanBlocker.h"

#include "app/base/isValidLinkName.h"
#include "protection/IpTablesArguments.h"

#include <QDebug>

const QString IpTablesLanBlocker::outputChain = QStringLiteral("KELVORAN_LANBLOCKER_OUTPUT");
const QString IpTablesLanBlocker::forwardChain = QStringLiteral("KELVORAN_LANBLOCKER_FORWARD");

IpTablesLanBlocker::IpTablesLanBlocker(const QString &interfaceName, const QString &remoteServer,
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
    : m_interfaceName(interfaceName), m_remoteServer(remoteServer)
{
    qDebug().noquote() << "Creating LAN blocker using IpTables - interfaceName: " + interfaceName
            + " - remoteServer: " + remoteServer;
    m_iptables = IpTablesCommand::locate(iptablesCandidates);
    m_ip6tables = IpTablesCommand::locate(ip6tablesCandidates);
    m_jumpArguments = QStringList { "-w", "30", "-j" };
    createChains();
    insertJumps();
    buildRules();
    insertRules();
}

IpTablesLanBlocker::~IpTablesLanBlocker()
{
    qDebug() << "Destroying LAN blocker using IpTables";
    removeJumps();
    removeChains();
}

void IpTablesLanBlocker::createChains() const
{
    qDebug() << "LAN blocker: create custom chains";
    IpTablesCommand::run(m_iptables, { "-N", outputChain });
    IpTablesCommand::run(m_ip6tables, { "-N", outputChain });
    IpTablesCommand::run(m_iptables, { "-N", forwardChain });
    IpTablesCommand::run(m_ip6tables, { "-N", forwardChain });
}

void IpTablesLanBlocker::insertJumps() const
{
    qDebug() << "LAN blocker: redirect all traffic to custom chains";
    const QStringList toOutput = m_jumpArguments + QStringList { outputChain };
    const QStringList toForward = m_jumpArguments + QStringList { forwardChain };
    IpTablesCommand::run(m_iptables, QStringList { "-I", "OUTPUT" } + toOutput);
    IpTablesCommand::run(m_ip6tables, QStringList { "-I", "OUTPUT" } + toOutput);
    IpTablesCommand::run(m_iptables, QStringList { "-I", "FORWARD" } + toForward);
    IpTablesCommand::run(m_ip6tables, QStringList { "-I", "FORWARD" } + toForward);
}

void IpTablesLanBlocker::buildRules()
{
    qDebug() << "LAN blocker: add block rule";
    m_ipv4RejectRule
        = QStringList { "-j", "REJECT", "--reject-with", "icmp-admin-prohibited", "-w", "30" };
    m_ipv6RejectRule
        = QStringList { "-j", "REJECT", "--reject-with", "icmp6-adm-prohibited", "-w", "30" };

    if (!m_interfaceName.isEmpty()) {
        qDebug().noquote() << "LAN blocker: allow rule for interface: " + m_interfaceName;
        if (isValidLinkName(m_interfaceName)) {
            m_ipv4InterfaceRule = QStringList { "-j", "ACCEPT", "-w", "30", "-o", m_interfaceName };
            m_ipv6InterfaceRule = m_ipv4InterfaceRule;
        } else {
            qWarning()
                << "LAN blocker: invalid interface name. Skipping ACCEPT rules to interface.";
        }
    }

    if (!m_remoteServer.isEmpty()) {
        qDebug().noquote() << "LAN blocker: allow rule for host: " + m_remoteServer;
        const QHostAddress host = IpTablesArguments::hostAddress(m_remoteServer);
        // The address is handed over in its normal form, never as the text received.
        const QStringList hostRule { "--destination", host.toString(), "-j", "ACCEPT", "-w", "30" };
        if (host.protocol() == QAbstractSocket::IPv4Protocol) {
            qDebug() << "LAN blocker: host is IPv4 protocol";
            m_ipv4HostRule = hostRule;
        } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
            qDebug() << "LAN blocker: host is IPv6 protocol";
            m_ipv6HostRule = hostRule;
        } else {
            qWarning() << "LAN blocker: unknown host protocol. Skipping ACCEPT rules to host.";
        }
    }

    qDebug() << "LAN blocker: allow rule for localhost";
    m_ipv4LoopbackRule = QStringList { "--destination", "127.0.0.1/8", "-j", "ACCEPT", "-w", "30" };
    m_ipv6LoopbackRule = QStringList { "--destination", "::1/128", "-j", "ACCEPT", "-w", "30" };
}

void IpTablesLanBlocker::insertRules() const
{
    // Each rule goes to the head of its chain, so the reject rule, inserted
    // first, ends up last and catches whatever no ACCEPT rule above it takes.
    for (const QStringList *rule :
        { &m_ipv4RejectRule, &m_ipv4InterfaceRule, &m_ipv4HostRule, &m_ipv4LoopbackRule })
        insertRule(m_iptables, *rule);
    for (const QStringList *rule :
        { &m_ipv6RejectRule, &m_ipv6InterfaceRule, &m_ipv6HostRule, &m_ipv6LoopbackRule })
        insertRule(m_ip6tables, *rule);
}

void IpTablesLanBlocker::insertRule(const QString &program, const QStringList &rule) const
{
    if (rule.isEmpty())
        return;
    IpTablesCommand::run(program, QStringList { "-I", outputChain } + rule);
    IpTablesCommand::run(program, QStringList { "-I", forwardChain } + rule);
}

void IpTablesLanBlocker::removeJumps() const
{
    const QStringList toOutput = m_jumpArguments + QStringList { outputChain };
    const QStringList toForward = m_jumpArguments + QStringList { forwardChain };
    IpTablesCommand::deleteEveryCopy(m_iptables, QStringList { "OUTPUT" } + toOutput);
    IpTablesCommand::deleteEveryCopy(m_ip6tables, QStringList { "OUTPUT" } + toOutput);
    IpTablesCommand::deleteEveryCopy(m_iptables, QStringList { "FORWARD" } + toForward);
    IpTablesCommand::deleteEveryCopy(m_ip6tables, QStringList { "FORWARD" } + toForward);
}

void IpTablesLanBlocker::removeChains() const
{
    for (const QString &chain : { outputChain, forwardChain }) {
        IpTablesCommand::run(m_iptables, { "-F", chain });
        IpTablesCommand::run(m_ip6tables, { "-F", chain });
        IpTablesCommand::run(m_iptables, { "-X", chain });
        IpTablesCommand::run(m_ip6tables, { "-X", chain });
    }
}
