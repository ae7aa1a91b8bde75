#pragma once

#include "openvpn/HandlerProductCreator.h"

// The start-up supports of this build, for the connection parameters. The
// engine installs one at start (StartupProductCreator::install).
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
