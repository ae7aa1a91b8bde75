#include "protection/IpTablesCommand.h"

#include "os/linux/CommandRunner.h"
#include "os/linux/ToolLocator.h"
#include "protection/IpTablesNotFound.h"

#include <QDebug>

namespace {

bool runSucceeds(const QString &program, const QStringList &arguments)
{
    CommandRunner runner(
        program, IpTablesCommand::startTimeoutMs, IpTablesCommand::finishTimeoutMs);
    runner.run(arguments);
    // A check killed after its time-out or by a signal may still report exit
    // code 0, so only a normal end with 0 counts as "the rule exists".
    return runner.succeeded();
}

} // namespace

QStringList IpTablesCommand::iptablesCandidates()
{
    return { QStringLiteral("/sbin/iptables"), QStringLiteral("/bin/iptables") };
}

QStringList IpTablesCommand::ip6tablesCandidates()
{
    return { QStringLiteral("/sbin/ip6tables"), QStringLiteral("/bin/ip6tables") };
}

QString IpTablesCommand::locate(const QStringList &candidates)
{
    const QString program = ToolLocator::firstExisting(candidates);
    if (program.isEmpty())
        throw IpTablesNotFound();
    return program;
}

void IpTablesCommand::run(const QString &program, const QStringList &arguments)
{
    CommandRunner runner(program, startTimeoutMs, finishTimeoutMs);
    runner.run(arguments);
}

void IpTablesCommand::deleteEveryCopy(const QString &program, const QStringList &rule)
{
    for (int deleted = 0; deleted < maximumCopies; ++deleted) {
        if (!runSucceeds(program, QStringList { QStringLiteral("-C") } + rule))
            return;
        if (!runSucceeds(program, QStringList { QStringLiteral("-D") } + rule)) {
            qWarning().noquote() << "Could not delete the firewall rule" << program
                                 << rule.join(QLatin1Char(' '));
            return;
        }
    }
    qWarning().noquote() << "Stopped deleting the firewall rule" << program
                         << rule.join(QLatin1Char(' ')) << "after" << maximumCopies << "copies";
}
