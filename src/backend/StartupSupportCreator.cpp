#include "backend/StartupSupportCreator.h"

#include "backend/NullVpnStartupSupport.h"
#include "backend/OpenConnectVpnStartupSupport.h"
#include "backend/OpenVpnVpnStartupSupport.h"
#include "tunnels/ipsec/IpSecVpnStartupSupport.h"

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createOpenVpnStartupSupport(
    OsAbstraction *os, const ConnectVia *connectVia) const
{
    return QSharedPointer<OpenVpnVpnStartupSupport>::create(os, connectVia);
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createOpenConnectStartupSupport(
    OsAbstraction *os, const ConnectVia *connectVia) const
{
    return QSharedPointer<OpenConnectVpnStartupSupport>::create(os, connectVia);
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createWireGuardStartupSupport(
    OsAbstraction *) const
{
    return {};
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createIpSecStartupSupport(
    OsAbstraction *os) const
{
    return QSharedPointer<IpSecVpnStartupSupport>::create(os);
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createNullStartupSupport() const
{
    return QSharedPointer<NullVpnStartupSupport>::create();
}
