#pragma once

class ConnectedState;
class QString;
class VpnFrontend;
class VpnStartupProgress;

// Where the VPN process stands, as the engine sees it. Each state is
// immutable: a change of state replaces the engine's object.
class VpnProcess {
public:
    virtual ~VpnProcess() = default;

    // May a start request begin now.
    virtual bool canStart() const = 0;
    virtual void sendStartupResult(VpnFrontend &frontend) = 0;
    virtual void sendConnectedState(VpnFrontend &frontend, const ConnectedState &state) = 0;
    virtual void sendCredentials(const QString &user, const QString &password) = 0;
    virtual void stop() = 0;
    virtual void sendStartupProgress(VpnFrontend &frontend, const VpnStartupProgress &progress) = 0;
};
