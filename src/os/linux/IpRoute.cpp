#include "os/linux/IpRoute.h"

#include "app/base/isValidLinkName.h"
#include "os/linux/CommandRunner.h"
#include "os/linux/IpArguments.h"

#include <QDebug>

namespace {

const int startTimeoutMs = 10000;
const int finishTimeoutMs = 10000;

const QStringList quarters { "0.0.0.0/2", "64.0.0.0/2", "128.0.0.0/2", "192.0.0.0/2" };
const QStringList halves { "0.0.0.0/1", "128.0.0.0/1" };
const QStringList ipv6Halves { "0000::/1", "8000::/1" };

QString hostRoute(const QHostAddress &host)
{
    return host.toString() + QStringLiteral("/32");
}

bool isIpv4(const QHostAddress &address)
{
    return IpArguments::isAddress(address, QAbstractSocket::IPv4Protocol);
}

} // namespace

IpRouteNotFound::IpRouteNotFound()
    : m_message(QStringLiteral("Error: \"ip\" command not found in /sbin nor in /bin folder.\n"
                               "Check the existence of the \"ip\" utility and try again"))
{
}

IpRoute::IpRoute(const QStringList &candidates) : m_program(ToolLocator::firstExisting(candidates))
{
    if (m_program.isEmpty())
        throw IpRouteNotFound();
}

bool IpRoute::hasDefaultRoute()
{
    return run({ "route", "show" }).contains(QLatin1String("default"));
}

void IpRoute::addRouteToHost(
    const QHostAddress &host, const QHostAddress &gateway, const QString &interfaceName)
{
    const QStringList arguments { "route", "add", hostRoute(host), "via", gateway.toString(), "dev",
        interfaceName };
    if (accepts(isIpv4(host) && isIpv4(gateway) && isValidLinkName(interfaceName), arguments))
        run(arguments);
}

void IpRoute::deleteRouteToHost(const QHostAddress &host)
{
    const QStringList arguments { "route", "del", hostRoute(host) };
    if (accepts(isIpv4(host), arguments))
        run(arguments);
}

void IpRoute::addFourSplittedRoutes(const QHostAddress &gateway)
{
    if (accepts(isIpv4(gateway), { "route", "add", "via", gateway.toString() }))
        runForEach({ "route", "add" }, quarters, { "via", gateway.toString() });
}

void IpRoute::addFourSplittedRoutesToDevice(const QString &device)
{
    if (accepts(isValidLinkName(device), { "route", "add", "dev", device }))
        runForEach({ "route", "add" }, quarters, { "dev", device });
}

void IpRoute::removeFourSplittedRoutes()
{
    runForEach({ "route", "delete" }, quarters);
}

void IpRoute::addFourSplittedIpv6Routes(const QHostAddress &) { }

void IpRoute::addFourSplittedIpv6RoutesToDevice(const QString &) { }

void IpRoute::removeFourSplittedIpv6Routes() { }

void IpRoute::addSimpleProtectiveSplittedRoutes()
{
    runForEach({ "route", "add", "blackhole" }, halves);
}

void IpRoute::removeSimpleProtectiveSplittedRoutes()
{
    runForEach({ "route", "delete", "blackhole" }, halves);
}

void IpRoute::addSimpleProtectiveSplittedIpv6Routes()
{
    runForEach({ "-6", "route", "add", "unreachable" }, ipv6Halves);
}

void IpRoute::removeSimpleProtectiveSplittedIpv6Routes()
{
    runForEach({ "-6", "route", "delete", "unreachable" }, ipv6Halves);
}

bool IpRoute::accepts(bool argumentsValid, const QStringList &arguments) const
{
    if (!argumentsValid)
        qWarning() << "Not running ip with an invalid argument:" << arguments;
    return argumentsValid;
}

QString IpRoute::run(const QStringList &arguments) const
{
    CommandRunner runner(m_program, startTimeoutMs, finishTimeoutMs);
    runner.run(arguments);
    return runner.standardOutput();
}

void IpRoute::runForEach(
    const QStringList &before, const QStringList &networks, const QStringList &after) const
{
    for (const QString &network : networks)
        run(before + QStringList { network } + after);
}
