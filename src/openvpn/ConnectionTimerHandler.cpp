/*
 * Turns state events into connection times and publishes them to the shared connected state.
 * CONNECTED raises the count and starts the clock; every other state goes through notConnected(),
 * which stops the clock and takes its reading. Each path ends in publish(), which hands over all
 * four values together.
 */
#include "openvpn/ConnectionTimerHandler.h"

#include "messaging/ConnectedState.h"

ConnectionTimerHandler::ConnectionTimerHandler(
    ConnectedState &connectedState, ConnectionClock::Now now)
    : m_connectedState(connectedState), m_now(now), m_startedAt(m_now()), m_clock(m_now)
{
    // Publishing from the constructor replaces an earlier connection's values at once with count
    // 0, time 0 and no connected-since date.
    m_clock.reset();
    publish();
}

void ConnectionTimerHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void ConnectionTimerHandler::onConnected(OpenVpnState &)
{
    ++m_connectionCount;
    m_clock.start();
    m_connectedAt = m_now();
    publish();
}

void ConnectionTimerHandler::notConnected()
{
    // Stopped before it is read, so the published time no longer grows. A negative reading is
    // raised to 0.
    m_clock.stop();
    m_connectionTime = qMax<qint64>(0, m_clock.elapsedMs());
    // A null date says that the tunnel is not connected now.
    m_connectedAt = QDateTime();
    publish();
}

void ConnectionTimerHandler::publish()
{
    m_connectedState.setConnectionTimes(
        m_connectionCount, m_startedAt, m_connectionTime, m_connectedAt);
}

void ConnectionTimerHandler::onConnecting(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onTcpConnect(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onWait(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onResolve(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onAuth(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onGetConfig(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onAssignIp(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onAddRoutes(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onReconnecting(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onExiting(OpenVpnState &)
{
    notConnected();
}
void ConnectionTimerHandler::onOtherState(OpenVpnState &)
{
    notConnected();
}
