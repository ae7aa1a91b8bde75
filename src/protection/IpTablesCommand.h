#pragma once

#include <QString>
#include <QStringList>

// Runs the iptables and ip6tables commands of the firewall guards, each in a
// fresh CommandRunner (as root, with the tools' usual time-outs); batches go
// to the restore tools of IpTablesRestoreSession.
class IpTablesCommand {
public:
    static const int startTimeoutMs = 10000;
    static const int finishTimeoutMs = 10000;
    // Copies of one rule that a removal deletes at most. Every guard that was
    // made and not destroyed leaves one copy; far fewer than this ever pile up.
    static const int maximumCopies = 100;

    // The guards' table unless another is named; commands name only others.
    static QString filterTable() { return QStringLiteral("filter"); }

    static QStringList iptablesCandidates();
    static QStringList ip6tablesCandidates();
    // The first candidate that exists; throws IpTablesNotFound when none does.
    static QString locate(const QStringList &candidates);

    // Whether the command ended normally with exit code 0. When not, and a
    // failure text is asked for, it names the command and what the tool said.
    static bool run(
        const QString &program, const QStringList &arguments, QString *failure = nullptr);
    // The chains of the table that exist, from one listing. False, with the
    // failure text, when the listing fails.
    static bool listChains(const QString &program, QStringList *chains, QString *failure,
        const QString &table = filterTable());
    // Those of the programs whose listing shows any of the chains, and those
    // whose listing fails, so that a removal is tried all the same. A jump
    // needs its chain: the others have nothing of the chains left.
    static QStringList holdingAnyChain(const QStringList &programs, const QStringList &chains);
    // Hands the commands (each an option such as "-N" or "-I" with its
    // tokens; a "-w" and its value are left out) to "<program>-restore
    // --noflush" as one batch, which the tool applies whole or not at all
    // (through IpTablesRestoreSession, so while guards live the tool is
    // already up). A token that the batch format would split or unquote
    // fails the batch before anything runs.
    static bool restore(const QString &program, const QList<QStringList> &commands,
        QString *failure, const QString &table = filterTable());
    // Deletes one copy of the rule (a chain and the rule's tokens); a failure
    // is logged.
    static bool deleteOneCopy(
        const QString &program, const QStringList &rule, const QString &table = filterTable());
    // Deletes the rule while "-C" finds a copy of it. Stops at the first check
    // that does not succeed, at a deletion that fails, and after maximumCopies
    // deletions, so a check that cannot finish or a deletion without effect
    // never keeps it going. True when a check that ran to its end found no
    // copy left.
    static bool deleteEveryCopy(const QString &program, const QStringList &rule);
    // Deletes every rule of the table that jumps or goes to one of the
    // chains, whatever its matches and wherever it sits (a hand edit, an
    // older version's form), found in the table's listing: any such rule
    // keeps a chain from being deleted. True when a listing shows none left.
    static bool deleteJumpsTo(
        const QString &program, const QStringList &chains, const QString &table = filterTable());
    // Flushes and deletes the chain; true when it is gone afterwards, also
    // when it never existed.
    static bool removeChain(
        const QString &program, const QString &chain, const QString &table = filterTable());
    // Deletes the chains in one restore batch when no rule refers to them:
    // each is declared, which makes a missing one and empties one that is
    // there, and deleted. False, with nothing changed, when the tool refuses
    // it (a jump to a chain is left, no table for the family).
    static bool removeUnreferencedChains(const QString &program, const QStringList &chains);
    // Its batch commands.
    static QList<QStringList> unreferencedChainRemovals(const QStringList &chains);
    // The batch commands below: one deletion of each jump, then the chains
    // flushed and deleted.
    static QList<QStringList> jumpAndChainRemovals(
        const QList<QStringList> &jumps, const QStringList &chains);
    // Deletes one copy of each jump (a chain and the rule's tokens), then
    // flushes and deletes the chains, in one restore batch. A chain still
    // referred to cannot be deleted and a missing jump cannot be, so the tool
    // takes the batch only when each jump was there exactly once beside the
    // chains' own rules: then nothing of them is left, as after
    // deleteEveryCopy and removeChain. False, with nothing changed, otherwise.
    static bool removeJumpsAndChains(const QString &program, const QList<QStringList> &jumps,
        const QStringList &chains, const QString &table = filterTable());
};
