#include "protection/IpTablesGuard.h"

#include "protection/IpTablesCommand.h"
#include "protection/IpTablesCommandFailed.h"
#include "protection/IpTablesNotFound.h"
#include "protection/IpTablesRemovalBatch.h"

#include <QDebug>

#include <algorithm>

namespace {

QList<QStringList> jumps(
    const IpTablesGuard::Kind &kind, const QString &builtInChain, const QString &customChain)
{
    QList<QStringList> jumps;
    for (const QStringList &arguments : kind.jumpArguments)
        jumps.append(QStringList { builtInChain } + arguments + QStringList { customChain });
    return jumps;
}

QList<QStringList> allJumps(const IpTablesGuard::Kind &kind)
{
    return jumps(kind, QStringLiteral("OUTPUT"), kind.outputChain)
        + jumps(kind, QStringLiteral("FORWARD"), kind.forwardChain);
}

} // namespace

IpTablesGuard::IpTablesGuard(const Kind &kind, int &liveGuards)
    : m_installation(layers(kind)), m_kind(kind), m_liveGuards(liveGuards)
{
}

QHash<QString, IpTablesInstallation::Kind> &IpTablesGuard::allLayers()
{
    static QHash<QString, IpTablesInstallation::Kind> kinds;
    return kinds;
}

IpTablesInstallation::Kind &IpTablesGuard::layers(const Kind &kind)
{
    return allLayers()[kind.outputChain];
}

bool IpTablesGuard::tableHeld(const QString &program)
{
    const auto &kinds = allLayers();
    return std::any_of(kinds.cbegin(), kinds.cend(), [&program](const auto &kind) {
        return IpTablesInstallation::holdsAnything(kind, program);
    });
}

IpTablesGuard::~IpTablesGuard()
{
    if (!m_inForce)
        return;
    if (--m_liveGuards > 0) {
        m_installation.removeInsertedRules();
        return;
    }
    // The jumps and chains of the last guard go in the batch that takes out
    // any other guard's rules before them. A program that took no rule of
    // the kind (its tool failed them, as without IPv6 netfilter) only loses
    // chains a crash left there, with nothing listed.
    const Kind &kind = m_kind;
    const QStringList chains { kind.outputChain, kind.forwardChain };
    for (const QString &program : { m_iptables, m_ip6tables }) {
        if (!IpTablesInstallation::holdsAnything(layers(kind), program)) {
            IpTablesRemovalBatch::remove(program,
                IpTablesCommand::unreferencedChainRemovals(chains),
                [program, chains] { IpTablesCommand::removeUnreferencedChains(program, chains); });
            continue;
        }
        IpTablesRemovalBatch::remove(program,
            IpTablesCommand::jumpAndChainRemovals(allJumps(kind), chains), [&kind, program] {
                // Left in place they would go on deciding what passes.
                if (!removeFrom(kind, program, true)) {
                    qWarning().noquote()
                        << QStringLiteral("%1: its rules could not all be removed from %2; a "
                                          "clean-up (--cleanup) tries again")
                               .arg(kind.name, program);
                }
            });
    }
    layers(kind).clear();
}

void IpTablesGuard::install(const QStringList &iptablesCandidates,
    const QStringList &ip6tablesCandidates, const std::function<void()> &addRules)
{
    m_iptables = IpTablesCommand::locate(iptablesCandidates);
    m_ip6tables = IpTablesCommand::locate(ip6tablesCandidates);
    // The first guard of its kind tries every program afresh.
    if (m_liveGuards == 0)
        layers(m_kind).clear();
    try {
        qDebug().noquote() << m_kind.name + ": create custom chains";
        for (const QString &chain : { m_kind.outputChain, m_kind.forwardChain }) {
            m_installation.createChain(m_iptables, chain);
            m_installation.createChain(m_ip6tables, chain);
        }
        qDebug().noquote() << m_kind.name + ": redirect " + m_kind.redirected + " to custom chains";
        for (const auto &hook : { qMakePair(QStringLiteral("OUTPUT"), m_kind.outputChain),
                 qMakePair(QStringLiteral("FORWARD"), m_kind.forwardChain) }) {
            for (const QString &program : { m_iptables, m_ip6tables }) {
                for (const QStringList &jump : jumps(m_kind, hook.first, hook.second))
                    m_installation.insert(program, jump);
            }
        }
        addRules();
        // Half a guard beats none: without IPv6 netfilter the IPv4 rules stay.
        // A live guard of the kind has made the chains already.
        m_installation.apply(m_ip6tables, m_liveGuards > 0);
    } catch (const IpTablesCommandFailed &) {
        // A guard with a hole in it must not pass for one.
        m_installation.rollBack();
        throw;
    }
    ++m_liveGuards;
    m_inForce = true;
}

bool IpTablesGuard::removeEverything(
    const Kind &kind, const QString &iptables, const QString &ip6tables)
{
    // One listing per family spares the many checks below where nothing is
    // left. A batch goes first only where a guard of this process holds
    // rules: elsewhere it would create the filter table on a machine that
    // has none, and the clean-up must leave such a machine as it found it.
    // The batch drops the chains unless something refers to them.
    const QStringList chains { kind.outputChain, kind.forwardChain };
    QStringList unsettled;
    for (const QString &program : { iptables, ip6tables }) {
        if (!tableHeld(program) || !IpTablesCommand::removeUnreferencedChains(program, chains))
            unsettled.append(program);
    }
    const QStringList programs = IpTablesCommand::holdingAnyChain(unsettled, chains);
    bool removed = true;
    for (const QString &program : programs)
        removed &= removeFrom(kind, program, false);
    return removed;
}

bool IpTablesGuard::removeFrom(const Kind &kind, const QString &program, bool installedHere)
{
    const QStringList chains { kind.outputChain, kind.forwardChain };
    const QList<QStringList> jumps = allJumps(kind);
    // The usual case in one run; anything else rule by rule.
    if (IpTablesCommand::removeJumpsAndChains(program, jumps, chains))
        return true;
    if (installedHere && IpTablesCommand::holdingAnyChain({ program }, chains).isEmpty())
        return true;
    bool removed = true;
    for (const QStringList &jump : jumps)
        removed &= IpTablesCommand::deleteEveryCopy(program, jump);
    // Jumps of other forms (a hand edit, an older version's) keep the chains busy.
    removed &= IpTablesCommand::deleteJumpsTo(program, chains);
    for (const QString &chain : chains)
        removed &= IpTablesCommand::removeChain(program, chain);
    return removed;
}

bool IpTablesGuard::removeLeftovers(const Kind &kind, int liveGuards,
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    if (liveGuards > 0) {
        qDebug().noquote() << kind.name + ": a guard is in force, no leftover rules to remove";
        return true;
    }
    try {
        const QString iptables = IpTablesCommand::locate(iptablesCandidates);
        const QString ip6tables = IpTablesCommand::locate(ip6tablesCandidates);
        if (removeEverything(kind, iptables, ip6tables))
            return true;
        qWarning().noquote() << kind.name + ": leftover rules could not all be removed";
    } catch (const IpTablesNotFound &error) {
        qWarning().noquote() << "Error while removing leftover " + kind.name
                + " rules: " + error.message();
    }
    return false;
}
