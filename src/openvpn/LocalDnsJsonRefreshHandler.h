#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"
#include "protection/DnsJsonRefreshScheduler.h"

// Refreshes the local cache of server addresses while the tunnel is
// connected: the first pass some delay after CONNECTED, none after the
// tunnel reconnects, exits, fails to start or ends.
class LocalDnsJsonRefreshHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    static constexpr unsigned defaultFirstPassDelayMs = 180000;

    // The host names are those of every server site known now.
    explicit LocalDnsJsonRefreshHandler(unsigned firstPassDelayMs = defaultFirstPassDelayMs,
        int intervalMs = DnsJsonRefreshScheduler::defaultIntervalMs);

    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;
    void onExiting(OpenVpnState &state) override;

private:
    DnsJsonRefreshScheduler m_scheduler;
    unsigned m_firstPassDelay;
};
