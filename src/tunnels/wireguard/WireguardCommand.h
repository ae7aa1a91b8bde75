#pragma once

#include "events/AbstractVpnCommand.h"

class OsAbstraction;

// The command a WireGuard tunnel hands its handlers while they prepare the
// start. No program runs: the kernel link is the tunnel, so every option a
// handler switches on has no effect. Only the IPv6 question is answered.
class WireguardCommand : public AbstractVpnCommand {
public:
    // Not owned; outlives the command.
    explicit WireguardCommand(OsAbstraction *os);

    bool isIpv6ProtectionRequired() const override;
    void start(QProcess &process) override;

private:
    OsAbstraction *m_os;
};
