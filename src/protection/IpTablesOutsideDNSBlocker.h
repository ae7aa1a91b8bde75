#pragma once

#include "protection/IpTablesCommand.h"
#include "protection/IpTablesGuard.h"
#include "protection/OutsideDnsBlokerAbstract.h"

#include <QString>
#include <QStringList>

// Keeps name look-ups from leaking past the tunnel: while it exists, every
// packet to port 53 (TCP or UDP) that the machine sends or forwards is
// rejected unless it leaves through the VPN interface, goes to the VPN server
// or another allowed host, or stays on the loopback network (a local stub
// resolver that forwards into the tunnel). Only DNS traffic is sent into its
// two chains. While other guards of the kind live, a guard takes out only its
// own copies; the last one removes every jump (also those of crashed runs)
// and the chains.
class IpTablesOutsideDNSBlocker : public OutsideDnsBlokerAbstract, public IpTablesGuard {
public:
    static const QString outputChain;
    static const QString forwardChain;

    // An empty interface name or host installs no rule for it; so does a
    // value that fails the link-name or address check. Throws
    // IpTablesNotFound before any command when a tool is missing, and
    // IpTablesCommandFailed, with nothing of its own left in place, when an
    // IPv4 command fails. Where the IPv6 firewall cannot be set (no kernel
    // support, a listing that fails) the IPv4 half stays in force and
    // ipv6Failure() says why. The candidates are for tests.
    IpTablesOutsideDNSBlocker(const QString &interfaceName, const QString &remoteServer,
        const QStringList &allowedHosts = {},
        const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
        const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());
    ~IpTablesOutsideDNSBlocker() override;

    static const Kind &kind();
    // Guards alive in this process.
    static int liveGuards();

private:
    void buildRules(const QStringList &allowedHosts);
    void insertRules();
    void insertGroup(
        const QString &program, const QStringList &tcpRule, const QStringList &udpRule);

    static int s_liveGuards;

    QString m_interfaceName;
    QString m_remoteServer;
    QStringList m_ipv4RejectTcpRule;
    QStringList m_ipv4RejectUdpRule;
    QStringList m_ipv4InterfaceTcpRule;
    QStringList m_ipv4InterfaceUdpRule;
    QList<QStringList> m_ipv4HostTcpRules;
    QList<QStringList> m_ipv4HostUdpRules;
    QStringList m_ipv4LoopbackTcpRule;
    QStringList m_ipv4LoopbackUdpRule;
    QStringList m_ipv6RejectTcpRule;
    QStringList m_ipv6RejectUdpRule;
    QStringList m_ipv6InterfaceTcpRule;
    QStringList m_ipv6InterfaceUdpRule;
    QList<QStringList> m_ipv6HostTcpRules;
    QList<QStringList> m_ipv6HostUdpRules;
    QStringList m_ipv6LoopbackTcpRule;
    QStringList m_ipv6LoopbackUdpRule;
};
