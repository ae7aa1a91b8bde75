/*
 * Adds up time over several runs: finished runs are summed in m_accumulated, while the current one
 * is measured from m_startTime on each query. An invalid start time marks the clock as stopped.
 */
#include "base/ConnectionClock.h"

#include "base/Duration.h"

namespace {

// The start time of a clock that is not running.
const QDateTime stoppedTime;

} // namespace

ConnectionClock::ConnectionClock(Now now) : m_now(std::move(now)), m_startTime(stoppedTime) { }

bool ConnectionClock::isRunning() const
{
    return m_startTime != stoppedTime;
}

void ConnectionClock::start()
{
    // A second start() keeps the first start time, so no running time is lost.
    if (!isRunning())
        m_startTime = m_now();
}

void ConnectionClock::stop()
{
    if (!isRunning())
        return;
    // Added before the start time is cleared, since runningMs() gives 0 once stopped.
    m_accumulated += runningMs();
    m_startTime = stoppedTime;
}

void ConnectionClock::reset()
{
    stop();
    m_accumulated = 0;
}

qint64 ConnectionClock::runningMs() const
{
    if (!isRunning())
        return 0;
    return m_now().toMSecsSinceEpoch() - m_startTime.toMSecsSinceEpoch();
}

qint64 ConnectionClock::elapsedMs() const
{
    return m_accumulated + runningMs();
}

QString ConnectionClock::toString() const
{
    return Duration(elapsedMs()).toString();
}

qint64 ConnectionClock::elapsedSecondsSince(const QDateTime &t)
{
    return QDateTime::currentSecsSinceEpoch() - t.toSecsSinceEpoch();
}
