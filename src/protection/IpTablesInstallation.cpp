#include "protection/IpTablesInstallation.h"

#include "protection/IpTablesCommand.h"
#include "protection/IpTablesCommandFailed.h"
#include "protection/IpTablesRemovalBatch.h"

#include <QDebug>

IpTablesInstallation::IpTablesInstallation(Kind &kind) : m_kind(kind) { }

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
        Program &state = m_kind[program];
        if (program == optionalProgram && !state.failure.isEmpty()) {
            // A guard of the kind that lives met the same tool failing.
            m_optionalFailure = state.failure;
            continue;
        }
        if (chainsExpected && share(program))
            continue;
        try {
            applyBatch(program, chainsExpected);
        } catch (const IpTablesCommandFailed &error) {
            if (program != optionalProgram)
                throw;
            m_optionalFailure = error.message();
            state.failure = m_optionalFailure;
        }
    }
    m_pendingChains.clear();
    m_pendingRules.clear();
}

QList<QStringList> IpTablesInstallation::pendingRules(const QString &program) const
{
    QList<QStringList> rules;
    for (const Entry &rule : m_pendingRules) {
        if (rule.program == program)
            rules.append(rule.arguments);
    }
    return rules;
}

bool IpTablesInstallation::share(const QString &program)
{
    const QList<std::weak_ptr<Layer>> &layers = m_kind[program].layers;
    for (auto newer = layers.crbegin(); newer != layers.crend(); ++newer) {
        const std::shared_ptr<Layer> layer = newer->lock();
        if (!layer)
            continue;
        if (layer->rules != pendingRules(program))
            return false;
        qDebug().noquote() << program + ": these rules are in force already";
        m_layers.append(layer);
        return true;
    }
    return false;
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
    const QList<QStringList> rules = pendingRules(program);
    for (const QStringList &rule : rules)
        batch.append(QStringList { QStringLiteral("-I") } + rule);
    if (!IpTablesCommand::restore(program, batch, failure))
        return false;
    m_chains += made;
    const auto layer = std::make_shared<Layer>(Layer { program, rules });
    m_layers.append(layer);
    Program &state = m_kind[program];
    state.layers.append(layer);
    state.used = true;
    return true;
}

void IpTablesInstallation::removeInsertedRules()
{
    for (const std::shared_ptr<Layer> &layer : releaseLayers()) {
        IpTablesRemovalBatch::remove(
            layer->program, deletions(*layer), [layer] { removeAlone(*layer); });
    }
}

bool IpTablesInstallation::holdsAnything(const Kind &kind, const QString &program)
{
    return kind.value(program).used;
}

QList<std::shared_ptr<IpTablesInstallation::Layer>> IpTablesInstallation::releaseLayers()
{
    QList<std::shared_ptr<Layer>> alone;
    for (const std::shared_ptr<Layer> &layer : qAsConst(m_layers)) {
        if (layer.use_count() > 1)
            continue;
        // No later guard may share what is about to go.
        QList<std::weak_ptr<Layer>> &layers = m_kind[layer->program].layers;
        for (int i = layers.size() - 1; i >= 0; --i) {
            if (layers.at(i).lock() == layer)
                layers.removeAt(i);
        }
        alone.append(layer);
    }
    m_layers.clear();
    return alone;
}

QList<QStringList> IpTablesInstallation::deletions(const Layer &layer)
{
    QList<QStringList> batch;
    for (const QStringList &rule : layer.rules)
        batch.append(QStringList { QStringLiteral("-D") } + rule);
    return batch;
}

void IpTablesInstallation::removeAlone(const Layer &layer)
{
    // One batch, which the tool applies whole: nothing in between is ever in
    // force. A rule taken out by someone else makes it refuse the batch.
    QString failure;
    if (IpTablesCommand::restore(layer.program, deletions(layer), &failure))
        return;
    qDebug().noquote() << "Firewall removal batch refused, rule by rule: " + failure;
    // Oldest first, so the REJECT goes before the ACCEPT rules: "-D" takes
    // the topmost copy, which may be a newer guard's, and an ACCEPT taken
    // first would leave that guard's REJECT above the copy still standing.
    for (const QStringList &rule : layer.rules)
        IpTablesCommand::deleteOneCopy(layer.program, rule);
}

void IpTablesInstallation::rollBack()
{
    // At once: the failed installation throws next.
    for (const std::shared_ptr<Layer> &layer : releaseLayers())
        removeAlone(*layer);
    for (const Entry &chain : qAsConst(m_chains))
        IpTablesCommand::run(chain.program, QStringList { "-X" } + chain.arguments);
}
