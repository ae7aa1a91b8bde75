/*
 * Declares a handler that implements each state callback itself instead of inheriting empty ones,
 * since any state but CONNECTED has to end the running time. The connected state is held by
 * reference and must outlive the handler.
 */
#pragma once

#include "base/ConnectionClock.h"
#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QDateTime>

class ConnectedState;

// Keeps the connection times of the engine's connected state: how often the
// tunnel reached CONNECTED, since when it is tried, how long it was connected.
class ConnectionTimerHandler : public NullHandler, public OpenVpnStateHandler {
public:
    // The time source can be replaced, and the start date, the connected date and the clock all
    // use the same one.
    explicit ConnectionTimerHandler(
        ConnectedState &connectedState, ConnectionClock::Now now = &QDateTime::currentDateTime);

    void onState(OpenVpnState &state) override;

    void onConnecting(OpenVpnState &state) override;
    void onTcpConnect(OpenVpnState &state) override;
    void onWait(OpenVpnState &state) override;
    void onResolve(OpenVpnState &state) override;
    void onAuth(OpenVpnState &state) override;
    void onGetConfig(OpenVpnState &state) override;
    void onAssignIp(OpenVpnState &state) override;
    void onAddRoutes(OpenVpnState &state) override;
    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;
    void onExiting(OpenVpnState &state) override;
    void onOtherState(OpenVpnState &state) override;

private:
    void notConnected();
    void publish();

    ConnectedState &m_connectedState;
    // Must stay declared above m_startedAt and m_clock: members are initialised in declaration
    // order, and both initialisers use it.
    ConnectionClock::Now m_now;
    int m_connectionCount = 0;
    QDateTime m_startedAt;
    // In milliseconds, and renewed only by notConnected(), so it does not advance during a
    // connection.
    qint64 m_connectionTime = 0;
    QDateTime m_connectedAt;
    ConnectionClock m_clock;
};
