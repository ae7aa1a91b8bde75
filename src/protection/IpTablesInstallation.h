#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What one guard put into the firewall, so that exactly that can be taken out
// again: on a failed installation, or when other guards of its kind still
// live and need the chains and the rules they share with it.
class IpTablesInstallation {
public:
    // "-N"; a chain that exists already counts as made. Throws
    // IpTablesCommandFailed.
    void createChain(const QString &program, const QString &chain);
    // "-I" with the rule (a chain and the rule's tokens). Throws
    // IpTablesCommandFailed.
    void insert(const QString &program, const QStringList &rule);
    // Deletes one copy of each inserted rule, newest first; copies of the
    // same rule are alike, so whichever goes, the others' rules stay.
    void removeInsertedRules() const;
    // Also deletes the chains this installation made.
    void rollBack() const;

private:
    struct Entry {
        QString program;
        QStringList arguments;
    };

    QList<Entry> m_rules;
    QList<Entry> m_chains;
};
