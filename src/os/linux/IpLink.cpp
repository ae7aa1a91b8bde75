#include "os/linux/IpLink.h"

#include "app/base/isValidLinkName.h"
#include "os/linux/CommandRunner.h"
#include "os/linux/IpArguments.h"

#include <QDebug>

namespace {

const int startTimeoutMs = 10000;
const int finishTimeoutMs = 10000;

QString withPrefix(const QHostAddress &address, int prefixLength)
{
    return address.toString() + QLatin1Char('/') + QString::number(prefixLength);
}

bool isPeerNetwork(
    const QString &name, const QHostAddress &address, int prefixLength, const QHostAddress &peer)
{
    return isValidLinkName(name) && IpArguments::isNetwork(address, prefixLength)
        && IpArguments::isAddress(peer, address.protocol());
}

bool isIpv6Network(const QString &name, const QHostAddress &address, int prefixLength)
{
    return isValidLinkName(name) && IpArguments::isAddress(address, QAbstractSocket::IPv6Protocol)
        && IpArguments::isNetwork(address, prefixLength);
}

} // namespace

IpLinkNotFound::IpLinkNotFound()
    : m_message(QStringLiteral("Error: \"ip\" command not found in /sbin nor in /bin folder.\n"
                               "Check the existence of the \"ip\" utility and try again"))
{
}

IpLink::IpLink(const QStringList &candidates) : m_program(ToolLocator::firstExisting(candidates))
{
    if (m_program.isEmpty())
        throw IpLinkNotFound();
}

void IpLink::setInterfaceUp(const QString &name)
{
    run(isValidLinkName(name), { "link", "set", "dev", name, "up" });
}

void IpLink::addLink(const QString &name, const QString &type)
{
    run(isValidLinkName(name) && IpArguments::isLinkType(type),
        { "link", "add", name, "type", type });
}

void IpLink::addWireGuardLink(const QString &name)
{
    addLink(name, QStringLiteral("wireguard"));
}

void IpLink::deleteLink(const QString &name)
{
    run(isValidLinkName(name), { "link", "del", name });
}

void IpLink::deleteWireGuardLink(const QString &name)
{
    deleteLink(name);
}

void IpLink::setMtu(const QString &name, int mtu)
{
    run(isValidLinkName(name) && IpArguments::isMtu(mtu),
        { "link", "set", "dev", name, "mtu", QString::number(mtu) });
}

void IpLink::addAddress(const QString &name, const QHostAddress &address, int prefixLength)
{
    run(isValidLinkName(name) && IpArguments::isNetwork(address, prefixLength),
        { "addr", "add", withPrefix(address, prefixLength), "dev", name });
}

void IpLink::addAddressWithPeer(
    const QString &name, const QHostAddress &address, int prefixLength, const QHostAddress &peer)
{
    run(isPeerNetwork(name, address, prefixLength, peer),
        { "addr", "add", withPrefix(address, prefixLength), "peer", peer.toString(), "dev", name });
}

void IpLink::deleteAddress(const QString &name, const QHostAddress &address, int prefixLength)
{
    run(isValidLinkName(name) && IpArguments::isNetwork(address, prefixLength),
        { "addr", "del", withPrefix(address, prefixLength), "dev", name });
}

void IpLink::deleteAddressWithPeer(
    const QString &name, const QHostAddress &address, int prefixLength, const QHostAddress &peer)
{
    run(isPeerNetwork(name, address, prefixLength, peer),
        { "addr", "del", withPrefix(address, prefixLength), "peer", peer.toString(), "dev", name });
}

void IpLink::addIpv6Address(const QString &name, const QHostAddress &address, int prefixLength)
{
    run(isIpv6Network(name, address, prefixLength),
        { "-6", "addr", "add", withPrefix(address, prefixLength), "dev", name });
}

void IpLink::deleteIpv6Address(const QString &name, const QHostAddress &address, int prefixLength)
{
    run(isIpv6Network(name, address, prefixLength),
        { "-6", "addr", "del", withPrefix(address, prefixLength), "dev", name });
}

void IpLink::run(bool argumentsValid, const QStringList &arguments) const
{
    if (!argumentsValid) {
        qWarning() << "Not running ip with an invalid argument:" << arguments;
        return;
    }
    CommandRunner runner(m_program, startTimeoutMs, finishTimeoutMs);
    runner.run(arguments);
}
