#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// What one guard put into the firewall, so that exactly that can be taken out
// again: on a failed installation, or when other guards of its kind still
// live and need the chains and the rules they share with it. The chains and
// rules are collected first and go in with one batch per program, which the
// tool applies whole or not at all.
//
// What one batch put into a program is a layer. A guard whose rules for a
// program are those of its kind's newest layer there shares that layer
// instead of running the program: a copy right above an equal one changes
// nothing. A layer's rules go when the last guard sharing it goes.
class IpTablesInstallation {
public:
    struct Layer {
        QString program;
        QList<QStringList> rules;
    };
    // What the guards of one kind hold in one program while any of them
    // lives: its layers, oldest first, whether any batch went in, and why
    // the program failed them.
    struct Program {
        QList<std::weak_ptr<Layer>> layers;
        bool used = false;
        QString failure;
    };
    // Per program path.
    using Kind = QHash<QString, Program>;

    explicit IpTablesInstallation(Kind &kind);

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
    // its batch went in, and the others go on; while a guard of the kind
    // lives, the next ones do not try that program again. chainsExpected:
    // the chains are likely there already, and the first batch leaves out
    // their "-N"; only then may an equal layer be shared.
    void apply(const QString &optionalProgram = QString(), bool chainsExpected = false);
    // Why the optional program's part is missing; empty when it went in.
    QString optionalFailure() const { return m_optionalFailure; }
    // Deletes one copy of each rule of the layers no other guard shares, in
    // one batch per program, or, when the tool refuses it, one by one,
    // oldest first; copies of the same rule are alike, so whichever goes,
    // the others' rules stay, and no step rejects what a guard that stays
    // lets through. Goes into an open IpTablesRemovalBatch.
    void removeInsertedRules();
    // Also deletes the chains this installation made.
    void rollBack();
    // Whether a guard of the kind put anything into the program since the
    // kind's last guard went.
    static bool holdsAnything(const Kind &kind, const QString &program);

private:
    struct Entry {
        QString program;
        QStringList arguments;
    };

    QList<QStringList> pendingRules(const QString &program) const;
    bool share(const QString &program);
    // The layers only this installation holds, which it lets go of.
    QList<std::shared_ptr<Layer>> releaseLayers();
    static QList<QStringList> deletions(const Layer &layer);
    static void removeAlone(const Layer &layer);
    void applyBatch(const QString &program, bool chainsExpected);
    // existing: null to make every pending chain of the program.
    bool applyBatch(const QString &program, const QStringList *existing, QString *failure);

    Kind &m_kind;
    QList<Entry> m_pendingChains;
    QList<Entry> m_pendingRules;
    QList<std::shared_ptr<Layer>> m_layers;
    QList<Entry> m_chains;
    QString m_optionalFailure;
};
