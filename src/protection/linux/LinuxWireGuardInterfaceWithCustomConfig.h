#pragma once

#include "model/WireGuardConfig.h"
#include "protection/linux/AbstractLinuxWireGuardInterface.h"

// The interface of a WireGuard connection described by the user's own
// configuration: its key is the configuration's, and the setup is answered
// from the configuration without asking any server.
class LinuxWireGuardInterfaceWithCustomConfig : public AbstractLinuxWireGuardInterface {
public:
    // Throws WireGuardException, also when the configuration has no key.
    LinuxWireGuardInterfaceWithCustomConfig(OsAbstraction *owner, const WireGuardConfig &config,
        const WireGuardLinkOptions &options = {});

    void createWireGuardApi(QNetworkAccessManager *, WireGuardApiCallbacks *callbacks) override;
    bool needsCredentials() const override { return false; }
    void setUp(const QString &, const QString &) override;
    // The configuration's peers are all there is to keep.
    bool removeOtherPeers() override { return true; }

protected:
    QByteArray linkPrivateKey() const override;

private:
    WireGuardConfig m_config;
};
