#pragma once

#include "protection/IpTablesCommand.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

// Keeps other local users' connections off the port the WebSocket server
// listens on while it lives: their connection requests are dropped as they
// leave the program that makes them, so however fast another user opens
// connections, none reaches the listener's accept queue, where they would
// crowd out the frontends of the client's own user. The rule sits in the
// raw table, ahead of every filter rule that lets loopback traffic pass
// (the kill switch's among them), in its own chain fed from OUTPUT. Only
// packets sent on this machine have an owner to match, and loopback
// connections are such.
//
// The first guard of a process takes out what a crashed run left of the
// chain; the last takes the chain with it. A guard that cannot be set says
// why in the log and leaves nothing behind.
class IpTablesWebSocketGuard {
public:
    static const QString chain;
    static const QString table;

    // For connections to the address (any address: all of the port's) and
    // port from every user but owner. The candidates are for tests.
    IpTablesWebSocketGuard(const QHostAddress &address, quint16 port, uint owner,
        const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
        const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());
    ~IpTablesWebSocketGuard();
    IpTablesWebSocketGuard(const IpTablesWebSocketGuard &) = delete;
    IpTablesWebSocketGuard &operator=(const IpTablesWebSocketGuard &) = delete;

    bool isInForce() const { return !m_programs.isEmpty(); }
    // Why the guard is not in force; empty when it is.
    QString failure() const { return m_failure; }

    // Removes what guards of a run that ended abnormally left behind; nothing
    // while a guard lives here. False, with a warning, when a tool is missing
    // or a removal failed.
    static bool removeLeftovers(
        const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
        const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());

private:
    // Takes this guard's rule out again, and the chain when no guard is left.
    void release();
    // Every jump to the chain and the chain, from one program's table, when
    // its listing shows the chain.
    static bool removeLeftoversFrom(const QString &program);
    static bool removeEverything(const QString &program);

    static int s_liveGuards;

    // The programs that hold the rule.
    QStringList m_programs;
    QStringList m_rule;
    QString m_failure;
};
