/*
 * Makes the Linux network parts for the OS layer and removes what earlier runs left behind. The
 * WireGuard methods pass through createOrNull, which turns a failed construction into a null
 * pointer, and share the options from linkOptions. Probing for the tool and deleting a link each
 * use a short-lived LinuxWireGuardImpl with the same wg path. The DNS manager's source is fixed by
 * the choice given to the constructor, and the clean-up methods hand over to functions elsewhere.
 */
#include "protection/linux/LinuxNetworkProtectionFactory.h"

#include "protection/IpTablesWebSocketGuard.h"
#include "protection/NullVpnInterface.h"
#include "protection/SavedDnsManager.h"
#include "protection/SavedHostRoutes.h"
#include "protection/createIpTablesLanBlocker.h"
#include "protection/linux/LinuxTunInterface.h"
#include "protection/linux/LinuxWireGuardImpl.h"
#include "protection/linux/LinuxWireGuardInterface.h"
#include "protection/linux/LinuxWireGuardInterfaceWithCustomConfig.h"
#include "protection/linux/LinuxWireGuardNotFound.h"
#include "protection/linux/createDnsManager.h"
#include "protection/removeLeftoverLanBlocker.h"
#include "protection/removeLeftoverOutsideDnsBlocker.h"
#include "settings/BackendSettings.h"

#include <QDebug>

LinuxNetworkProtectionFactory::LinuxNetworkProtectionFactory(
    const QString &wgPath, DnsManagerChoice dnsManagerChoice)
    : m_wgPath(wgPath), m_dnsManagerChoice(dnsManagerChoice)
{
}

QSharedPointer<VpnInterface> LinuxNetworkProtectionFactory::createTunInterface(OsAbstraction *owner)
{
    return QSharedPointer<LinuxTunInterface>::create(owner);
}

namespace {

// A link that cannot be made leaves the caller with no interface (the OS
// layer substitutes the null one and says so); why it failed is logged.
template<typename Interface, typename... Arguments>
QSharedPointer<VpnInterface> createOrNull(Arguments &&...arguments)
{
    try {
        // The interface's constructor does the work that can fail. Only WireGuardException becomes
        // null; an exception of another type passes through to the caller.
        return QSharedPointer<Interface>::create(std::forward<Arguments>(arguments)...);
    } catch (const WireGuardException &error) {
        qWarning().noquote() << error.message;
        return {};
    }
}

} // namespace

QSharedPointer<VpnInterface> LinuxNetworkProtectionFactory::createWireGuardInterface(
    OsAbstraction *owner, bool forceDynamicIp)
{
    // The type of the second argument picks the constructor: a bool here, a QByteArray in the
    // custom-key variant.
    return createOrNull<LinuxWireGuardInterface>(owner, forceDynamicIp, linkOptions());
}

QSharedPointer<VpnInterface> LinuxNetworkProtectionFactory::createWireGuardInterfaceWithCustomKey(
    OsAbstraction *owner, const QByteArray &privateKey)
{
    return createOrNull<LinuxWireGuardInterface>(owner, privateKey, linkOptions());
}

QSharedPointer<VpnInterface>
LinuxNetworkProtectionFactory::createWireGuardInterfaceWithCustomConfig(
    OsAbstraction *owner, const WireGuardConfig &config)
{
    return createOrNull<LinuxWireGuardInterfaceWithCustomConfig>(owner, config, linkOptions());
}

QSharedPointer<VpnInterface> LinuxNetworkProtectionFactory::createNullInterface()
{
    return QSharedPointer<NullVpnInterface>::create();
}

QSharedPointer<DnsManager> LinuxNetworkProtectionFactory::createDnsManager()
{
    // The leading :: is needed because this method hides the free function of the same name.
    // RootRecord reads the saved record; any other choice reads the user's setting.
    return ::createDnsManager(m_dnsManagerChoice == DnsManagerChoice::RootRecord
            ? SavedDnsManager::read()
            : BackendSettings().dnsManagerPreference());
}

bool LinuxNetworkProtectionFactory::hasWireGuardTool()
{
    try {
        // Construction is the test, since it throws when the tool is missing. The object is
        // dropped at once and each call looks afresh.
        LinuxWireGuardImpl wireGuard(m_wgPath);
        return true;
    } catch (const LinuxWireGuardNotFound &) {
        return false;
    }
}

void LinuxNetworkProtectionFactory::deleteWireGuardInterface(const QString &interfaceName)
{
    try {
        // The result is not passed on, so a caller that must know has to look for the link itself,
        // as removeInterface does.
        LinuxWireGuardImpl(m_wgPath).deleteInterface(interfaceName);
    } catch (const LinuxWireGuardNotFound &) {
        qWarning() << "WireGuard: wireguard command not found - nothing to cleanup";
    }
}

WireGuardLinkOptions LinuxNetworkProtectionFactory::linkOptions() const
{
    WireGuardLinkOptions options;
    // The other options keep their defaults.
    options.wgPath = m_wgPath;
    return options;
}

// Without the leading :: the method would call itself without end.
void LinuxNetworkProtectionFactory::removeLeftoverOutsideDnsBlocker()
{
    ::removeLeftoverOutsideDnsBlocker();
}

// The result is null when the rules cannot be installed; with no failure text passed, the reason
// is only logged. The default candidates are spelled out because lookUps comes after them in the
// parameter list.
QSharedPointer<LanBlokerAbstract> LinuxNetworkProtectionFactory::createAttemptGuard(
    const QStringList &servers, const LookUpAllowance &lookUps)
{
    // No device and no server chosen yet: the servers go in as allowed hosts.
    return createIpTablesLanBlocker(QString(), QString(), servers, nullptr,
        IpTablesCommand::iptablesCandidates(), IpTablesCommand::ip6tablesCandidates(), lookUps);
}

void LinuxNetworkProtectionFactory::removeLeftoverLanBlocker()
{
    ::removeLeftoverLanBlocker();
}

void LinuxNetworkProtectionFactory::removeLeftoverWebSocketGuard()
{
    IpTablesWebSocketGuard::removeLeftovers();
}

std::unique_ptr<HostRouteRecord> LinuxNetworkProtectionFactory::createHostRouteRecord()
{
    return std::make_unique<SavedHostRoutes>();
}
