/*
 * Makes, keys, uses and removes the one link called linkName. setUpLink runs the whole
 * construction: delete leftovers, write the record, make the link in the kernel or through the
 * userspace daemon, give it its key and bring it up. Work on the link and its peers goes to wg
 * through m_utility; addresses, routes and name servers go through m_owner, which must outlive
 * this object because the destructor still calls it. Handshake, traffic and public key come from
 * readLink, which parses a fresh dump on each call. This class clears the record only in
 * removeInterface, once the link is seen to be gone.
 */
#include "protection/linux/AbstractLinuxWireGuardInterface.h"

#include "model/WireGuardException.h"
#include "os/OsAbstraction.h"
#include "os/linux/IpLink.h"
#include "protection/SavedWireGuardLink.h"
#include "protection/WireGuardApiNullImpl.h"
#include "protection/createIpTablesLanBlocker.h"
#include "protection/createIpTablesOutsideDNSBlocker.h"
#include "protection/linux/LinuxWireGuardImpl.h"
#include "protection/linux/LinuxWireGuardNotFound.h"
#include "protection/linux/UserspaceWireGuardLink.h"

#include <QDebug>
#include <QTemporaryFile>
#include <utility>

namespace {

// Failures of the set-up leave as this one type, which resetInterface and the factory's
// createOrNull catch.
[[noreturn]] void fail(const QString &message)
{
    throw WireGuardException(message);
}

// Whether any link of that name exists, WireGuard or not.
bool linkExists(const QString &name)
{
    try {
        return IpLink().linkKind(name).has_value();
    } catch (const IpLinkNotFound &) {
        return false;
    }
}

} // namespace

const QString AbstractLinuxWireGuardInterface::linkName = QStringLiteral("kelvoran-wg");

// No link is made here: setUpLink asks the pure virtual linkPrivateKey(), so it cannot run before
// the derived part exists. m_api starts with the null implementation so that api() has an object
// to return before replaceApi is called.
AbstractLinuxWireGuardInterface::AbstractLinuxWireGuardInterface(
    OsAbstraction *owner, const WireGuardLinkOptions &options)
    : m_owner(owner), m_options(options), m_api(QSharedPointer<WireGuardApiNullImpl>::create())
{
    try {
        m_utility = QSharedPointer<LinuxWireGuardImpl>::create(m_options.wgPath);
    } catch (const LinuxWireGuardNotFound &) {
        const QString message
            = QStringLiteral("WireGuard: wireguard command not found in the system");
        qWarning().noquote() << message;
        fail(message);
    }
}

AbstractLinuxWireGuardInterface::~AbstractLinuxWireGuardInterface()
{
    // This also runs when a derived constructor throws, since the base is complete by then; a link
    // already made is removed that way too. The call resolves to this class's version, not to an
    // override.
    removeInterface();
}

void AbstractLinuxWireGuardInterface::setUpLink()
{
    // Has to come before the write below, which puts linkName on record: an earlier run's other
    // name would be lost.
    deleteStoredLink();
    deleteLink();
    // On record before it exists: a link nobody knows of would outlive a
    // crash. Without the record, no link.
    QString problem;
    if (!SavedWireGuardLink::write(linkName, &problem)) {
        const QString reason
            = QStringLiteral("could not keep a record of the link %1: %2").arg(linkName, problem);
        emit m_owner->errorMessage(QStringLiteral("WireGuard link could not be made"), reason);
        fail(QStringLiteral("WireGuard: ") + reason);
    }
    // A new link gets its own report if it cannot be removed later.
    m_leftLinkReported = false;
    // Outside the try: when makeLink fails because something else holds the name, there is no new
    // link to delete.
    makeLink();
    try {
        setPrivateKey();
        m_owner->setInterfaceUp(linkName);
    } catch (const WireGuardException &) {
        // A half-made link would carry no key, or a key the caller gave up on.
        deleteLink();
        // The record is not cleared, so a link that withstood the deletion is still known to a
        // clean-up.
        throw;
    }
}

// A link an earlier run recorded under another name; only a WireGuard link
// is deleted even then.
void AbstractLinuxWireGuardInterface::deleteStoredLink()
{
    const QString stored = SavedWireGuardLink::read();
    // A stored name equal to linkName is left to deleteLink, which setUpLink calls next.
    if (!stored.isEmpty() && stored != linkName)
        m_utility->deleteInterface(stored);
}

void AbstractLinuxWireGuardInterface::makeLink()
{
    if (m_utility->addInterface(linkName))
        return;
    // The kernel has no WireGuard link type: the userspace daemon makes one,
    // unless something else already holds the name.
    if (!linkExists(linkName)) {
        m_userspaceLink = std::make_unique<UserspaceWireGuardLink>(linkName, m_options);
        return;
    }
    const QString message = QStringLiteral("WireGuard: Add Interface process did not complete");
    qWarning().noquote() << message;
    // Reached when the name is still taken, for instance by a link of another kind, which
    // deleteLink does not remove.
    fail(message);
}

void AbstractLinuxWireGuardInterface::setPrivateKey()
{
    const QByteArray key = linkPrivateKey();
    // Owner-only, in the temporary directory, and gone when this returns.
    QTemporaryFile file;
    // Comparing the size catches a short write, and flush moves Qt's buffer into the file before
    // wg opens it by name. Closing does not delete the file; the destructor of QTemporaryFile
    // does.
    const bool written = file.open() && file.write(key) == key.size() && file.flush();
    file.close();
    if (!written || !m_utility->setPrivateKey(linkName, file.fileName())) {
        qDebug() << "WireGuard: fail creating temporary file for private key";
        fail(QStringLiteral("WireGuard: PrivateKey file could not be created"));
    }
}

// Checked deletion only: the outside-DNS clean-up of the OS layer must not
// run here, since the set-up also runs while a connection's guard stands.
void AbstractLinuxWireGuardInterface::deleteLink()
{
    // The daemon's link is dropped before the deletion by name; with a kernel link the pointer is
    // null and this does nothing.
    m_userspaceLink.reset();
    m_utility->deleteInterface(linkName);
}

// Both guards read the host from m_remote when they are made, so this has to be called before
// createOutsideDnsBlocker and createLanBlocker.
void AbstractLinuxWireGuardInterface::setRemote(const Remote &remote)
{
    m_remote.setHost(remote.host());
    m_remote.setPort(remote.port());
    m_remote.setProtocol(remote.protocol());
}

void AbstractLinuxWireGuardInterface::setTunnelPort(int port)
{
    m_tunnelPort = port;
}

void AbstractLinuxWireGuardInterface::setNameServers(
    const QString &stackLayer, const QStringList &servers)
{
    m_owner->setNameServersToVpnInterface(stackLayer, servers, linkName);
}

// The guard's owner shows protection while it holds one: a guard that could
// not be made must reach the user, not only the log.
QSharedPointer<OutsideDnsBlokerAbstract> AbstractLinuxWireGuardInterface::createOutsideDnsBlocker()
{
    QString failure;
    // The empty list allows no hosts besides the server.
    const auto guard = createIpTablesOutsideDNSBlocker(linkName, m_remote.host(), {}, &failure);
    if (!guard)
        emit m_owner->errorMessage(
            QStringLiteral("DNS leak protection could not be enabled"), failure);
    else
        m_ipv6Notice.tell(guard->ipv6Failure());
    return guard;
}

QSharedPointer<LanBlokerAbstract> AbstractLinuxWireGuardInterface::createLanBlocker()
{
    QString failure;
    // Shares m_ipv6Notice with the outside-DNS guard, so both report their IPv6 trouble through
    // the same object.
    const auto guard = createIpTablesLanBlocker(linkName, m_remote.host(), {}, &failure);
    if (!guard)
        emit m_owner->errorMessage(QStringLiteral("Kill switch could not be enabled"), failure);
    else
        m_ipv6Notice.tell(guard->ipv6Failure());
    return guard;
}

bool AbstractLinuxWireGuardInterface::setVPNInterfaceIPV4AddressAndGateway(
    const QString &, const QHostAddress &address, const QHostAddress &netmask, const QHostAddress &)
{
    const int prefix = m_netmaskConverter.netmaskToPrefixLength(netmask.toString());
    if (prefix > 32) {
        qWarning() << "setVPNInterfaceIPV4AddressAndGateway: Mask is incorrect";
        return false;
    }
    return m_owner->addVPNInterfaceAddress(linkName, address, prefix);
}

void AbstractLinuxWireGuardInterface::removeVPNInterfaceIPV4Address(
    const QString &, const QHostAddress &address)
{
    m_owner->removeVPNInterfaceIPV4Address(linkName, address);
}

void AbstractLinuxWireGuardInterface::addVPNInterfaceIPV6Address(
    const QString &, const QHostAddress &address)
{
    m_owner->addVPNInterfaceIPV6Address(linkName, address);
}

void AbstractLinuxWireGuardInterface::removeVPNInterfaceIPV6Address(
    const QString &, const QHostAddress &address)
{
    m_owner->removeVPNInterfaceIPV6Address(linkName, address);
}

// The gateway is ignored because the routes point at the device itself, which makes this the same
// as addFourSplittedRoutesToDevice.
void AbstractLinuxWireGuardInterface::addFourSplittedRoutes(const QHostAddress &)
{
    m_owner->addFourSplittedRoutesToDevice(linkName);
}

void AbstractLinuxWireGuardInterface::addFourSplittedRoutesToDevice(const QString &)
{
    m_owner->addFourSplittedRoutesToDevice(linkName);
}

void AbstractLinuxWireGuardInterface::removeFourSplittedRoutes()
{
    m_owner->removeFourSplittedRoutes();
}

void AbstractLinuxWireGuardInterface::addFourSplittedIpv6Routes(const QHostAddress &gateway)
{
    m_owner->addFourSplittedIpv6Routes(gateway);
}

// Hands on the caller's device, where the IPv4 counterpart puts in linkName.
void AbstractLinuxWireGuardInterface::addFourSplittedIpv6RoutesToDevice(const QString &device)
{
    m_owner->addFourSplittedIpv6RoutesToDevice(device);
}

void AbstractLinuxWireGuardInterface::removeFourSplittedIpv6Routes()
{
    m_owner->removeFourSplittedIpv6Routes();
}

bool AbstractLinuxWireGuardInterface::resetInterface()
{
    try {
        // This replaces the link rather than clearing it, so its addresses, routes and peers have
        // to be added again afterwards. On failure the old link has already been through deletion.
        setUpLink();
        return true;
    } catch (const WireGuardException &error) {
        qWarning().noquote() << "WireGuard: interface could not be reset: " + error.message;
        return false;
    }
}

bool AbstractLinuxWireGuardInterface::addPeer(const QString &publicKey, const QString &presharedKey,
    const QList<QHostAddress> &allowedIps, const QList<int> &allowedIpPrefixes,
    const QHostAddress &endpoint, int port, int persistentKeepalive)
{
    // A refusal comes back as false, not as an exception.
    const bool added = m_utility->setPeer(linkName, publicKey, presharedKey, allowedIps,
        allowedIpPrefixes, endpoint, port, persistentKeepalive);
    if (!added)
        qWarning() << "WireGuard: Could not add Peer";
    return added;
}

bool AbstractLinuxWireGuardInterface::removeOtherPeers()
{
    // No peer is spared: this empties the link just as removePeers does.
    return removePeers();
}

// A peer that stays is no reason to keep the others.
bool AbstractLinuxWireGuardInterface::removePeers()
{
    const std::optional<WireGuardInterfaceDump> link = readLink();
    // Having nothing to remove counts as success, also when there is no link at all.
    if (!link || link->peers().isEmpty()) {
        qDebug() << "No WireGuard peers to remove";
        return true;
    }
    bool removed = true;
    // Works on a copy of the list, so removals do not disturb the loop. If the second of three
    // peers cannot be removed, the first and third still go and the result is false.
    for (const WireGuardPeerDump &peer : link->peers()) {
        if (!m_utility->removePeer(linkName, peer.publicKey())) {
            qWarning() << "WireGuard: Could not remove a peer";
            removed = false;
        }
    }
    return removed;
}

bool AbstractLinuxWireGuardInterface::interfaceExists()
{
    // Asks wg, so unlike linkExists it does not count a link of another kind with this name. The
    // parser is shared with readLink; read its result right after parse.
    m_dumpParser.parse(linkName, m_utility->dump(linkName));
    return !m_dumpParser.interfaces().isEmpty();
}

bool AbstractLinuxWireGuardInterface::removeInterface()
{
    try {
        m_userspaceLink.reset();
        // Goes through the OS layer, whose clean-up covers more than the link; deleteLink avoids
        // it for that reason.
        m_owner->cleanUpWireGuardInterface(linkName);
        // Success is judged by looking for the name, not by what the clean-up reports.
        if (linkExists(linkName)) {
            // Still on record, so that a clean-up tries again.
            if (!std::exchange(m_leftLinkReported, true))
                emit m_owner->errorMessage(QStringLiteral("WireGuard link could not be removed"),
                    QStringLiteral("The link %1 is still there; a clean-up (--cleanup) "
                                   "removes it.")
                        .arg(linkName));
            return false;
        }
        // Cleared last: if the record went first, a crash in between would leave a link nobody
        // knows of.
        SavedWireGuardLink::clear();
        return true;
    } catch (const WireGuardException &error) {
        qWarning().noquote() << "WireGuard: interface could not be removed: " + error.message;
        return false;
    }
}

QDateTime AbstractLinuxWireGuardInterface::latestHandshake()
{
    const std::optional<WireGuardInterfaceDump> link = readLink();
    if (!link)
        return QDateTime();
    if (link->peers().isEmpty()) {
        qDebug() << " No Interface Available";
        return QDateTime();
    }
    // Only the first peer of the dump counts. The time is invalid when there is no link, no peer
    // or no handshake yet, so callers have to test isValid().
    return link->peers().first().latestHandshake();
}

ByteCount AbstractLinuxWireGuardInterface::byteCount()
{
    const std::optional<WireGuardInterfaceDump> link = readLink();
    if (!link)
        return ByteCount(0, 0);
    if (link->peers().isEmpty()) {
        qDebug() << " No Interface Available";
        return ByteCount(0, 0);
    }
    // Copied, because peers() returns a temporary list and a reference into it would dangle after
    // this statement.
    const WireGuardPeerDump peer = link->peers().first();
    return ByteCount(peer.receivedBytes(), peer.sentBytes());
}

QString AbstractLinuxWireGuardInterface::interfaceName() const
{
    return linkName;
}

bool AbstractLinuxWireGuardInterface::setMtu(int mtu)
{
    return m_utility->setMtu(linkName, mtu);
}

std::optional<WireGuardInterfaceDump> AbstractLinuxWireGuardInterface::readLink()
{
    // A failed dump is empty and ends as no record, so callers cannot tell a missing link from a
    // failing tool.
    m_dumpParser.parse(linkName, m_utility->dump(linkName));
    if (m_dumpParser.interfaces().isEmpty()) {
        qDebug() << " No Interface Available";
        return std::nullopt;
    }
    return m_dumpParser.interfaces().first();
}

QString AbstractLinuxWireGuardInterface::publicKey()
{
    const std::optional<WireGuardInterfaceDump> link = readLink();
    return link ? link->publicKey() : QString();
}
