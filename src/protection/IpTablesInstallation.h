#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What one guard put into the firewall, so that exactly that can be taken out
// again: on a failed installation, or when other guards of its kind still
// live and need the chains and the rules they share with it. The chains and
// rules are collected first and go in with one batch per program, which the
// tool applies whole or not at all.
class IpTablesInstallation {
public:
    // "-N" in the batch; a chain that exists already when the batch goes in
    // counts as made by someone else.
    void createChain(const QString &program, const QString &chain);
    // "-I" with the rule (a chain and the rule's tokens) in the batch.
    void insert(const QString &program, const QStringList &rule);
    // Applies each program's batch, the programs in the order they first came
    // up; a refused batch is tried once more after listing the program's
    // chains, without those that exist. Throws IpTablesCommandFailed at the
    // first listing or retried batch that fails; the batches before it stay
    // recorded. A failure of the optional program is only noted: nothing of
    // its batch went in, and the others go on. chainsExpected: the chains are
    // likely there already, and the first batch leaves out their "-N".
    void apply(const QString &optionalProgram = QString(), bool chainsExpected = false);
    // Why the optional program's part is missing; empty when it went in.
    QString optionalFailure() const { return m_optionalFailure; }
    // Deletes one copy of each inserted rule in one batch per program, or,
    // when the tool refuses it, one by one, oldest first; copies of the same
    // rule are alike, so whichever goes, the others' rules stay, and no step
    // rejects what a guard that stays lets through. Goes into an open
    // IpTablesRemovalBatch.
    void removeInsertedRules() const;
    // Also deletes the chains this installation made.
    void rollBack() const;

private:
    struct Entry {
        QString program;
        QStringList arguments;
    };

    QStringList programs() const;
    QList<QStringList> deletions(const QString &program) const;
    static void removeAlone(
        const QString &program, const QList<QStringList> &batch, const QList<Entry> &rules);
    void applyBatch(const QString &program, bool chainsExpected);
    // existing: null to make every pending chain of the program.
    bool applyBatch(const QString &program, const QStringList *existing, QString *failure);

    QList<Entry> m_pendingChains;
    QList<Entry> m_pendingRules;
    QList<Entry> m_rules;
    QList<Entry> m_chains;
    QString m_optionalFailure;
};
