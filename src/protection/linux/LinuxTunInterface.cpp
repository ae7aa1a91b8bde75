/*
 * Keeps the device name, server and allowed hosts handed in through the setters and passes them to
 * the iptables guards when one is asked for. Work on addresses, routes and name servers is
 * forwarded to the owner and changes nothing stored here. The setters therefore have to run before
 * a guard is created or name servers are set; a later change does not reach a guard already
 * returned. The calls about peers and traffic return fixed values.
 */
#include "protection/linux/LinuxTunInterface.h"

#include "os/OsAbstraction.h"
#include "protection/createIpTablesLanBlocker.h"
#include "protection/createIpTablesOutsideDNSBlocker.h"

LinuxTunInterface::LinuxTunInterface(OsAbstraction *owner, const QStringList &iptablesCandidates,
    const QStringList &ip6tablesCandidates)
    : m_owner(owner),
      m_iptablesCandidates(iptablesCandidates),
      m_ip6tablesCandidates(ip6tablesCandidates)
{
}

LinuxTunInterface::~LinuxTunInterface()
{
    // The owner is used without a null check here and in the forwarding calls, so it has to be a
    // live object until this destructor has run.
    m_owner->cleanUpTunInterface();
}

void LinuxTunInterface::setInterfaceName(const QString &name)
{
    m_interfaceName = name;
}

void LinuxTunInterface::setRemote(const Remote &remote)
{
    // Just these three parts are copied; the guards read the host alone.
    m_remote.setHost(remote.host());
    m_remote.setPort(remote.port());
    m_remote.setProtocol(remote.protocol());
}

void LinuxTunInterface::setTunnelPort(int port)
{
    m_tunnelPort = port;
}

void LinuxTunInterface::setNameServers(const QString &stackLayer, const QStringList &servers)
{
    // The stored device name goes along, so setInterfaceName has to come first, or an empty name
    // is passed on.
    m_owner->setNameServersToVpnInterface(stackLayer, servers, m_interfaceName);
}

void LinuxTunInterface::addAllowedHost(const QHostAddress &host)
{
    m_allowedHosts.append(host.toString());
}

// The guard's owner shows protection while it holds one: a guard that could
// not be made must reach the user, not only the log.
QSharedPointer<OutsideDnsBlokerAbstract> LinuxTunInterface::createOutsideDnsBlocker()
{
    // Holds the reason for a null guard. A guard that exists can still carry an IPv6 failure,
    // which goes to the notice instead. The null pointer is returned after the error message, so
    // the caller has to test it.
    QString failure;
    const auto guard = createIpTablesOutsideDNSBlocker(m_interfaceName, m_remote.host(),
        m_allowedHosts, &failure, m_iptablesCandidates, m_ip6tablesCandidates);
    if (!guard)
        emit m_owner->errorMessage(
            QStringLiteral("DNS leak protection could not be enabled"), failure);
    else
        m_ipv6Notice.tell(guard->ipv6Failure());
    return guard;
}

QSharedPointer<LanBlokerAbstract> LinuxTunInterface::createLanBlocker()
{
    // Works as the DNS guard does and shares its m_ipv6Notice, so the IPv6 results of both kinds
    // go through one object.
    QString failure;
    const auto guard = createIpTablesLanBlocker(m_interfaceName, m_remote.host(), m_allowedHosts,
        &failure, m_iptablesCandidates, m_ip6tablesCandidates);
    if (!guard)
        emit m_owner->errorMessage(QStringLiteral("Kill switch could not be enabled"), failure);
    else
        m_ipv6Notice.tell(guard->ipv6Failure());
    return guard;
}

bool LinuxTunInterface::setVPNInterfaceIPV4AddressAndGateway(const QString &interfaceName,
    const QHostAddress &address, const QHostAddress &netmask, const QHostAddress &gateway)
{
    // The address calls use the name given by the caller, not the stored one.
    return m_owner->setVPNInterfaceIPV4AddressAndGateway(interfaceName, address, netmask, gateway);
}

void LinuxTunInterface::removeVPNInterfaceIPV4Address(
    const QString &interfaceName, const QHostAddress &address)
{
    m_owner->removeVPNInterfaceIPV4Address(interfaceName, address);
}

void LinuxTunInterface::addVPNInterfaceIPV6Address(
    const QString &interfaceName, const QHostAddress &address)
{
    m_owner->addVPNInterfaceIPV6Address(interfaceName, address);
}

void LinuxTunInterface::removeVPNInterfaceIPV6Address(
    const QString &interfaceName, const QHostAddress &address)
{
    m_owner->removeVPNInterfaceIPV6Address(interfaceName, address);
}

void LinuxTunInterface::addFourSplittedRoutes(const QHostAddress &gateway)
{
    m_owner->addFourSplittedRoutes(gateway);
}

void LinuxTunInterface::addFourSplittedRoutesToDevice(const QString &device)
{
    m_owner->addFourSplittedRoutesToDevice(device);
}

void LinuxTunInterface::removeFourSplittedRoutes()
{
    m_owner->removeFourSplittedRoutes();
}

void LinuxTunInterface::addFourSplittedIpv6Routes(const QHostAddress &gateway)
{
    m_owner->addFourSplittedIpv6Routes(gateway);
}

void LinuxTunInterface::addFourSplittedIpv6RoutesToDevice(const QString &device)
{
    m_owner->addFourSplittedIpv6RoutesToDevice(device);
}

void LinuxTunInterface::removeFourSplittedIpv6Routes()
{
    m_owner->removeFourSplittedIpv6Routes();
}

bool LinuxTunInterface::addPeer(const QString &, const QString &, const QList<QHostAddress> &,
    const QList<int> &, const QHostAddress &, int, int)
{
    // No peer is added and the arguments are ignored; the caller sees a refusal.
    return false;
}

QDateTime LinuxTunInterface::latestHandshake()
{
    // A default QDateTime is null and invalid, which tells a caller that there is no handshake
    // time.
    return QDateTime();
}

ByteCount LinuxTunInterface::byteCount()
{
    return ByteCount(0, 0);
}

QString LinuxTunInterface::interfaceName() const
{
    return m_interfaceName;
}
