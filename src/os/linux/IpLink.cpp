#include "os/linux/IpLink.h"

#include "base/isValidLinkName.h"
#include "os/linux/CommandRunner.h"
#include "os/linux/IpArguments.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

IpLink::IpLink(const QStringList &candidates) : m_program(ToolLocator::firstExisting(candidates))
{
    if (m_program.isEmpty())
        throw IpLinkNotFound();
}

IpOutcome IpLink::setInterfaceUp(const QString &name)
{
    return run(
        IpOutcome::Change::Other, isValidLinkName(name), { "link", "set", "dev", name, "up" });
}

IpOutcome IpLink::addLink(const QString &name, const QString &type)
{
    return run(IpOutcome::Change::Other, isValidLinkName(name) && IpArguments::isLinkType(type),
        { "link", "add", name, "type", type });
}

IpOutcome IpLink::addWireGuardLink(const QString &name)
{
    return addLink(name, QStringLiteral("wireguard"));
}

IpOutcome IpLink::deleteLink(const QString &name)
{
    return run(IpOutcome::Change::Delete, isValidLinkName(name), { "link", "del", name });
}

IpOutcome IpLink::deleteWireGuardLink(const QString &name)
{
    return deleteLink(name);
}

IpOutcome IpLink::setMtu(const QString &name, int mtu)
{
    return run(IpOutcome::Change::Other, isValidLinkName(name) && IpArguments::isMtu(mtu),
        { "link", "set", "dev", name, "mtu", QString::number(mtu) });
}

IpOutcome IpLink::addAddress(const QString &name, const QHostAddress &address, int prefixLength)
{
    return run(IpOutcome::Change::Add,
        isValidLinkName(name) && IpArguments::isNetwork(address, prefixLength),
        { "addr", "add", withPrefix(address, prefixLength), "dev", name });
}

IpOutcome IpLink::addAddressWithPeer(
    const QString &name, const QHostAddress &address, int prefixLength, const QHostAddress &peer)
{
    return run(IpOutcome::Change::Add, isPeerNetwork(name, address, prefixLength, peer),
        { "addr", "add", withPrefix(address, prefixLength), "peer", peer.toString(), "dev", name });
}

IpOutcome IpLink::deleteAddress(const QString &name, const QHostAddress &address, int prefixLength)
{
    return run(IpOutcome::Change::Delete,
        isValidLinkName(name) && IpArguments::isNetwork(address, prefixLength),
        { "addr", "del", withPrefix(address, prefixLength), "dev", name });
}

IpOutcome IpLink::deleteAddressWithPeer(
    const QString &name, const QHostAddress &address, int prefixLength, const QHostAddress &peer)
{
    return run(IpOutcome::Change::Delete, isPeerNetwork(name, address, prefixLength, peer),
        { "addr", "del", withPrefix(address, prefixLength), "peer", peer.toString(), "dev", name });
}

IpOutcome IpLink::addIpv6Address(const QString &name, const QHostAddress &address, int prefixLength)
{
    return run(IpOutcome::Change::Add, isIpv6Network(name, address, prefixLength),
        { "-6", "addr", "add", withPrefix(address, prefixLength), "dev", name });
}

IpOutcome IpLink::deleteIpv6Address(
    const QString &name, const QHostAddress &address, int prefixLength)
{
    return run(IpOutcome::Change::Delete, isIpv6Network(name, address, prefixLength),
        { "-6", "addr", "del", withPrefix(address, prefixLength), "dev", name });
}

std::optional<QString> IpLink::linkKind(const QString &name)
{
    if (!isValidLinkName(name))
        return std::nullopt;
    CommandRunner runner(m_program, startTimeoutMs, finishTimeoutMs);
    runner.run({ "-j", "-d", "link", "show", "dev", name });
    const QJsonArray links = QJsonDocument::fromJson(runner.standardOutput().toUtf8()).array();
    if (!runner.succeeded() || links.size() != 1)
        return std::nullopt;
    return links.first().toObject()["linkinfo"].toObject()["info_kind"].toString();
}

IpOutcome IpLink::run(
    IpOutcome::Change change, bool argumentsValid, const QStringList &arguments) const
{
    if (!argumentsValid) {
        qWarning() << "Not running ip with an invalid argument:" << arguments;
        return IpOutcome::failed(QStringLiteral("Not run: an argument is invalid"));
    }
    CommandRunner runner(m_program, startTimeoutMs, finishTimeoutMs);
    runner.run(arguments);
    return IpOutcome::ofRun(change, runner.succeeded(), runner.exitCode(), runner.standardError());
}
