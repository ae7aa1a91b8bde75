#include "os/linux/IpRoute.h"

#include "base/isValidLinkName.h"
#include "os/linux/CommandRunner.h"
#include "os/linux/IpArguments.h"

#include <QDebug>
#include <QMap>
#include <QRegularExpression>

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

IpOutcome invalidArgument()
{
    return IpOutcome::failed(QStringLiteral("Not run: an argument is invalid"));
}

} // namespace

IpRoute::IpRoute(const QStringList &candidates) : m_program(ToolLocator::firstExisting(candidates))
{
    if (m_program.isEmpty())
        throw IpRouteNotFound();
}

bool IpRoute::hasDefaultRoute()
{
    QString output;
    run(IpOutcome::Change::Other, { "route", "show" }, &output);
    return output.contains(QLatin1String("default"));
}

IpOutcome IpRoute::addRouteToHost(
    const QHostAddress &host, const QHostAddress &gateway, const QString &interfaceName)
{
    const QStringList arguments { "route", "add", hostRoute(host), "via", gateway.toString(), "dev",
        interfaceName };
    if (!accepts(isIpv4(host) && isIpv4(gateway) && isValidLinkName(interfaceName), arguments))
        return invalidArgument();
    return run(IpOutcome::Change::Add, arguments);
}

IpOutcome IpRoute::deleteRouteToHost(const QHostAddress &host)
{
    const QStringList arguments { "route", "del", hostRoute(host) };
    if (!accepts(isIpv4(host), arguments))
        return invalidArgument();
    return run(IpOutcome::Change::Delete, arguments);
}

IpOutcome IpRoute::deleteRouteToHostVia(
    const QHostAddress &host, const QHostAddress &gateway, const QString &device)
{
    const QStringList arguments { "route", "del", hostRoute(host), "via", gateway.toString(), "dev",
        device };
    if (!accepts(isIpv4(host) && isIpv4(gateway) && isValidLinkName(device), arguments))
        return invalidArgument();
    const IpOutcome outcome = run(IpOutcome::Change::Delete, arguments);
    if (!outcome.succeeded() && outcome.error().startsWith(QLatin1String("Cannot find device")))
        return IpOutcome::alreadyDone(outcome.error());
    return outcome;
}

IpOutcome IpRoute::addFourSplittedRoutes(const QHostAddress &gateway)
{
    if (!accepts(isIpv4(gateway), { "route", "add", "via", gateway.toString() }))
        return invalidArgument();
    return runForEach(
        IpOutcome::Change::Add, { "route", "add" }, quarters, { "via", gateway.toString() });
}

IpOutcome IpRoute::addFourSplittedRoutesToDevice(const QString &device)
{
    if (!accepts(isValidLinkName(device), { "route", "add", "dev", device }))
        return invalidArgument();
    return runForEach(IpOutcome::Change::Add, { "route", "add" }, quarters, { "dev", device });
}

IpOutcome IpRoute::removeFourSplittedRoutes()
{
    return runForEach(IpOutcome::Change::Delete, { "route", "delete" }, quarters);
}

IpOutcome IpRoute::addFourSplittedIpv6Routes(const QHostAddress &)
{
    return IpOutcome::done();
}

IpOutcome IpRoute::addFourSplittedIpv6RoutesToDevice(const QString &)
{
    return IpOutcome::done();
}

IpOutcome IpRoute::removeFourSplittedIpv6Routes()
{
    return IpOutcome::done();
}

IpOutcome IpRoute::addSimpleProtectiveSplittedRoutes()
{
    return runForEach(IpOutcome::Change::Add, { "route", "add", "blackhole" }, halves);
}

IpOutcome IpRoute::removeSimpleProtectiveSplittedRoutes()
{
    return runForEach(IpOutcome::Change::Delete, { "route", "delete", "blackhole" }, halves);
}

IpOutcome IpRoute::addSimpleProtectiveSplittedIpv6Routes()
{
    return runForEach(IpOutcome::Change::Add, { "-6", "route", "add", "unreachable" }, ipv6Halves);
}

IpOutcome IpRoute::removeSimpleProtectiveSplittedIpv6Routes()
{
    return runForEach(
        IpOutcome::Change::Delete, { "-6", "route", "delete", "unreachable" }, ipv6Halves);
}

bool IpRoute::accepts(bool argumentsValid, const QStringList &arguments) const
{
    if (!argumentsValid)
        qWarning() << "Not running ip with an invalid argument:" << arguments;
    return argumentsValid;
}

IpOutcome IpRoute::run(
    IpOutcome::Change change, const QStringList &arguments, QString *output) const
{
    CommandRunner runner(m_program, startTimeoutMs, finishTimeoutMs);
    runner.run(arguments);
    if (output)
        *output = runner.standardOutput();
    return IpOutcome::ofRun(change, runner.succeeded(), runner.exitCode(), runner.standardError());
}

IpOutcome IpRoute::runForEach(IpOutcome::Change change, const QStringList &before,
    const QStringList &networks, const QStringList &after) const
{
    // One ip run for the group: its options (such as "-6") go before the
    // batch, each command is one line of it, and "-force" runs every line
    // whatever the others came to. The lines are logged with the run.
    QStringList options;
    QStringList command = before;
    while (!command.isEmpty() && command.first().startsWith(QLatin1Char('-')))
        options << command.takeFirst();
    QByteArray batch;
    for (const QString &network : networks)
        batch += (command + QStringList { network } + after).join(QLatin1Char(' ')).toUtf8() + '\n';
    CommandRunner runner(m_program, startTimeoutMs, finishTimeoutMs);
    runner.run(options + QStringList { "-force", "-batch", "-" }, batch);
    if (runner.succeeded())
        return IpOutcome::done();
    // ip follows the error text of each failed line with "Command failed -:N".
    static const QRegularExpression failedLine(QStringLiteral("^Command failed -:(\\d+)$"));
    QMap<int, QString> errors;
    QString pending;
    for (const QString &line : runner.standardError().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = failedLine.match(line.trimmed());
        if (match.hasMatch()) {
            errors.insert(match.captured(1).toInt(), pending);
            pending.clear();
        } else {
            pending += line + QLatin1Char('\n');
        }
    }
    if (errors.isEmpty())
        return IpOutcome::ofRun(change, false, runner.exitCode(), runner.standardError());
    const auto outcomeOf = [&](int line) {
        return errors.contains(line)
            ? IpOutcome::ofRun(change, false, runner.exitCode(), errors.value(line))
            : IpOutcome::done();
    };
    IpOutcome outcome = outcomeOf(1);
    for (int line = 2; line <= networks.size(); ++line)
        outcome = outcome.followedBy(outcomeOf(line));
    return outcome;
}
