#pragma once

#include "protection/WireGuardApi.h"
#include "tunnels/wireguard/WireGuardSetupConfig.h"

class WireGuardApiCallbacks;
class WireGuardConfig;

// The API of a user's own WireGuard configuration: the file already holds
// what a setup service would answer, so every setup is answered at once from
// it and nothing is sent anywhere.
class WireGuardApiDirectCallback : public WireGuardApi {
public:
    // The callbacks are not owned and outlive the object.
    WireGuardApiDirectCallback(const WireGuardConfig &config, WireGuardApiCallbacks *callbacks);

    // Both report onSetupSuccess before they return.
    void setupConnection(const QString &, const QString &, const QString &) override;
    void setupConnectionForceDynamicIp(const QString &, const QString &, const QString &) override;
    // Nothing to tell anyone: reports onTeardownResponse before it returns.
    void tearDownConnection(const QString &) override;
    void reAuthConnect(const QString &, const QString &, const QString &) override { }
    void setHost(const QString &) override { }
    void setPort(int) override { }

private:
    WireGuardSetupConfig m_config;
    WireGuardApiCallbacks *m_callbacks;
};
