/*
 * Rejects what the machine sends or forwards except through the VPN interface, to allowed hosts or
 * to loopback, with extra openings for the engine's own name look-ups. The constructor passes
 * install() a callback that first builds every rule as a list of iptables arguments in the
 * members, then hands them to m_installation. Building must come first, since insertRules() reads
 * only those members and takes an empty one to mean that there is no such rule. Nearly every rule
 * exists twice, once per address family, because iptables and ip6tables take different addresses
 * and reject types.
 */
#include "protection/IpTablesLanBlocker.h"

#include "base/isValidLinkName.h"
#include "protection/IpTablesArguments.h"

#include <QDebug>

// iptables refuses chain names longer than 28 characters: this one has 26 and the forward one 27,
// which leaves little room for a longer prefix.
const QString IpTablesLanBlocker::outputChain = QStringLiteral("KELVORAN_LANBLOCKER_OUTPUT");
const QString IpTablesLanBlocker::forwardChain = QStringLiteral("KELVORAN_LANBLOCKER_FORWARD");

// Given to the base class along with kind(). The DNS blocker has a counter of its own, so the two
// sorts of guard are counted apart.
int IpTablesLanBlocker::s_liveGuards = 0;

IpTablesLanBlocker::IpTablesLanBlocker(const QString &interfaceName, const QString &remoteServer,
    const QStringList &allowedHosts, const QStringList &iptablesCandidates,
    const QStringList &ip6tablesCandidates, const LookUpAllowance &lookUps)
    : IpTablesGuard(kind(), s_liveGuards),
      m_interfaceName(interfaceName),
      m_remoteServer(remoteServer)
{
    qDebug().noquote() << "Creating LAN blocker using IpTables - interfaceName: " + interfaceName
            + " - remoteServer: " + remoteServer;
    // Runs in the body, once the name and server members that buildRules() reads are set. The
    // lambda holds the parameters by reference, so it must not outlive this constructor.
    install(iptablesCandidates, ip6tablesCandidates, [&] {
        buildRules(allowedHosts);
        buildLookUpRules(lookUps);
        insertRules();
    });
}

IpTablesLanBlocker::~IpTablesLanBlocker()
{
    qDebug() << "Destroying LAN blocker using IpTables";
}

const IpTablesGuard::Kind &IpTablesLanBlocker::kind()
{
    // The single jump has no match, so all traffic enters the chains. Its arguments end in -j,
    // ready for a chain name to follow. The object is built on the first call and copies the chain
    // names, which must be initialised by then.
    static const Kind lan { QStringLiteral("LAN blocker"), QStringLiteral("all traffic"),
        outputChain, forwardChain, { { "-w", "30", "-j" } } };
    return lan;
}

int IpTablesLanBlocker::liveGuards()
{
    return s_liveGuards;
}

void IpTablesLanBlocker::buildRules(const QStringList &allowedHosts)
{
    qDebug() << "LAN blocker: add block rule";
    // With no match of its own this rule takes any packet that reaches it. "-w 30" waits up to 30
    // seconds for the xtables lock instead of failing when another iptables run holds it.
    m_ipv4RejectRule
        = QStringList { "-j", "REJECT", "--reject-with", "icmp-admin-prohibited", "-w", "30" };
    m_ipv6RejectRule
        = QStringList { "-j", "REJECT", "--reject-with", "icmp6-adm-prohibited", "-w", "30" };

    if (!m_interfaceName.isEmpty()) {
        qDebug().noquote() << "LAN blocker: allow rule for interface: " + m_interfaceName;
        // A refused name leaves both interface rules empty. Tunnel traffic then gets no exception
        // of its own and ends at the reject rule unless another rule accepts it.
        if (isValidLinkName(m_interfaceName)) {
            m_ipv4InterfaceRule = QStringList { "-j", "ACCEPT", "-w", "30", "-o", m_interfaceName };
            m_ipv6InterfaceRule = m_ipv4InterfaceRule;
        } else {
            qWarning()
                << "LAN blocker: invalid interface name. Skipping ACCEPT rules to interface.";
        }
    }

    // The server first, then the hosts the tunnel runs through (proxies).
    for (const QString &allowed : QStringList { m_remoteServer } + allowedHosts) {
        if (allowed.isEmpty())
            continue;
        qDebug().noquote() << "LAN blocker: allow rule for host: " + allowed;
        const QHostAddress host = IpTablesArguments::hostAddress(allowed);
        // The address is handed over in its normal form, never as the text received.
        const QStringList hostRule { "--destination", host.toString(), "-j", "ACCEPT", "-w", "30" };
        // Text that is no address yields neither protocol, so its rule is built but never stored.
        if (host.protocol() == QAbstractSocket::IPv4Protocol) {
            qDebug() << "LAN blocker: host is IPv4 protocol";
            m_ipv4HostRules.append(hostRule);
        } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
            qDebug() << "LAN blocker: host is IPv6 protocol";
            m_ipv6HostRules.append(hostRule);
        } else {
            qWarning() << "LAN blocker: unknown host protocol. Skipping ACCEPT rules to host.";
        }
    }

    // A packet that leaves by a link with another link's address as its
    // sender, such as the kernel's reset to a stray segment that came in
    // through the tunnel, would reach the server by its host route outside
    // the tunnel: rejected on every link but the tunnel's own.
    const QStringList foreignSender { "-m", "addrtype", "!", "--src-type", "LOCAL",
        "--limit-iface-out" };
    // Tests the rule, not the name, so a name that failed the check cannot get into the sender
    // rule. With tun0 the rule starts "! -o tun0 -m addrtype ! --src-type LOCAL"; with no
    // interface rule it starts at "-m addrtype" and holds on every link.
    const QStringList exceptTunnel = m_ipv4InterfaceRule.isEmpty()
        ? QStringList()
        : QStringList { "!", "-o", m_interfaceName };
    m_ipv4SenderRule = exceptTunnel + foreignSender + m_ipv4RejectRule;
    m_ipv6SenderRule = exceptTunnel + foreignSender + m_ipv6RejectRule;

    qDebug() << "LAN blocker: allow rule for localhost";
    m_ipv4LoopbackRule = QStringList { "--destination", "127.0.0.1/8", "-j", "ACCEPT", "-w", "30" };
    m_ipv6LoopbackRule = QStringList { "--destination", "::1/128", "-j", "ACCEPT", "-w", "30" };
}

void IpTablesLanBlocker::buildLookUpRules(const LookUpAllowance &lookUps)
{
    if (lookUps.isEmpty())
        return;
    // An iptables port range that includes both ends: first 50000 and last 50009 give
    // "50000:50009", ten ports.
    const QString ports = QString::number(lookUps.firstLookUpPort) + QLatin1Char(':')
        + QString::number(lookUps.lastLookUpPort);
    qDebug().noquote() << "LAN blocker: allow the look-ups of user "
            + QString::number(lookUps.owner) + " from UDP ports " + ports;
    const QStringList owner { "-m", "owner", "--uid-owner", QString::number(lookUps.owner) };
    const QStringList accept { "-j", "ACCEPT", "-w", "30" };
    for (const QString &server : lookUps.nameServers) {
        const QHostAddress host = IpTablesArguments::hostAddress(server);
        QList<QStringList> *rules = nullptr;
        if (host.protocol() == QAbstractSocket::IPv4Protocol)
            rules = &m_ipv4LookUpRules;
        else if (host.protocol() == QAbstractSocket::IPv6Protocol)
            rules = &m_ipv6LookUpRules;
        if (!rules) {
            qWarning() << "LAN blocker: name server is no address. Skipping its look-ups.";
            continue;
        }
        qDebug().noquote() << "LAN blocker: allow look-ups to name server: " + host.toString();
        // Only the engine's resolver sends from these ports: other programs
        // of the user ask no name server in the clear. Its TCP connections
        // take any port, so none is let out.
        rules->append(QStringList { "-p", "udp", "--sport", ports, "--dport", "53", "--destination",
                          host.toString() }
            + owner + accept);
    }
    // Matches on port and owner without a destination address, so the same rule fits both
    // families.
    if (lookUps.https) {
        const QStringList rule = QStringList { "-p", "tcp", "--dport", "443" } + owner + accept;
        m_ipv4LookUpRules.append(rule);
        m_ipv6LookUpRules.append(rule);
    }
}

// Read each half from the bottom up to see the order in which packets meet the rules. With hosts A
// and B the output chain runs: foreign sender, look-ups, loopback, B, A, interface, reject.
void IpTablesLanBlocker::insertRules()
{
    // Each rule goes to the head of its chain, so the reject rule, inserted
    // first, ends up last and catches whatever no ACCEPT rule above it takes.
    insertRule(m_iptables, m_ipv4RejectRule);
    insertRule(m_iptables, m_ipv4InterfaceRule);
    for (const QStringList &rule : qAsConst(m_ipv4HostRules))
        insertRule(m_iptables, rule);
    insertRule(m_iptables, m_ipv4LoopbackRule);
    for (const QStringList &rule : qAsConst(m_ipv4LookUpRules))
        m_installation.insert(m_iptables, QStringList { outputChain } + rule);
    // Must be the last insertion. Below the host rules it would come too late, as their ACCEPT
    // would already have let the packet out. It skips insertRule() because that would put it in
    // the forward chain too.
    m_installation.insert(m_iptables, QStringList { outputChain } + m_ipv4SenderRule);
    insertRule(m_ip6tables, m_ipv6RejectRule);
    insertRule(m_ip6tables, m_ipv6InterfaceRule);
    for (const QStringList &rule : qAsConst(m_ipv6HostRules))
        insertRule(m_ip6tables, rule);
    insertRule(m_ip6tables, m_ipv6LoopbackRule);
    for (const QStringList &rule : qAsConst(m_ipv6LookUpRules))
        m_installation.insert(m_ip6tables, QStringList { outputChain } + rule);
    m_installation.insert(m_ip6tables, QStringList { outputChain } + m_ipv6SenderRule);
}

void IpTablesLanBlocker::insertRule(const QString &program, const QStringList &rule)
{
    // Without this check a missing interface rule would be inserted as a bare chain name, a rule
    // with neither match nor target.
    if (rule.isEmpty())
        return;
    m_installation.insert(program, QStringList { outputChain } + rule);
    m_installation.insert(program, QStringList { forwardChain } + rule);
}
