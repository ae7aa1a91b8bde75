#pragma once

#include "protection/IpTablesCommand.h"
#include "protection/LanBlokerAbstract.h"

#include <QString>
#include <QStringList>

// The kill switch over iptables and ip6tables: while it exists, every packet
// the machine sends or forwards is rejected unless it leaves through the VPN
// interface, goes to the VPN server or goes to the loopback network. The
// constructor installs two chains fed from OUTPUT and FORWARD, the destructor
// removes every jump to them (also those of earlier guards) and the chains.
class IpTablesLanBlocker : public LanBlokerAbstract {
public:
    static const QString outputChain;
    static const QString forwardChain;

    // An empty interface name or remote server installs no rule for it; so does
    // a value that IpTablesArguments refuses. Throws IpTablesNotFound before
    // any command when a tool is missing. The candidates are for tests.
    IpTablesLanBlocker(const QString &interfaceName, const QString &remoteServer,
        const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
        const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());
    ~IpTablesLanBlocker() override;
    IpTablesLanBlocker(const IpTablesLanBlocker &) = delete;
    IpTablesLanBlocker &operator=(const IpTablesLanBlocker &) = delete;

private:
    void createChains() const;
    void insertJumps() const;
    void buildRules();
    void insertRules() const;
    void insertRule(const QString &program, const QStringList &rule) const;
    void removeJumps() const;
    void removeChains() const;

    QString m_iptables;
    QString m_ip6tables;
    QStringList m_jumpArguments;
    QString m_interfaceName;
    QString m_remoteServer;
    QStringList m_ipv4RejectRule;
    QStringList m_ipv4InterfaceRule;
    QStringList m_ipv4HostRule;
    QStringList m_ipv4LoopbackRule;
    QStringList m_ipv6RejectRule;
    QStringList m_ipv6InterfaceRule;
    QStringList m_ipv6HostRule;
    QStringList m_ipv6LoopbackRule;
};
