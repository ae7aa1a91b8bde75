/*
 * Resolves host names one at a time and gathers the answers in a JSON object that is saved once,
 * when the names run out. The steps form a loop: lookUpNextHostname() takes a name, doLookUp()
 * sends it off, and onHostLookedUp() stores the answer and takes the next. All look-ups share the
 * one m_lookup, so m_awaitingAnswer keeps start() from beginning a second while one is in flight.
 * m_stopped halts the loop between look-ups.
 */
#include "LocalDnsJsonRefresh.h"

#include "protection/DnsJson.h"
#include "protection/IpPoolInterface.h"

#include <QDebug>
#include <QMetaEnum>
#include <QSet>

// Going through a QSet drops duplicates, so a name listed twice is looked up once; the order of
// the look-ups is not that of the list given.
LocalDnsJsonRefresh::LocalDnsJsonRefresh(
    const QStringList &hostnames, const QList<QHostAddress> &forwarders, bool stamp)
    : m_dnsJson(DnsJson::loadLocal()),
      m_hostnames(QSet<QString>(hostnames.cbegin(), hostnames.cend()).values()),
      m_hostnameListSize(hostnames.size()),
      m_stamp(stamp),
      m_lookup(forwarders)
{
    connect(&m_lookup, &UnboundDnsLookup::finished, this, &LocalDnsJsonRefresh::onHostLookedUp);
}

void LocalDnsJsonRefresh::start()
{
    m_stopped = false;
    // Taking a name now would overlap the look-up in flight; its answer
    // takes the next name instead.
    if (!m_awaitingAnswer)
        lookUpNextHostname();
}

void LocalDnsJsonRefresh::stop()
{
    m_stopped = true;
}

QDateTime LocalDnsJsonRefresh::lastUpdate() const
{
    return DnsJson::lastUpdate(m_dnsJson);
}

void LocalDnsJsonRefresh::lookUpNextHostname()
{
    // m_next moves on as a name is taken, so reaching the size means that all have been taken. An
    // empty list comes here on the first call.
    if (m_next >= m_hostnames.size()) {
        if (m_stamp)
            DnsJson::setLastUpdate(m_dnsJson);
        DnsJson::saveLocal(m_dnsJson);
        emit dnslookupfinished();
        return;
    }
    m_currentHostname = m_hostnames[m_next++];
    ++m_currentIndex;
    emit lookingUpHostname(m_currentHostname, m_currentIndex, m_hostnameListSize);
    doLookUp();
}

void LocalDnsJsonRefresh::doLookUp()
{
    if (m_stopped)
        return;
    qDebug() << "LocalDnsJsonRefresh: look up Ips for hostname: " << m_currentHostname;
    m_lookup.setName(m_currentHostname);
    // An empty name or one that is already an IP address has nothing to resolve: the pass moves
    // straight on, and no answer is awaited or stored for it.
    if (m_currentHostname.isEmpty() || !QHostAddress(m_currentHostname).isNull()) {
        qDebug() << "LocalDnsJsonRefresh: no look up is needed for: " << m_currentHostname;
        lookUpNextHostname();
        return;
    }
    // Set before lookup(), so that an answer delivered within that call would still have its reset
    // in onHostLookedUp() count.
    m_awaitingAnswer = true;
    m_lookup.lookup();
}

void LocalDnsJsonRefresh::onHostLookedUp()
{
    qDebug() << "onHostLookedUp()";
    m_awaitingAnswer = false;
    // A failed look-up leaves the host's data as it was loaded from the cache, and the pass goes
    // on with the next name.
    if (m_lookup.error() != Unbound::ERROR_NONE) {
        qWarning() << "LocalDnsJsonRefresh Warning: DNS Lookup failed for: " << m_currentHostname
                   << " errorStr: " << m_lookup.errorString() << " error code: "
                   << QMetaEnum::fromType<Unbound::Error>().valueToKey(m_lookup.error());
    } else {
        qDebug() << "LocalDnsJsonRefresh: look up done for: " << m_currentHostname;
        QList<QHostAddress> kept;
        for (const QHostAddress &address : m_lookup.hostAddresses()) {
            if (m_lookup.name().compare(m_currentHostname, Qt::CaseInsensitive) == 0
                && address.protocol() == QAbstractSocket::IPv4Protocol
                && isUsableIpAddress(address)) {
                kept.append(address);
            } else {
                qDebug() << "Ignoring additional record for hostname: " << m_lookup.name()
                         << " IP: " << address;
            }
        }
        DnsJson::updateHost(m_dnsJson, m_currentHostname, kept);
    }
    // A stopped pass keeps its place for the next start, unless the answer
    // was the last one awaited: then it ends here.
    if (m_stopped && m_next < m_hostnames.size())
        return;
    lookUpNextHostname();
}
