/*
 * Runs one name look-up at a time on its own Unbound object and keeps a copy of the outcome,
 * because the query itself is soon deleted. lookup() submits and connects, and onFinished() copies
 * the result, adds a reason if the ports were taken, and passes the signal on.
 */
#include "UnboundDnsLookup.h"

#include "os/linux/LookUpPorts.h"
#include "protection/UnboundAsyncQuery.h"

#include <QDebug>
#include <algorithm>

const QString UnboundDnsLookup::portsTakenReason
    = QStringLiteral("The ports for name look-ups are taken by another program.");

UnboundDnsLookup::UnboundDnsLookup(const QList<QHostAddress> &forwarders, QObject *parent)
    : QObject(parent), m_forwarders(forwarders)
{
    m_unbound.setForwarders(forwarders);
}

void UnboundDnsLookup::lookup()
{
    m_hostAddresses.clear();
    // Cancelling runs onFinished() for the old query before this returns, so it must happen before
    // m_currentQuery is replaced.
    abort();
    m_currentQuery = m_unbound.resolveAsync(m_name);
    connect(m_currentQuery, &UnboundAsyncQuery::finished, this, &UnboundDnsLookup::onFinished);
}

void UnboundDnsLookup::abort()
{
    if (m_currentQuery)
        m_currentQuery->cancel();
}

bool UnboundDnsLookup::isFinished() const
{
    return m_currentQuery.isNull() || m_finished;
}

void UnboundDnsLookup::onFinished(const UnboundAsyncQuery &asyncQuery)
{
    // Cleared before the signal below: a handler may call lookup() again, and clearing afterwards
    // would lose the new query.
    m_currentQuery.clear();
    m_error = asyncQuery.error();
    m_errorString = asyncQuery.errorString();
    m_finished = asyncQuery.isFinished();
    m_hostAddresses = asyncQuery.hostAddresses();
    m_failureReason.clear();
    // The library only tells a server failure; a look-up with no port to
    // send from fails at once with it.
    if (m_error == Unbound::ERROR_RESOLVER && portsAreTaken()) {
        m_failureReason = portsTakenReason;
        qWarning().noquote() << "Looking up " + m_name + ": " + m_failureReason;
    }
    emit finished();
}

bool UnboundDnsLookup::portsAreTaken() const
{
    // Without forwarders the library asks the root servers over IPv4.
    QList<QAbstractSocket::NetworkLayerProtocol> families;
    for (const QHostAddress &forwarder : m_forwarders) {
        if (!families.contains(forwarder.protocol()))
            families.append(forwarder.protocol());
    }
    // all_of() is true for an empty list, which would report the ports as taken without asking.
    if (families.isEmpty())
        families.append(QAbstractSocket::IPv4Protocol);
    const LookUpPorts ports = LookUpPorts::get();
    // One family with a free port is enough for false: with IPv4 taken and IPv6 free, the failure
    // is left to the servers.
    return std::all_of(
        families.cbegin(), families.cend(), [&ports](QAbstractSocket::NetworkLayerProtocol family) {
            return ports.areAllTaken(family);
        });
}
