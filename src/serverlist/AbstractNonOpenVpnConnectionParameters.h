#pragma once

#include "serverlist/ConnectionParameters.h"

// The parameters of a tunnel type other than OpenVPN, or of none: there is no
// cipher, digest or obfuscation to choose, so those questions get the same
// neutral answers everywhere.
class AbstractNonOpenVpnConnectionParameters : public ConnectionParameters {
public:
    bool hasCipherOption() const override;
    bool hasAuthOption() const override;
    QString auth() const override;
    SecureTunnelMode secureTunnelMode() const override;
    int shadowSocksPort() const override;
    int wsTunnelPort() const override;
    BackendOpenVpnConfigCipher cipherSettings() const override;

protected:
    AbstractNonOpenVpnConnectionParameters() = default;
};
