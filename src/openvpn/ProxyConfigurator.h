#pragma once

#include "openvpn/events/NullHandler.h"

// Sends the tunnel through the user's own HTTP or SOCKS5 proxy.
class ProxyConfigurator : public NullHandler {
public:
    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
};
