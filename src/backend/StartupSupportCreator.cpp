/*
 * Makes one start-up support per call for the tunnel type asked for, and hands it over as a shared
 * pointer to the common interface. Constructing the creator has a side effect on the whole
 * process: it installs the WireGuard API creator. The transport goes only to the OpenVPN and
 * OpenConnect supports.
 */
#include "backend/StartupSupportCreator.h"

#include "backend/NullVpnStartupSupport.h"
#include "backend/OpenConnectVpnStartupSupport.h"
#include "backend/OpenVpnVpnStartupSupport.h"
#include "backend/WireGuardVpnStartupSupport.h"
#include "protection/WireGuardApiCreator.h"
#include "tunnels/ipsec/IpSecVpnStartupSupport.h"
#include "tunnels/wireguard/WireGuardApiCreatorImpl.h"

// From here on the WireGuard links talk to the real setup service; before,
// they only log their requests.
StartupSupportCreator::StartupSupportCreator()
{
    WireGuardApiCreator::install(QSharedPointer<WireGuardApiCreatorImpl>::create());
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createOpenVpnStartupSupport(
    OsAbstraction *os, const ConnectVia *connectVia) const
{
    return QSharedPointer<OpenVpnVpnStartupSupport>::create(os, connectVia);
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createOpenConnectStartupSupport(
    OsAbstraction *os, const ConnectVia *connectVia) const
{
    // The timing argument is left out, so the driver runs with the default values of
    // OpenConnectTiming.
    return QSharedPointer<OpenConnectVpnStartupSupport>::create(os, connectVia);
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createWireGuardStartupSupport(
    OsAbstraction *os) const
{
    return QSharedPointer<WireGuardVpnStartupSupport>::create(os);
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createIpSecStartupSupport(
    OsAbstraction *os) const
{
    return QSharedPointer<IpSecVpnStartupSupport>::create(os);
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createNullStartupSupport() const
{
    // The null support needs neither the OS layer nor a transport.
    return QSharedPointer<NullVpnStartupSupport>::create();
}
