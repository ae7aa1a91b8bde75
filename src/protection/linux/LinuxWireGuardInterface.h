#pragma once

#include "protection/linux/AbstractLinuxWireGuardInterface.h"

// The interface of a WireGuard connection to the provider's servers. Its
// private key is generated afresh for each interface or given by a dedicated
// site; it lives only in memory and in the link. The public key is always
// read back from the link.
class LinuxWireGuardInterface : public AbstractLinuxWireGuardInterface {
public:
    // Generates the key; forceDynamicIp asks the setup service for a dynamic
    // address (public sites). Throws WireGuardException.
    LinuxWireGuardInterface(
        OsAbstraction *owner, bool forceDynamicIp, const WireGuardLinkOptions &options = {});
    // A dedicated site's own key. Throws WireGuardException.
    LinuxWireGuardInterface(OsAbstraction *owner, const QByteArray &privateKey,
        const WireGuardLinkOptions &options = {});

    void createWireGuardApi(
        QNetworkAccessManager *networkManager, WireGuardApiCallbacks *callbacks) override;
    void tearDown() override;
    void setUp(const QString &userName, const QString &password) override;
    void reAuthenticate(const QString &userName, const QString &password) override;
    void setApiEndpoint(const QString &host, int port) override;

protected:
    QByteArray linkPrivateKey() const override;

private:
    bool m_forceDynamicIp;
    QByteArray m_privateKey;
};
