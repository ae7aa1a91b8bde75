#include "DnsJsonRefreshScheduler.h"

#include <QtGlobal>

#include <climits>
#include <utility>

DnsJsonRefreshScheduler::DnsJsonRefreshScheduler(
    const QList<QHostAddress> &forwarders, int intervalMs, Clock clock)
    : m_interval(intervalMs), m_forwarders(forwarders), m_clock(std::move(clock))
{
    connect(&m_timer, &QTimer::timeout, this, &DnsJsonRefreshScheduler::startLookUp);
    // A member, not a fire-and-forget single shot, so that stop() can
    // withdraw it and a second start() replaces it.
    m_firstPass.setSingleShot(true);
    connect(&m_firstPass, &QTimer::timeout, this, &DnsJsonRefreshScheduler::startTimer);
}

DnsJsonRefreshScheduler::~DnsJsonRefreshScheduler()
{
    if (m_refresh)
        m_refresh->stop();
}

void DnsJsonRefreshScheduler::makeRefresh()
{
    // Answers arrive inside the look-up's poll step, so a finished refresh
    // is released later, never while it is still reporting.
    m_refresh = QSharedPointer<LocalDnsJsonRefresh>(
        new LocalDnsJsonRefresh(m_hostnames, m_forwarders, true), &QObject::deleteLater);
    connect(m_refresh.data(), &LocalDnsJsonRefresh::dnslookupfinished, this,
        &DnsJsonRefreshScheduler::onDnslookupfinished);
}

qint64 DnsJsonRefreshScheduler::firstPassDelay(
    const QDateTime &now, const QDateTime &lastUpdate, unsigned delayMs, int intervalMs)
{
    // A stamp in the future (the clock was set back) counts as just made,
    // not as one that postpones the refresh without end.
    const qint64 elapsed = qMax<qint64>(0, lastUpdate.msecsTo(now));
    if (elapsed < intervalMs)
        return qint64(delayMs) + intervalMs - elapsed;
    return delayMs;
}

void DnsJsonRefreshScheduler::start(unsigned delayMs)
{
    if (!m_refresh)
        makeRefresh();
    const qint64 wait = firstPassDelay(m_clock(), m_refresh->lastUpdate(), delayMs, m_interval);
    m_firstPass.start(int(qMin<qint64>(wait, INT_MAX)));
}

void DnsJsonRefreshScheduler::stop()
{
    if (m_refresh)
        m_refresh->stop();
    m_firstPass.stop();
    m_timer.stop();
}

void DnsJsonRefreshScheduler::startTimer()
{
    m_timer.start(m_interval);
    startLookUp();
}

void DnsJsonRefreshScheduler::startLookUp()
{
    if (!m_refresh)
        makeRefresh();
    m_refresh->start();
}

void DnsJsonRefreshScheduler::onDnslookupfinished()
{
    m_refresh->stop();
    m_refresh.reset();
}
