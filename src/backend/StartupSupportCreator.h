#pragma once

#include "openvpn/HandlerProductCreator.h"

// The start-up supports of this build, for the connection parameters. The
// engine installs one at start (StartupProductCreator::install). IPsec has
// no support in this build: it answers an empty pointer, which the start-up
// reports as a tunnel type it cannot start.
class StartupSupportCreator : public HandlerProductCreator {
public:
    // Gives the WireGuard links of the process the real setup service's
    // client (WireGuardApiCreator::install).
    StartupSupportCreator();

    QSharedPointer<VpnStartupSupport> createOpenVpnStartupSupport(
        OsAbstraction *os, const ConnectVia *connectVia) const override;
    QSharedPointer<VpnStartupSupport> createOpenConnectStartupSupport(
        OsAbstraction *os, const ConnectVia *connectVia) const override;
    QSharedPointer<VpnStartupSupport> createWireGuardStartupSupport(
        OsAbstraction *os) const override;
    QSharedPointer<VpnStartupSupport> createIpSecStartupSupport(OsAbstraction *os) const override;
    QSharedPointer<VpnStartupSupport> createNullStartupSupport() const override;
};
