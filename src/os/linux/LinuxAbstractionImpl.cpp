/*
 * Carries out the VPN client's system operations on Linux: interfaces, addresses, routes, name
 * servers and leftovers of earlier runs. Link and route work goes through withIpLink and
 * withIpRoute, DNS work through withDnsManager; these make a fresh tool object for each operation
 * and turn failures into the errorMessage signal. Interfaces and firewall guards come from
 * m_factory. Two tables carry state between calls: m_hostRoutes counts the protections of each
 * host route, backed by the persistent m_hostRouteRecord, and m_peers remembers the peer an
 * address was added with.
 */
#include "os/linux/LinuxAbstractionImpl.h"

#include "base/InstalledFiles.h"
#include "os/DnsManager.h"
#include "os/ResolveCtlNotFound.h"
#include "os/linux/IpLink.h"
#include "os/linux/IpRoute.h"
#include "os/linux/LookUpPorts.h"
#include "os/linux/TcpSocketTable.h"
#include "os/linux/Uname.h"
#include "os/linux/endsNormally.h"
#include "os/linux/readRoutes4.h"
#include "os/normalizedAddress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <unistd.h>

namespace {

// Runs the operation on an ip wrapper made for it; a tool in none of its
// places is the operation's failure.
template<typename Tool, typename Operation, typename... Arguments>
IpOutcome runIpTool(const Operation &operation, const Arguments &...arguments)
{
    // The wrapper's constructor throws when no ip tool exists, so the search is repeated for each
    // operation. Catching the common base covers both IpLinkNotFound and IpRouteNotFound; other
    // exceptions pass through.
    try {
        Tool ip(arguments...);
        return operation(ip);
    } catch (const IpToolNotFound &notFound) {
        return IpOutcome::failed(notFound.message());
    }
}

} // namespace

// The record is made by m_factory, so the class has to declare m_factory before m_hostRouteRecord:
// members are initialised in the order of their declaration, not of this list.
LinuxAbstractionImpl::LinuxAbstractionImpl(std::unique_ptr<NetworkProtectionFactory> factory,
    const LinuxAbstractionOptions &options, std::unique_ptr<SigTermHandlerHolder> sigTermHandler)
    : m_factory(std::move(factory)),
      m_options(options),
      m_hostRouteRecord(m_factory->createHostRouteRecord()),
      m_sigTermHandler(std::move(sigTermHandler))
{
    printSystemInfo();
}

LinuxAbstractionImpl::~LinuxAbstractionImpl() = default;

void LinuxAbstractionImpl::printSystemInfo()
{
    qDebug() << "Printing System Info";
    printQtSystemInfo();
    printLsbRelease();
    printUname();
}

// Purely informative: a missing or unreadable file is logged and the construction goes on.
void LinuxAbstractionImpl::printLsbRelease() const
{
    const char *prefix = "Printing lsb-release file ==>>";
    QFile file(m_options.lsbReleasePath);
    if (!file.exists()) {
        qDebug() << prefix << "[not found]";
        return;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << prefix << "[not readable]";
        return;
    }
    qDebug() << prefix << "[init]";
    while (!file.atEnd())
        qDebug() << prefix << QString::fromUtf8(file.readLine()).trimmed();
    qDebug() << prefix << "[end]";
}

void LinuxAbstractionImpl::printUname() const
{
    // Caught here because this runs within the constructor, where a failing uname would otherwise
    // keep the whole object from being made.
    try {
        Uname uname(QStringLiteral("srvmpio"), m_options.unamePath);
        uname.run();
    } catch (const UnameFailed &failure) {
        qDebug() << "Uname failed - Error: " << failure.message() << " - Info: " << failure.info();
    }
}

QSharedPointer<VpnInterface> LinuxAbstractionImpl::createOpenVpnInterface()
{
    return m_factory->createTunInterface(this);
}

QSharedPointer<VpnInterface> LinuxAbstractionImpl::createOpenConnectInterface()
{
    return m_factory->createTunInterface(this);
}

// Takes away leftover DNS blocking and leaves TUN devices alone.
void LinuxAbstractionImpl::cleanUpTunInterface()
{
    m_factory->removeLeftoverOutsideDnsBlocker();
}

// The factory signals a failed WireGuard creation with a null pointer. Swapping in the null
// interface spares the callers a null check, at the price that the failure shows in the log alone.
QSharedPointer<VpnInterface> LinuxAbstractionImpl::orNullInterface(
    const QSharedPointer<VpnInterface> &interface)
{
    if (interface)
        return interface;
    qCritical() << "WireGuard interface could not be created";
    return m_factory->createNullInterface();
}

QSharedPointer<VpnInterface> LinuxAbstractionImpl::createWireGuardInterface()
{
    return orNullInterface(m_factory->createWireGuardInterface(this, false));
}

// Differs from createWireGuardInterface in the flag given to the factory, here true.
QSharedPointer<VpnInterface> LinuxAbstractionImpl::createWireGuardInterfaceForPublicSite()
{
    return orNullInterface(m_factory->createWireGuardInterface(this, true));
}

QSharedPointer<VpnInterface> LinuxAbstractionImpl::createWireGuardInterfaceWithCustomKey(
    const QByteArray &privateKey)
{
    return orNullInterface(m_factory->createWireGuardInterfaceWithCustomKey(this, privateKey));
}

QSharedPointer<VpnInterface> LinuxAbstractionImpl::createWireGuardInterfaceWithCustomConfig(
    const WireGuardConfig &config)
{
    return orNullInterface(m_factory->createWireGuardInterfaceWithCustomConfig(this, config));
}

// The interface can only be deleted with the WireGuard tool, but the DNS blocker is removed
// whether the tool is there or not.
void LinuxAbstractionImpl::cleanUpWireGuardInterface(const QString &interfaceName)
{
    if (m_factory->hasWireGuardTool())
        m_factory->deleteWireGuardInterface(interfaceName);
    else
        qWarning() << "WireGuard: wireguard command not found - nothing to cleanup";
    m_factory->removeLeftoverOutsideDnsBlocker();
}

QSharedPointer<VpnInterface> LinuxAbstractionImpl::createNullInterface()
{
    return m_factory->createNullInterface();
}

void LinuxAbstractionImpl::cleanUpNullInterface()
{
    m_factory->removeLeftoverOutsideDnsBlocker();
}

// Reports a failure through errorMessage and also returns it, so callers must not report it again.
// A change that found its aim already reached counts as success and emits nothing.
IpOutcome LinuxAbstractionImpl::withIpLink(
    const QString &title, const std::function<IpOutcome(IpLink &)> &operation)
{
    const IpOutcome outcome
        = runIpTool<IpLink>(operation, m_options.ipCandidates, m_options.routeExchange);
    if (!outcome.succeeded())
        emit errorMessage(title, outcome.error());
    return outcome;
}

// The counterpart of withIpLink for routes, with the same rule: a failure has been reported by the
// time it returns.
IpOutcome LinuxAbstractionImpl::withIpRoute(
    const QString &title, const std::function<IpOutcome(IpRoute &)> &operation)
{
    const IpOutcome outcome
        = runIpTool<IpRoute>(operation, m_options.ipCandidates, m_options.routeExchange);
    if (!outcome.succeeded())
        emit errorMessage(title, outcome.error());
    return outcome;
}

void LinuxAbstractionImpl::setInterfacesUp(const QStringList &names)
{
    withIpLink(QStringLiteral("Interfaces cannot be set up"), [&](IpLink &ip) {
        // followedBy keeps the first failure while the loop goes on, so one bad interface does not
        // keep the later ones down, and one message is emitted at most. An empty list succeeds,
        // provided the ip tool exists.
        IpOutcome outcome = IpOutcome::done();
        for (const QString &name : names)
            outcome = outcome.followedBy(ip.setInterfaceUp(name));
        return outcome;
    });
}

// Looks for the tool alone; a kernel without WireGuard support is not noticed here.
bool LinuxAbstractionImpl::isWireGuardProblemDetected()
{
    return !m_factory->hasWireGuardTool();
}

void LinuxAbstractionImpl::onVpnTerminated() { }

// True means that the operation ran, not that it reached its aim; an operation with a result of
// its own hands it out through a captured variable. False means that resolvectl is missing, which
// has been reported by then. Other exceptions pass through.
bool LinuxAbstractionImpl::withDnsManager(
    const QString &title, const std::function<void(DnsManager &)> &operation)
{
    try {
        const QSharedPointer<DnsManager> manager = m_factory->createDnsManager();
        operation(*manager);
        return true;
    } catch (const ResolveCtlNotFound &notFound) {
        emit errorMessage(title, notFound.message());
        return false;
    }
}

void LinuxAbstractionImpl::setSystemNameServers(const QStringList &nameServers)
{
    withDnsManager(QStringLiteral("Could not set System NameServers"), [&](DnsManager &manager) {
        // With an empty list the current servers stay, yet a missing resolvectl is still reported,
        // as the manager is made first.
        if (!nameServers.isEmpty())
            manager.setGlobalDns(nameServers);
    });
    // Done even when the name servers could not be set.
    m_factory->removeLeftoverOutsideDnsBlocker();
}

void LinuxAbstractionImpl::restoreSystemDHCPNameServer()
{
    qDebug() << "RestoreSystemDHCPNameServer Warning: this option is not implemented yet!";
}

// The layer is the key under which restoreNameServers later asks for the saved state. A failure
// goes back through the result and the problem text, without an errorMessage from here.
bool LinuxAbstractionImpl::saveNameServers(const QString &layer, QString *problem)
{
    // Without resolvectl the change that follows reports it, once; that
    // manager keeps no copy anyway.
    try {
        return m_factory->createDnsManager()->save(layer, problem);
    } catch (const ResolveCtlNotFound &) {
        return true;
    }
}

// The layer's state was saved before (saveNameServers).
void LinuxAbstractionImpl::setNameServersToUpInterfaces(
    const QString &, const QStringList &nameServers)
{
    qDebug() << "Setting name servers to up interfaces";
    setNameServers(nameServers, QString());
}

void LinuxAbstractionImpl::setNameServersToVpnInterface(
    const QString &, const QStringList &nameServers, const QString &interfaceName)
{
    qDebug() << "Setting name servers to vpn interface";
    setNameServers(nameServers, interfaceName);
}

void LinuxAbstractionImpl::setNameServers(
    const QStringList &nameServers, const QString &interfaceName)
{
    withDnsManager(QStringLiteral("Could not set NameServers"), [&](DnsManager &manager) {
        // An empty list leaves the interface's servers as they are; it does not clear them.
        if (!nameServers.isEmpty())
            manager.setDnsOfInterface(nameServers, interfaceName);
    });
}

void LinuxAbstractionImpl::restoreNameServers(const QString &layer)
{
    const QString title = QStringLiteral("Could not restore NameServers");
    // Starts as true and is set only when the manager runs. If resolvectl is missing,
    // withDnsManager has reported that and returns false, so the second message is not emitted as
    // well.
    bool restored = true;
    if (withDnsManager(title, [&](DnsManager &manager) { restored = manager.restore(layer); })
        && !restored)
        emit errorMessage(
            title, QStringLiteral("The name servers saved as \"%1\" were not put back").arg(layer));
}

// An empty list can mean that no servers are set or that resolvectl is missing; the second case
// also emits errorMessage.
QList<QHostAddress> LinuxAbstractionImpl::getNameServers()
{
    QList<QHostAddress> servers;
    withDnsManager(QStringLiteral("Could not retrieve DNS addresses"),
        [&](DnsManager &manager) { servers = manager.getDns(); });
    return servers;
}

QList<QHostAddress> LinuxAbstractionImpl::getNameServersOfInterface(const QString &interfaceName)
{
    QList<QHostAddress> servers;
    withDnsManager(QStringLiteral("Could not retrieve DNS addresses"),
        [&](DnsManager &manager) { servers = manager.getDnsOfInterface(interfaceName); });
    return servers;
}

// The kernel routes a mapped IPv6 address as its IPv4 one: so are the routes
// laid, kept and looked up.
bool LinuxAbstractionImpl::protectRouteToHost(const QHostAddress &server)
{
    // The normalised address is the key in m_hostRoutes, so a server given once as IPv4 and once
    // as its mapped IPv6 form shares one route and one count.
    const QHostAddress host = normalizedAddress(server);
    qDebug() << host.toString();
    Routes4 routes = readRoutes4(m_options.routesPath);
    // The table is cut down to default routes and sorted before the first gateway and interface
    // are taken; otherwise these could come from a route to some local network. Lacking either one
    // ends in false with a log line, without an errorMessage.
    routes.keepOnlyDefaultRoutes();
    routes.sortByMetric();
    const QHostAddress gateway = routes.getFirstGateway();
    if (gateway.isNull()) {
        qDebug() << "Could not determine default gateway";
        return false;
    }
    const QString interfaceName = routes.getFirstInterfaceName();
    if (interfaceName.isEmpty()) {
        qDebug() << "Could not determine default interface name";
        return false;
    }
    // Written down before it is laid: a crash right after the change must
    // not leave a route that nobody knows of. Without the record, no route.
    const QString title = QStringLiteral("Route to host could not be added");
    // Only the first protection writes the record. Later ones find the host in m_hostRoutes and
    // must leave the record alone, whatever becomes of their own request.
    const bool firstProtection = !m_hostRoutes.contains(host.toString());
    QString problem;
    if (firstProtection && !m_hostRouteRecord->add({ host, gateway, interfaceName }, &problem)) {
        const QString reason = QStringLiteral("could not keep a record of the route to %1: %2")
                                   .arg(host.toString(), problem);
        qWarning().noquote() << title + QStringLiteral(": ") + reason;
        emit errorMessage(title, reason);
        return false;
    }
    const IpOutcome outcome = withIpRoute(
        title, [&](IpRoute &ip) { return ip.addRouteToHost(host, gateway, interfaceName); });
    // The record is for routes laid here. If the add failed there is no route to clean up, and if
    // the route was there before it belongs to someone else, so a later clean-up must not find it.
    if (firstProtection && (!outcome.succeeded() || outcome.changedNothing()))
        m_hostRouteRecord->remove(host);
    if (!outcome.succeeded())
        return false;
    // Reached on success alone, so a failed attempt adds neither an entry nor a count.
    HostRoute &route = m_hostRoutes[host.toString()];
    // Only the first protection can tell whose route it is. Say the first one lays the route: the
    // count becomes 1 and existedBefore false. The second finds that same route and changes
    // nothing; storing that would make the route look foreign, and the last release would leave it
    // behind.
    if (route.protections++ == 0)
        route.existedBefore = outcome.changedNothing();
    return true;
}

// Undoes one protectRouteToHost; the route goes with the last one. A host that is not in
// m_hostRoutes skips the counting and has its route deleted straight away.
bool LinuxAbstractionImpl::releaseRouteToHost(const QHostAddress &server)
{
    const QHostAddress host = normalizedAddress(server);
    const auto route = m_hostRoutes.find(host.toString());
    if (route != m_hostRoutes.end()) {
        // With two protections the first release brings the count to 1 and stops here; the second
        // brings it to 0 and goes on.
        if (--route->protections > 0)
            return true;
        // Read before the erase, which invalidates the iterator.
        const bool existedBefore = route->existedBefore;
        m_hostRoutes.erase(route);
        if (existedBefore) {
            qDebug() << "Keeping the route to" << host.toString() << ", it was there before";
            return true;
        }
    }
    // Has to come before the delete: the resets are meant to leave by the route that is about to
    // go.
    resetConnectionsBeforeRouteGoes(host);
    // The entry has already left m_hostRoutes, so if the delete fails, removeLeftoverHostRoutes no
    // longer takes the route for one in use and tries it again from the record.
    const bool released
        = withIpRoute(QStringLiteral("Route to host could not be released"), [&](IpRoute &ip) {
              return ip.deleteRouteToHost(host);
          }).succeeded();
    // A route that could not be deleted stays recorded for a later clean-up.
    if (released)
        m_hostRouteRecord->remove(host);
    return released;
}

// A request still under way to the host, or a connection kept alive after
// it, would go on by whatever route comes next: the default route of the
// bare link, or another tunnel's host route to the same server. What is left
// ends now, its reset still leaving by the route it went by.
void LinuxAbstractionImpl::resetConnectionsBeforeRouteGoes(const QHostAddress &host)
{
    // A negative count means that the connections could not be told. This is logged and nothing
    // more, so the release goes on in any case; 0 is passed over in silence.
    const int reset = TcpSocketTable::resetAll(host);
    if (reset < 0)
        qWarning().noquote() << "The connections to " + host.toString()
                + " cannot be told, none is reset before its route goes";
    else if (reset > 0)
        qWarning().noquote() << "Reset " + QString::number(reset) + " connection(s) to "
                + host.toString() + " still open before its route goes";
}

// Knows the protections made through this object; a route merely recorded by an earlier run does
// not count.
bool LinuxAbstractionImpl::isRouteToHostProtected(const QHostAddress &host) const
{
    return m_hostRoutes.contains(normalizedAddress(host).toString());
}

int LinuxAbstractionImpl::openConnectionsTo(const QHostAddress &server, quint16 port) const
{
    return TcpSocketTable::countOpen(server, port);
}

int LinuxAbstractionImpl::closeConnectionsTo(const QHostAddress &server, quint16 port)
{
    return TcpSocketTable::closeOwn(server, port);
}

int LinuxAbstractionImpl::resetConnectionsTo(const QHostAddress &server, quint16 port)
{
    return TcpSocketTable::reset(server, port);
}

int LinuxAbstractionImpl::resetConnectionsFrom(const QHostAddress &local)
{
    return TcpSocketTable::resetFrom(local);
}

// Deletes the recorded routes that nobody uses any more, then writes the record anew. With three
// entries, one still protected, one deleted and one whose delete fails, two are left in the
// record.
void LinuxAbstractionImpl::removeLeftoverHostRoutes()
{
    const QList<RecordedHostRoute> recorded = m_hostRouteRecord->routes();
    QList<RecordedHostRoute> kept;
    for (const RecordedHostRoute &route : recorded) {
        // In use now, so neither the route nor its entry may go. The keys of m_hostRoutes are
        // normalised, hence the lookup by the normalised address.
        if (m_hostRoutes.contains(normalizedAddress(route.destination).toString())) {
            kept.append(route);
            continue;
        }
        qDebug() << "Removing the leftover route to" << route.destination.toString();
        const IpOutcome outcome = withIpRoute(
            QStringLiteral("Leftover route to host could not be removed"), [&](IpRoute &ip) {
                // Names the recorded gateway and device, so that a route to the same host laid
                // since then by another way survives. A route that is already gone counts as
                // removed.
                return ip.deleteRouteToHostVia(route.destination, route.gateway, route.device);
            });
        // Stays recorded, so that the next clean-up tries again.
        if (!outcome.succeeded())
            kept.append(route);
    }
    // Malformed entries go too: nothing could ever act on them.
    m_hostRouteRecord->clear();
    for (const RecordedHostRoute &route : kept) {
        QString problem;
        if (!m_hostRouteRecord->add(route, &problem))
            qWarning().noquote() << "The route to " + route.destination.toString()
                    + " is left and no longer recorded: " + problem;
    }
}

// The setting says whether IPv6 is disabled, so "0" means enabled. An unreadable file or an
// unknown value counts as disabled.
bool LinuxAbstractionImpl::isIPv6Enabled()
{
    QFile file(m_options.disableIpv6Path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "isIPv6Enabled(): Could not open " << file.fileName();
        return false;
    }
    // Trimmed because the value ends with a newline, which would make both comparisons fail.
    const QString value = QString::fromUtf8(file.readAll()).trimmed();
    if (value == QLatin1String("0")) {
        qDebug() << "isIPv6Enabled(): IPv6 is enabled";
        return true;
    }
    if (value == QLatin1String("1")) {
        qDebug() << "isIPv6Enabled(): IPv6 is disabled";
        return false;
    }
    qDebug() << "isIPv6Enabled(): Unknown value: " << value << ", reporting IPv6 disabled";
    return false;
}

// There is nothing to do in this implementation, nor in unbindIpv6, so both report success at
// once.
bool LinuxAbstractionImpl::bindIpv6()
{
    return true;
}

bool LinuxAbstractionImpl::unbindIpv6()
{
    return true;
}

QList<NetworkInterfaceEntry> LinuxAbstractionImpl::getNetworkInterfaces()
{
    return listNetworkInterfaces();
}

bool LinuxAbstractionImpl::hasDefaultRoute()
{
    // Stays true when the ip tool is missing and the question cannot be asked; errorMessage is
    // emitted then. The lambda returns done() because its finding is no failure either way.
    bool has = true;
    withIpRoute(QStringLiteral("Default route existence can not be checked."), [&](IpRoute &ip) {
        has = ip.hasDefaultRoute();
        return IpOutcome::done();
    });
    return has;
}

// Reads the routes from the same path and in the same order as protectRouteToHost. Without a
// default route, or when the first one cannot be given, the result is a default-constructed entry,
// which the caller has to recognise.
Route4Entry LinuxAbstractionImpl::getDefaultRoute()
{
    Routes4 routes = readRoutes4(m_options.routesPath);
    if (!routes.hasDefaultRoute())
        return Route4Entry();
    routes.keepOnlyDefaultRoutes();
    routes.sortByMetric();
    try {
        return routes.getFirstRoute();
    } catch (const Routes4Exception &exception) {
        qDebug() << "Warning: it was not possible to identify the default route! Exception: "
                 << exception.message();
        return Route4Entry();
    }
}

// Appends an option and its value, or nothing at all when no candidate exists, which leaves
// OpenVPN to its own default.
void LinuxAbstractionImpl::addIpRouteArguments(QStringList &arguments)
{
    // OpenVPN is told /bin/ip first.
    for (auto candidate = m_options.ipCandidates.crbegin();
         candidate != m_options.ipCandidates.crend(); ++candidate) {
        // Walks the candidates from the last one back, against the order of
        // ToolLocator::firstExisting. With two that both exist, the wrappers settle on the first
        // and OpenVPN is given the second.
        if (QFile::exists(*candidate)) {
            arguments << QStringLiteral("--iproute") << *candidate;
            return;
        }
    }
    qDebug() << "Can not find ip utility, it is neither in bin nor sbin, using default";
}

void LinuxAbstractionImpl::installSigTermHandler()
{
    m_sigTermHandler->install();
}

QSharedPointer<LanBlokerAbstract> LinuxAbstractionImpl::createAttemptGuard(
    const QStringList &servers, const LookUpAllowance &lookUps)
{
    // A copy, so that the owner and the port range can be set here while the rest stays as the
    // caller chose it.
    LookUpAllowance allowance = lookUps;
    // The engine's sockets are its invoking user's: root is only its saved id.
    allowance.owner = getuid();
    // The same range that LookUpPorts gives to the rest of the program; the guard has to let
    // through the ports that the look-ups really use.
    allowance.firstLookUpPort = LookUpPorts::get().first();
    allowance.lastLookUpPort = LookUpPorts::get().last();
    return m_factory->createAttemptGuard(servers, allowance);
}

void LinuxAbstractionImpl::removeLeftoverFirewallChains()
{
    m_factory->removeLeftoverLanBlocker();
    m_factory->removeLeftoverOutsideDnsBlocker();
    m_factory->removeLeftoverWebSocketGuard();
}

void LinuxAbstractionImpl::registerSigTermHandler(HandlerList &handlers)
{
    m_sigTermHandler->registerWith(handlers);
}

// Fixed text for messages; it does not follow m_options.ipCandidates.
QString LinuxAbstractionImpl::routingTableManagerProgram()
{
    return QStringLiteral("/sbin/ip or /bin/ip");
}

bool LinuxAbstractionImpl::checkRoutingTableManagerProgram()
{
    const QString program = ToolLocator::firstExisting(m_options.ipCandidates);
    // Stricter than the wrappers, which are content when the file exists: here the tool must also
    // run and end normally within the time limit. The empty check comes first, so that no empty
    // program name is run.
    return !program.isEmpty() && endsNormally(program, m_options.ipCheckTimeoutMs);
}

// Brings the device up and does no more; it has to exist already, or the operation fails and is
// reported.
void LinuxAbstractionImpl::initTunDevice(const QString &device)
{
    withIpLink(QStringLiteral("TUN device can not be initialized"),
        [&](IpLink &ip) { return ip.setInterfaceUp(device); });
}

void LinuxAbstractionImpl::releaseTunDevice(const QString &) { }

// True also when the routes were there before, so the result does not tell who laid them.
bool LinuxAbstractionImpl::addSimpleProtectiveSplittedRoutes()
{
    return withIpRoute(QStringLiteral("Simple Protective Splitted routes could not be added"),
        [](IpRoute &ip) { return ip.addSimpleProtectiveSplittedRoutes(); })
        .succeeded();
}

// True also when the routes were already gone, so removing twice does no harm.
bool LinuxAbstractionImpl::removeSimpleProtectiveSplittedRoutes()
{
    return withIpRoute(QStringLiteral("Simple Protective Splitted routes could not be removed"),
        [](IpRoute &ip) { return ip.removeSimpleProtectiveSplittedRoutes(); })
        .succeeded();
}

bool LinuxAbstractionImpl::addSimpleProtectiveSplittedIpv6Routes()
{
    return withIpRoute(QStringLiteral("Simple Protective Splitted IPv6 routes could not be added"),
        [](IpRoute &ip) { return ip.addSimpleProtectiveSplittedIpv6Routes(); })
        .succeeded();
}

bool LinuxAbstractionImpl::removeSimpleProtectiveSplittedIpv6Routes()
{
    return withIpRoute(
        QStringLiteral("Simple Protective Splitted IPv6 routes could not be removed"),
        [](IpRoute &ip) { return ip.removeSimpleProtectiveSplittedIpv6Routes(); })
        .succeeded();
}

// Asks for the processor of the running system, not for the one the program was built for.
bool LinuxAbstractionImpl::isWsTunnelSupported()
{
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
}

// Empty where the program is not supported; otherwise a path beside the application, without a
// check that the file exists.
QString LinuxAbstractionImpl::wsTunnelProgramPath()
{
    if (!isWsTunnelSupported())
        return QString();
    return QCoreApplication::applicationDirPath() + '/' + QLatin1String(InstalledFiles::wsTunnel);
}

namespace {

// The kernel allows no white space in an interface name, so the space keeps two different pairs
// from giving the same key.
QString peerKey(const QString &interfaceName, const QHostAddress &address)
{
    return interfaceName + QLatin1Char(' ') + address.toString();
}

} // namespace

// The third parameter is not used: the address is added as a single host with a prefix length of
// 32, and the gateway becomes the other end of the link.
bool LinuxAbstractionImpl::setVPNInterfaceIPV4AddressAndGateway(const QString &interfaceName,
    const QHostAddress &address, const QHostAddress &, const QHostAddress &gateway)
{
    const IpOutcome outcome
        = withIpLink(QStringLiteral("Address and Gateway can not be added to interface"),
            [&](IpLink &ip) { return ip.addAddressWithPeer(interfaceName, address, 32, gateway); });
    // Remembered only for an address that is in place, since the removal has to name this peer
    // again.
    if (outcome.succeeded())
        m_peers.insert(peerKey(interfaceName, address), gateway);
    return outcome.succeeded();
}

void LinuxAbstractionImpl::removeVPNInterfaceIPV4Address(
    const QString &interfaceName, const QHostAddress &address)
{
    // An address added with a peer is only found again with that peer.
    const QHostAddress peer = m_peers.take(peerKey(interfaceName, address));
    withIpLink(QStringLiteral("Address can not be removed from interface"), [&](IpLink &ip) {
        if (peer.isNull())
            return ip.deleteAddress(interfaceName, address, 32);
        return ip.deleteAddressWithPeer(interfaceName, address, 32, peer);
    });
}

// The prefix length of 128 covers this one address, so no route to a wider network comes with it.
// The removal has to use the same length.
void LinuxAbstractionImpl::addVPNInterfaceIPV6Address(
    const QString &interfaceName, const QHostAddress &address)
{
    withIpLink(QStringLiteral("IPv6 Address can not be added to interface"),
        [&](IpLink &ip) { return ip.addIpv6Address(interfaceName, address, 128); });
}

void LinuxAbstractionImpl::removeVPNInterfaceIPV6Address(
    const QString &interfaceName, const QHostAddress &address)
{
    withIpLink(QStringLiteral("IPv6 Address can not be removed from interface"),
        [&](IpLink &ip) { return ip.deleteIpv6Address(interfaceName, address, 128); });
}

// Calls runIpTool directly and not withIpLink: a failure is logged and returned but emits no
// errorMessage, which leaves it to the caller to tell the user.
bool LinuxAbstractionImpl::addVPNInterfaceAddress(
    const QString &interfaceName, const QHostAddress &address, int prefixLength)
{
    const IpOutcome outcome = runIpTool<IpLink>(
        [&](IpLink &ip) { return ip.addAddress(interfaceName, address, prefixLength); },
        m_options.ipCandidates, m_options.routeExchange);
    if (!outcome.succeeded())
        qCritical().noquote() << QStringLiteral("Error: Ip Link failed - error: ")
                + outcome.error();
    return outcome.succeeded();
}

// Returns nothing, as do the other methods for the four routes; a caller learns of a failure
// through errorMessage alone.
void LinuxAbstractionImpl::addFourSplittedRoutes(const QHostAddress &gateway)
{
    withIpRoute(QStringLiteral("Four Splitted routes could not be added to VPN interface"),
        [&](IpRoute &ip) { return ip.addFourSplittedRoutes(gateway); });
}

void LinuxAbstractionImpl::addFourSplittedRoutesToDevice(const QString &device)
{
    withIpRoute(QStringLiteral("Four Splitted routes could not be added to VPN interface"),
        [&](IpRoute &ip) { return ip.addFourSplittedRoutesToDevice(device); });
}

void LinuxAbstractionImpl::removeFourSplittedRoutes()
{
    withIpRoute(QStringLiteral("Four Splitted routes could not be removed from VPN interface"),
        [](IpRoute &ip) { return ip.removeFourSplittedRoutes(); });
}

// IpRoute sends nothing for the IPv6 variants, here and in the two methods below, but making it
// still reports a missing ip tool.
void LinuxAbstractionImpl::addFourSplittedIpv6Routes(const QHostAddress &gateway)
{
    withIpRoute(QStringLiteral("Four Splitted IPv6 routes could not be added to VPN interface"),
        [&](IpRoute &ip) { return ip.addFourSplittedIpv6Routes(gateway); });
}

void LinuxAbstractionImpl::addFourSplittedIpv6RoutesToDevice(const QString &device)
{
    withIpRoute(QStringLiteral("Four Splitted IPv6 routes could not be added to VPN interface"),
        [&](IpRoute &ip) { return ip.addFourSplittedIpv6RoutesToDevice(device); });
}

void LinuxAbstractionImpl::removeFourSplittedIpv6Routes()
{
    withIpRoute(QStringLiteral("Four Splitted IPv6 routes could not be removed from VPN interface"),
        [](IpRoute &ip) { return ip.removeFourSplittedIpv6Routes(); });
}
