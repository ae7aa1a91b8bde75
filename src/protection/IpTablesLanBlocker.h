#pragma once

#include "os/LookUpAllowance.h"
#include "protection/IpTablesCommand.h"
#include "protection/IpTablesGuard.h"
#include "protection/LanBlokerAbstract.h"

#include <QList>
#include <QString>
#include <QStringList>

// The kill switch over iptables and ip6tables: while it exists, every packet
// the machine sends or forwards is rejected unless it leaves through the VPN
// interface, goes to the VPN server or another allowed host (a proxy the
// tunnel runs through) or goes to the loopback network; what the machine
// sends by a link other than the tunnel's with another link's address as its
// sender is rejected, whatever its destination. The constructor
// installs two chains fed from OUTPUT and FORWARD. Guards of a reconnect or a
// clean-up may overlap: a guard takes out only its own copies while others
// live, and the last one removes every jump (also those of crashed runs) and
// the chains.
class IpTablesLanBlocker : public LanBlokerAbstract, public IpTablesGuard {
public:
    static const QString outputChain;
    static const QString forwardChain;

    // An empty interface name or host installs no rule for it; so does a
    // value that fails the link-name or address check. Throws
    // IpTablesNotFound before any command when a tool is missing, and
    // IpTablesCommandFailed, with nothing of its own left in place, when an
    // IPv4 command fails. Where the IPv6 firewall cannot be set (no kernel
    // support, a listing that fails) the IPv4 half stays in force and
    // ipv6Failure() says why. The look-ups let the engine's own sockets
    // reach the name servers (and HTTPS) while an attempt starts. The
    // candidates are for tests.
    IpTablesLanBlocker(const QString &interfaceName, const QString &remoteServer,
        const QStringList &allowedHosts = {},
        const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
        const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates(),
        const LookUpAllowance &lookUps = {});
    ~IpTablesLanBlocker() override;

    static const Kind &kind();
    // Guards alive in this process.
    static int liveGuards();

private:
    void buildRules(const QStringList &allowedHosts);
    void buildLookUpRules(const LookUpAllowance &lookUps);
    void insertRules();
    void insertRule(const QString &program, const QStringList &rule);

    static int s_liveGuards;

    QString m_interfaceName;
    QString m_remoteServer;
    QStringList m_ipv4RejectRule;
    QStringList m_ipv4InterfaceRule;
    QList<QStringList> m_ipv4HostRules;
    QStringList m_ipv4LoopbackRule;
    QStringList m_ipv6RejectRule;
    QStringList m_ipv6InterfaceRule;
    QList<QStringList> m_ipv6HostRules;
    QStringList m_ipv6LoopbackRule;
    // Output chain only, at its head: a forwarded packet's sender is another's.
    QStringList m_ipv4SenderRule;
    QStringList m_ipv6SenderRule;
    // Output chain only: the owner is unknown to forwarded packets.
    QList<QStringList> m_ipv4LookUpRules;
    QList<QStringList> m_ipv6LookUpRules;
};
