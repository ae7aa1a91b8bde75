#pragma once

// What a frontend keeps of the last connection state, whichever message it was.
class VpnConnectionState {
public:
    virtual ~VpnConnectionState() = default;

    // The black-hole routes keep traffic from leaving outside a tunnel.
    virtual bool isNetworkGloballyProtected() const = 0;
    virtual bool isVpnActive() const = 0;
    virtual bool rememberCredentials() const = 0;
};
