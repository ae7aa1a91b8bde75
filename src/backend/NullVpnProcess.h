#pragma once

#include "backend/VpnProcess.h"

// Before the engine is built, and what the null start-up returns.
class NullVpnProcess : public VpnProcess {
public:
    bool canStart() const override;
    void sendStartupResult(VpnFrontend &frontend) override;
    void sendConnectedState(VpnFrontend &frontend, const ConnectedState &state) override;
    void sendCredentials(const QString &user, const QString &password) override;
    void stop() override;
    void sendStartupProgress(VpnFrontend &frontend, const VpnStartupProgress &progress) override;
};
