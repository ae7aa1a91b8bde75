#include "backend/StartupSupportCreator.h"

#include "backend/NullVpnStartupSupport.h"
#include "backend/OpenConnectVpnStartupSupport.h"
#include "backend/OpenVpnVpnStartupSupport.h"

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
    OsAbstraction *) const
{
    return {};
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createNullStartupSupport() const
{
    return QSharedPointer<NullVpnStartupSupport>::create();
}
