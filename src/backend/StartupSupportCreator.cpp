#include "backend/StartupSupportCreator.h"

#include "backend/NullVpnStartupSupport.h"
#include "backend/OpenConnectVpnStartupSupport.h"
#include "backend/OpenVpnVpnStartupSupport.h"
#include "backend/WireGuardVpnStartupSupport.h"
#include "protection/WireGuardApiCreator.h"
#include "tunnels/wireguard/WireGuardApiCreatorImpl.h"

// Until then the links would only log their setup requests.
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
    return QSharedPointer<OpenConnectVpnStartupSupport>::create(os, connectVia);
}

QSharedPointer<VpnStartupSupport> StartupSupportCreator::createWireGuardStartupSupport(
    OsAbstraction *os) const
{
    return QSharedPointer<WireGuardVpnStartupSupport>::create(os);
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
