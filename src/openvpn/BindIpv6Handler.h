#pragma once

#include "events/NullHandler.h"

class OsAbstraction;

// Switches the system's IPv6 leak protection on when the command asks for it,
// and off whenever the tunnel ends.
class BindIpv6Handler : public NullHandler {
public:
    explicit BindIpv6Handler(OsAbstraction &os);

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;

private:
    OsAbstraction &m_os;
};
