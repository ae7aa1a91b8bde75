#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QObject>

class IpPoolList;

// Answers the remote query with the first usable pool address, and draws the
// pools anew after several reconnects that never reached CONNECTED.
class IpPoolHandler : public QObject, public NullHandler, public OpenVpnStateNullHandler {
    Q_OBJECT

public:
    // Reconnects without CONNECTED before the pools are drawn anew.
    static constexpr int reconnectsBeforeReset = 3;

    IpPoolHandler(IpPoolList &pools, int noReconnectReset);

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;
    void onRemote(Remote &remote) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;

private:
    IpPoolList &m_pools;
    bool m_noReconnectReset;
    int m_reconnectCount = 0;
};
