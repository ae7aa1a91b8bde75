#include "protection/IpTablesInstallation.h"

#include "protection/IpTablesCommand.h"
#include "protection/IpTablesCommandFailed.h"

void IpTablesInstallation::createChain(const QString &program, const QString &chain)
{
    QString failure;
    if (IpTablesCommand::run(program, { "-N", chain }, &failure)) {
        m_chains.append({ program, { chain } });
        return;
    }
    // Another guard of the kind, or a run that ended abnormally, made it.
    if (!IpTablesCommand::chainExists(program, chain))
        throw IpTablesCommandFailed(failure);
}

void IpTablesInstallation::insert(const QString &program, const QStringList &rule)
{
    QString failure;
    if (!IpTablesCommand::run(program, QStringList { "-I" } + rule, &failure))
        throw IpTablesCommandFailed(failure);
    m_rules.append({ program, rule });
}

void IpTablesInstallation::removeInsertedRules() const
{
    for (auto entry = m_rules.crbegin(); entry != m_rules.crend(); ++entry)
        IpTablesCommand::deleteOneCopy(entry->program, entry->arguments);
}

void IpTablesInstallation::rollBack() const
{
    removeInsertedRules();
    for (const Entry &chain : m_chains)
        IpTablesCommand::run(chain.program, QStringList { "-X" } + chain.arguments);
}
