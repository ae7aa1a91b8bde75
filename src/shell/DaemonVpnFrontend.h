#pragma once

#include "messaging/VpnFrontend.h"
#include "shell/Daemon.h"

class WhatIsMyLocation;

// Logs every event, keeps the process-wide server lists and stealth locations
// current, and stops the location query while an attempt starts and queries
// again once the VPN ended.
class DaemonVpnFrontend : public VpnFrontend, public Daemon {
public:
    explicit DaemonVpnFrontend(WhatIsMyLocation *whatIsMyLocation);

    void vpnDisconnectedState(const DisconnectedState &message) override;
    void vpnStartupProgress(const VpnStartupProgress &message) override;
    void vpnStartupResult(const VpnStartupResult &message) override;
    void vpnConnectionState(const ConnectedState &message) override;
    void error(const VpnFrontendErrorMessage &message) override;
    void fatalError(const VpnFrontendErrorMessage &message) override;
    void vpnTerminated(const VpnTerminationReport &message) override;
    void dismissFrontendMessage(quint64 messageId) override;
    void vpnPasswordRequest(const PasswordRequestMessage &message) override;
    void byteCount(const ByteCount &message) override;
    void newConfigDownloaded(const NewConfigDownloadedMessage &message) override;
    void advertisement(const AdvertisementMessage &message) override;

private:
    WhatIsMyLocation *m_whatIsMyLocation;
};
