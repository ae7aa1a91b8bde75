#pragma once

#include "protection/IpTablesInstallation.h"
#include "protection/IpTablesRestoreSession.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What the firewall guards share: two chains per family fed from OUTPUT and
// FORWARD, an installation that goes in whole or is rolled back, and a
// removal that leaves the chains to the last guard of its kind alive in this
// process. Each kind keeps its own count, so one kind's guards never take
// out the other's chains.
class IpTablesGuard {
public:
    // What sets one kind of guard apart.
    struct Kind {
        // Starts the kind's log lines.
        QString name;
        // The traffic the jumps send to the chains, for the log.
        QString redirected;
        QString outputChain;
        QString forwardChain;
        // One jump per entry from each built-in chain, the custom chain
        // appended.
        QList<QStringList> jumpArguments;
    };

    IpTablesGuard(const IpTablesGuard &) = delete;
    IpTablesGuard &operator=(const IpTablesGuard &) = delete;

    // Why IPv6 traffic is not guarded; empty when it is.
    QString ipv6Failure() const { return m_installation.optionalFailure(); }

    // Every jump to the kind's chains, however many copies, and the chains;
    // true when all of it is gone.
    static bool removeEverything(
        const Kind &kind, const QString &iptables, const QString &ip6tables);
    // What guards of the kind left behind after a run that ended abnormally;
    // nothing while one of them lives here. False, with a warning, when a
    // tool is missing or a removal failed.
    static bool removeLeftovers(const Kind &kind, int liveGuards,
        const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates);

protected:
    // liveGuards: the kind's count, raised once the guard is in force. The
    // last guard of its kind takes the jumps and chains with it.
    IpTablesGuard(const Kind &kind, int &liveGuards);
    ~IpTablesGuard();

    // Locates the tools, makes the chains and jumps, lets addRules fill the
    // chains and applies it all; throws with nothing of the guard left in
    // place when an IPv4 command fails.
    void install(const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates,
        const std::function<void()> &addRules);

    QString m_iptables;
    QString m_ip6tables;
    IpTablesInstallation m_installation;

private:
    // Per kind, by its output chain.
    static QHash<QString, IpTablesInstallation::Kind> &allLayers();
    // The layers of the kind's guards in each program.
    static IpTablesInstallation::Kind &layers(const Kind &kind);
    // Whether a guard of any kind put rules into the program's filter table,
    // which is then there.
    static bool tableHeld(const QString &program);
    // Everything of the kind in one program's tables; true when it is gone.
    // installedHere: this process made the chains, so the listing waits for
    // a refused removal batch.
    static bool removeFrom(const Kind &kind, const QString &program, bool installedHere);

    // The restore tools stay up from the first guard of a connection to
    // the last.
    IpTablesRestoreSession::Hold m_restoreTools;
    const Kind &m_kind;
    int &m_liveGuards;
    bool m_inForce = false;
};
