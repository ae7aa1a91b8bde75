/*
 * Lets only one user open TCP connections to a port over loopback, by dropping the first packet of
 * everybody else's. The constructor finds the programs for the address, builds one rule and
 * installs it in a shared chain, which the first guard creates. Failures are kept in m_failure
 * instead of thrown, and whatever was installed is taken back. The count of live guards decides
 * whether release() removes one rule or the whole chain.
 */
#include "protection/IpTablesWebSocketGuard.h"

#include "protection/IpTablesNotFound.h"

#include <QDebug>

const QString IpTablesWebSocketGuard::chain = QStringLiteral("KELVORAN_WEBSOCKET_OUTPUT");
// Packets pass the raw table before the filter table, so a DROP here holds even where a filter
// rule accepts loopback traffic.
const QString IpTablesWebSocketGuard::table = QStringLiteral("raw");

int IpTablesWebSocketGuard::s_liveGuards = 0;

namespace {

QStringList jumpToChain()
{
    return { QStringLiteral("OUTPUT"), QStringLiteral("-j"), IpTablesWebSocketGuard::chain };
}

} // namespace

IpTablesWebSocketGuard::IpTablesWebSocketGuard(const QHostAddress &address, quint16 port,
    uint owner, const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    // Any stands for both families at once and its protocol is neither IPv4 nor IPv6, so it needs
    // a test of its own.
    const bool anyAddress = address == QHostAddress::Any;
    QStringList programs;
    try {
        if (anyAddress || address.protocol() == QAbstractSocket::IPv4Protocol)
            programs << IpTablesCommand::locate(iptablesCandidates);
        if (anyAddress || address.protocol() == QAbstractSocket::IPv6Protocol)
            programs << IpTablesCommand::locate(ip6tablesCandidates);
    } catch (const IpTablesNotFound &error) {
        m_failure = error.message();
    }
    if (programs.isEmpty() && m_failure.isEmpty())
        m_failure = QStringLiteral("no address to guard");

    // A wildcard address is no destination a packet carries, so -d is left out for it and the port
    // is guarded on all loopback addresses.
    m_rule = QStringList { "-o", "lo" };
    if (!anyAddress && !address.isNull() && address != QHostAddress::AnyIPv4
        && address != QHostAddress::AnyIPv6)
        m_rule << "-d" << address.toString();
    m_rule += QStringList { "-p", "tcp", "--dport", QString::number(port), "--syn", "-m", "owner",
        "!", "--uid-owner", QString::number(owner), "-j", "DROP" };

    for (const QString &program : qAsConst(programs)) {
        // Also stops before the first program when locating the second one failed.
        if (!m_failure.isEmpty())
            break;
        QList<QStringList> batch;
        if (s_liveGuards == 0) {
            // Nothing else of the chain lives: what is there, a crashed run left.
            removeLeftoversFrom(program);
            batch << QStringList { "-N", chain };
            batch << QStringList { "-I" } + jumpToChain();
        }
        batch << QStringList { "-A", chain } + m_rule;
        // Only programs that took the batch are noted, so release() undoes no more than was done.
        if (IpTablesCommand::restore(program, batch, &m_failure, table))
            m_programs << program;
    }
    // Counted once per guard, however many programs it uses, and only when all of them succeeded.
    if (m_failure.isEmpty()) {
        ++s_liveGuards;
        qDebug().noquote() << "WebSocket guard: only user " + QString::number(owner)
                + " may connect to port " + QString::number(port);
        return;
    }
    release();
    qWarning().noquote() << "WebSocket guard: other users' connections to port "
            + QString::number(port) + " are not kept off: " + m_failure;
}

IpTablesWebSocketGuard::~IpTablesWebSocketGuard()
{
    // Empty after a failed construction, which was never counted and so must not lower the count.
    if (m_programs.isEmpty())
        return;
    --s_liveGuards;
    release();
}

void IpTablesWebSocketGuard::release()
{
    // The chain stays for the guards that live on.
    for (const QString &program : qAsConst(m_programs)) {
        if (s_liveGuards == 0)
            removeEverything(program);
        else
            IpTablesCommand::deleteOneCopy(program, QStringList { chain } + m_rule, table);
    }
    m_programs.clear();
}

bool IpTablesWebSocketGuard::removeLeftoversFrom(const QString &program)
{
    // One listing where, as almost always, nothing was left.
    QStringList chains;
    QString failure;
    // A failed listing proves nothing, so it leads to the full removal as well.
    if (IpTablesCommand::listChains(program, &chains, &failure, table) && !chains.contains(chain))
        return true;
    return removeEverything(program);
}

// Tries the usual form in one step first. In the fallback the jumps go before the chain, because
// iptables will not delete a chain that is still referred to; the chain is tried even if some
// jumps remain.
bool IpTablesWebSocketGuard::removeEverything(const QString &program)
{
    if (IpTablesCommand::removeJumpsAndChains(program, { jumpToChain() }, { chain }, table))
        return true;
    // Jumps of other forms or copies of them, or no chain at all.
    const bool jumpsGone = IpTablesCommand::deleteJumpsTo(program, { chain }, table);
    return IpTablesCommand::removeChain(program, chain, table) && jumpsGone;
}

bool IpTablesWebSocketGuard::removeLeftovers(
    const QStringList &iptablesCandidates, const QStringList &ip6tablesCandidates)
{
    if (s_liveGuards > 0) {
        qDebug() << "WebSocket guard: a guard is in force, no leftover rules to remove";
        return true;
    }
    QStringList programs;
    try {
        programs << IpTablesCommand::locate(iptablesCandidates)
                 << IpTablesCommand::locate(ip6tablesCandidates);
    } catch (const IpTablesNotFound &error) {
        qWarning().noquote() << "Error while removing leftover WebSocket guard rules: "
                + error.message();
        return false;
    }
    bool removed = true;
    // &= does not short-circuit, so the second program is cleared even when the first one failed.
    for (const QString &program : qAsConst(programs))
        removed &= removeLeftoversFrom(program);
    if (!removed)
        qWarning() << "WebSocket guard: leftover rules could not all be removed";
    return removed;
}
