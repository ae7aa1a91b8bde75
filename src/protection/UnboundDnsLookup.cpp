#include "UnboundDnsLookup.h"

#include "protection/UnboundAsyncQuery.h"

UnboundDnsLookup::UnboundDnsLookup(const QList<QHostAddress> &forwarders, QObject *parent)
    : QObject(parent)
{
    m_unbound.setForwarders(forwarders);
}

void UnboundDnsLookup::lookup()
{
    m_hostAddresses.clear();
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
    m_currentQuery.clear();
    m_error = asyncQuery.error();
    m_errorString = asyncQuery.errorString();
    m_finished = asyncQuery.isFinished();
    m_hostAddresses = asyncQuery.hostAddresses();
    emit finished();
}
