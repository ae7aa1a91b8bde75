#include "protection/IpTablesInstallation.h"

#include "protection/IpTablesCommand.h"
#include "protection/IpTablesCommandFailed.h"
#include "protection/IpTablesRemovalBatch.h"

#include <QDebug>

void IpTablesInstallation::createChain(const QString &program, const QString &chain)
{
    m_pendingChains.append({ program, { chain } });
}

void IpTablesInstallation::insert(const QString &program, const QStringList &rule)
{
    m_pendingRules.append({ program, rule });
}

void IpTablesInstallation::apply(const QString &optionalProgram, bool chainsExpected)
{
    QStringList programs;
    for (const QList<Entry> *pending : { &m_pendingChains, &m_pendingRules }) {
        for (const Entry &entry : *pending) {
            if (!programs.contains(entry.program))
                programs.append(entry.program);
        }
    }
    for (const QString &program : qAsConst(programs)) {
        try {
            applyBatch(program, chainsExpected);
        } catch (const IpTablesCommandFailed &error) {
            if (program != optionalProgram)
                throw;
            m_optionalFailure = error.message();
        }
    }
    m_pendingChains.clear();
    m_pendingRules.clear();
}

void IpTablesInstallation::applyBatch(const QString &program, bool chainsExpected)
{
    // The first guess spares a listing: the listing is asked for only when
    // the tool refused the batch, which it applies whole or not at all.
    QStringList expected;
    if (chainsExpected) {
        for (const Entry &chain : qAsConst(m_pendingChains))
            expected.append(chain.arguments.first());
    }
    QString failure;
    if (applyBatch(program, chainsExpected ? &expected : nullptr, &failure))
        return;
    qDebug().noquote() << "Firewall batch refused, retried without the chains that exist: "
            + failure;
    QStringList existing;
    if (!IpTablesCommand::listChains(program, &existing, &failure))
        throw IpTablesCommandFailed(failure);
    if (!applyBatch(program, &existing, &failure))
        throw IpTablesCommandFailed(failure);
}

bool IpTablesInstallation::applyBatch(
    const QString &program, const QStringList *existing, QString *failure)
{
    QList<Entry> made;
    QList<QStringList> batch;
    for (const Entry &chain : qAsConst(m_pendingChains)) {
        // Another guard of the kind, or a run that ended abnormally, made it.
        if (chain.program != program || (existing && existing->contains(chain.arguments.first())))
            continue;
        made.append(chain);
        batch.append(QStringList { QStringLiteral("-N") } + chain.arguments);
    }
    QList<Entry> inserted;
    for (const Entry &rule : qAsConst(m_pendingRules)) {
        if (rule.program != program)
            continue;
        inserted.append(rule);
        batch.append(QStringList { QStringLiteral("-I") } + rule.arguments);
    }
    if (!IpTablesCommand::restore(program, batch, failure))
        return false;
    m_chains += made;
    m_rules += inserted;
    return true;
}

void IpTablesInstallation::removeInsertedRules() const
{
    for (const QString &program : programs()) {
        const QList<QStringList> batch = deletions(program);
        const QList<Entry> rules = m_rules;
        IpTablesRemovalBatch::remove(
            program, batch, [program, batch, rules] { removeAlone(program, batch, rules); });
    }
}

QStringList IpTablesInstallation::programs() const
{
    QStringList programs;
    for (const Entry &entry : m_rules) {
        if (!programs.contains(entry.program))
            programs.append(entry.program);
    }
    return programs;
}

QList<QStringList> IpTablesInstallation::deletions(const QString &program) const
{
    QList<QStringList> batch;
    for (const Entry &entry : m_rules) {
        if (entry.program == program)
            batch.append(QStringList { QStringLiteral("-D") } + entry.arguments);
    }
    return batch;
}

void IpTablesInstallation::removeAlone(
    const QString &program, const QList<QStringList> &batch, const QList<Entry> &rules)
{
    // One batch, which the tool applies whole: nothing in between is ever in
    // force. A rule taken out by someone else makes it refuse the batch.
    QString failure;
    if (IpTablesCommand::restore(program, batch, &failure))
        return;
    qDebug().noquote() << "Firewall removal batch refused, rule by rule: " + failure;
    // Oldest first, so the REJECT goes before the ACCEPT rules: "-D" takes
    // the topmost copy, which may be a newer guard's, and an ACCEPT taken
    // first would leave that guard's REJECT above the copy still standing.
    for (const Entry &entry : rules) {
        if (entry.program == program)
            IpTablesCommand::deleteOneCopy(entry.program, entry.arguments);
    }
}

void IpTablesInstallation::rollBack() const
{
    // At once: the failed installation throws next.
    for (const QString &program : programs())
        removeAlone(program, deletions(program), m_rules);
    for (const Entry &chain : m_chains)
        IpTablesCommand::run(chain.program, QStringList { "-X" } + chain.arguments);
}
