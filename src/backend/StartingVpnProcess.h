#pragma once

#include "backend/VpnProcess.h"

#include <functional>

// A start-up runs: only its progress reaches the frontend, and a stop ends
// the start-up at once rather than after it.
class StartingVpnProcess : public VpnProcess {
public:
    // abortStartup: makes the running start-up give up at its next step.
    explicit StartingVpnProcess(std::function<void()> abortStartup);

    bool canStart() const override;
    void sendStartupResult(VpnFrontend &frontend) override;
    void sendConnectedState(VpnFrontend &frontend, const ConnectedState &state) override;
    void sendCredentials(const QString &user, const QString &password) override;
    void stop() override;
    void sendStartupProgress(VpnFrontend &frontend, const VpnStartupProgress &progress) override;

private:
    std::function<void()> m_abortStartup;
};
