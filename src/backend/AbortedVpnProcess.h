#pragma once

#include "backend/VpnProcess.h"
#include "messaging/VpnStartupResult.h"

class DisconnectedState;

// The start-up gave up. Tells the frontend it is disconnected at once and
// replays the start-up result whenever asked.
class AbortedVpnProcess : public VpnProcess {
public:
    // The frontend is used here only.
    AbortedVpnProcess(
        const VpnStartupResult &result, VpnFrontend &frontend, const DisconnectedState &state);

    bool canStart() const override;
    void sendStartupResult(VpnFrontend &frontend) override;
    void sendConnectedState(VpnFrontend &frontend, const ConnectedState &state) override;
    void sendCredentials(const QString &user, const QString &password) override;
    void stop() override;
    void sendStartupProgress(VpnFrontend &frontend, const VpnStartupProgress &progress) override;

private:
    const VpnStartupResult m_result;
};
