#include "protection/linux/LinuxNetworkProtectionFactory.h"

#include "protection/NullVpnInterface.h"
#include "protection/linux/LinuxTunInterface.h"
#include "protection/linux/LinuxWireGuardImpl.h"
#include "protection/linux/LinuxWireGuardNotFound.h"
#include "protection/linux/ResolvConf.h"
#include "protection/removeLeftoverOutsideDnsBlocker.h"

#include <QDebug>

LinuxNetworkProtectionFactory::LinuxNetworkProtectionFactory(const QString &wgPath)
    : m_wgPath(wgPath)
{
}

QSharedPointer<VpnInterface> LinuxNetworkProtectionFactory::createTunInterface(OsAbstraction *owner)
{
    return QSharedPointer<LinuxTunInterface>::create(owner);
}

QSharedPointer<VpnInterface> LinuxNetworkProtectionFactory::createWireGuardInterface(
    OsAbstraction *, bool)
{
    return createNullInterface();
}

QSharedPointer<VpnInterface> LinuxNetworkProtectionFactory::createWireGuardInterfaceWithCustomKey(
    OsAbstraction *, const QByteArray &)
{
    return createNullInterface();
}

QSharedPointer<VpnInterface>
LinuxNetworkProtectionFactory::createWireGuardInterfaceWithCustomConfig(
    OsAbstraction *, const WireGuardConfig &)
{
    return createNullInterface();
}

QSharedPointer<VpnInterface> LinuxNetworkProtectionFactory::createNullInterface()
{
    return QSharedPointer<NullVpnInterface>::create();
}

QSharedPointer<DnsManager> LinuxNetworkProtectionFactory::createDnsManager()
{
    return QSharedPointer<ResolvConf>::create();
}

bool LinuxNetworkProtectionFactory::hasWireGuardTool()
{
    try {
        LinuxWireGuardImpl wireGuard(m_wgPath);
        return true;
    } catch (const LinuxWireGuardNotFound &) {
        return false;
    }
}

void LinuxNetworkProtectionFactory::deleteWireGuardInterface(const QString &interfaceName)
{
    try {
        LinuxWireGuardImpl(m_wgPath).deleteInterface(interfaceName);
    } catch (const LinuxWireGuardNotFound &) {
        qWarning() << "WireGuard: wireguard command not found - nothing to cleanup";
    }
}

void LinuxNetworkProtectionFactory::removeLeftoverOutsideDnsBlocker()
{
    ::removeLeftoverOutsideDnsBlocker();
}
