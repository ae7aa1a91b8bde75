#pragma once

#include "backend/VpnProcess.h"

// A start-up runs: only its progress reaches the frontend.
class StartingVpnProcess : public VpnProcess {
public:
    bool canStart() const override;
    void sendStartupResult(VpnFrontend &frontend) override;
    void sendConnectedState(VpnFrontend &frontend, const ConnectedState &state) override;
    void sendCredentials(const QString &user, const QString &password) override;
    void stop() override;
    void sendStartupProgress(VpnFrontend &frontend, const VpnStartupProgress &progress) override;
};
