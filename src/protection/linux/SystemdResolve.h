#pragma once

#include "os/DnsManager.h"

#include <QStringList>

// Where SystemdResolve looks for its tools, the first that exists winning.
// The defaults are the system's; tests point them at stand-ins.
struct SystemdResolveTools {
    QStringList resolveCtlCandidates { QStringLiteral("/sbin/resolvectl"),
        QStringLiteral("/bin/resolvectl") };
    // Never looked up through the search path, which the invoking user sets.
    QStringList systemCtlCandidates { QStringLiteral("/usr/bin/systemctl"),
        QStringLiteral("/bin/systemctl") };
};

// The DNS manager for machines whose resolver is systemd-resolved: per-link
// name servers through resolvectl, a permanent change through
// /etc/systemd/resolved.conf with /etc/resolv.conf pointed at the stub
// resolver. It keeps no copies, so saving and restoring do nothing and a
// pop of the DNS stack never undoes one of its changes.
//
// Every name server and link name reaches a root command or a root-written
// file only after it has been checked; a list with anything else changes
// nothing. Files are replaced by a rename, never removed first. Only the
// constructor throws.
class SystemdResolve : public DnsManager {
public:
    static constexpr int commandTimeoutMs = 10000;

    // Throws ResolveCtlNotFound when no resolvectl candidate exists.
    explicit SystemdResolve(const SystemdResolveTools &tools = SystemdResolveTools());

    // The servers of every link and the global ones.
    QList<QHostAddress> getDns() override;
    // Without duplicates, in the order resolvectl lists them.
    QList<QHostAddress> getDnsOfInterface(const QString &interfaceName) override;
    bool save(const QString &purpose, QString *problem) override;
    bool restore(const QString &purpose) override;
    // Reverts the link first, so nothing of an earlier setting stays.
    void setDnsOfInterface(const QStringList &nameServers, const QString &interfaceName) override;
    void setGlobalDns(const QStringList &nameServers) override;

    void runResolveCtl(const QStringList &arguments);

private:
    QList<QHostAddress> readDns(const QString &interfaceName);
    void restartResolver();

    QString m_resolveCtlPath;
    QStringList m_systemCtlCandidates;
};
