#pragma once

#include "protection/IpTablesCommand.h"
#include "protection/OutsideDnsBlokerAbstract.h"

#include <QString>
#include <QStringList>

// Keeps name look-ups from leaking past the tunnel: while it exists, every
// packet to port 53 (TCP or UDP) that the machine sends or forwards is
// rejected unless it leaves through the VPN interface or goes to the VPN
// server. Only DNS traffic is sent into its two chains. The destructor removes
// every jump to them (also those of earlier guards) and the chains, which is
// what makes a guard made and dropped at once a clean-up.
class IpTablesOutsideDNSBlocker : public OutsideDnsBlokerAbstract {
public:
    static const QString outputChain;
    static const QString forwardChain;

    // An empty interface name or remote server installs no rule for it; so does
    // a value that IpTablesArguments refuses. Throws IpTablesNotFound before
    // any command when a tool is missing. The candidates are for tests.
    IpTablesOutsideDNSBlocker(const QString &interfaceName, const QString &remoteServer,
        const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
        const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());
    ~IpTablesOutsideDNSBlocker() override;
    IpTablesOutsideDNSBlocker(const IpTablesOutsideDNSBlocker &) = delete;
    IpTablesOutsideDNSBlocker &operator=(const IpTablesOutsideDNSBlocker &) = delete;

private:
    // One jump from a built-in chain to a custom chain for one protocol.
    struct Jump {
        QString program;
        QString builtInChain;
        QStringList arguments;
        QString customChain;
        QStringList rule() const;
    };

    QList<Jump> jumps() const;
    void createChains() const;
    void insertJumps() const;
    void buildRules();
    void insertRules() const;
    void insertGroup(
        const QString &program, const QStringList &tcpRule, const QStringList &udpRule) const;
    void removeJumps() const;
    void removeChains() const;

    QString m_iptables;
    QString m_ip6tables;
    QStringList m_tcpJumpArguments;
    QStringList m_udpJumpArguments;
    QString m_interfaceName;
    QString m_remoteServer;
    QStringList m_ipv4RejectTcpRule;
    QStringList m_ipv4RejectUdpRule;
    QStringList m_ipv4InterfaceTcpRule;
    QStringList m_ipv4InterfaceUdpRule;
    QStringList m_ipv4HostTcpRule;
    QStringList m_ipv4HostUdpRule;
    QStringList m_ipv6RejectTcpRule;
    QStringList m_ipv6RejectUdpRule;
    QStringList m_ipv6InterfaceTcpRule;
    QStringList m_ipv6InterfaceUdpRule;
    QStringList m_ipv6HostTcpRule;
    QStringList m_ipv6HostUdpRule;
};
