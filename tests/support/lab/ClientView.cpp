/*
 * Asks the system's own tools and resolv.conf for the network's present state and cuts their text
 * down to what a test compares. Nothing is kept between calls, so each one shows the state at that
 * moment.
 */
#include "ClientView.h"

#include "NamespaceSandbox.h"
#include "ScopedRoot.h"
#include "TestTime.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace kelvoran::test {

QString ClientView::firewallRules()
{
    ScopedRoot root;
    QString all;
    // With "-w" the tool waits for the firewall lock instead of failing when another program holds
    // it.
    for (const QString program : { "iptables", "ip6tables" }) {
        QString output;
        NamespaceSandbox::run(program, { "-w", "-S" }, &output);
        all += output;
    }
    return all;
}

QStringList ClientView::nameServers()
{
    QFile file("/etc/resolv.conf");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n').filter(QRegularExpression("^nameserver "));
}

QString ClientView::lookUp(const QString &name)
{
    QProcess process;
    process.start("getent", { "ahostsv4", name });
    process.waitForFinished(scaled(20000));
    // getent prints the address first on each line; a name that does not resolve gives an empty
    // string.
    return QString::fromUtf8(process.readAllStandardOutput()).section(' ', 0, 0);
}

QStringList ClientView::blackHoleRoutes()
{
    QStringList routes;
    for (const QStringList &arguments :
        { QStringList { "-4", "route", "show", "type", "blackhole" },
            QStringList { "-6", "route", "show", "type", "unreachable" } }) {
        QString output;
        NamespaceSandbox::run("ip", arguments, &output);
        routes += output.split('\n', Qt::SkipEmptyParts);
    }
    return routes;
}

QStringList ClientView::linkMtus()
{
    ScopedRoot root;
    QString output;
    NamespaceSandbox::run("ip", { "-o", "link", "show" }, &output);
    QStringList found;
    // The name ends at ":" or "@", which drops a peer's suffix: "2: eth0@if5: <UP> mtu 1500" gives
    // "eth0 1500".
    const QRegularExpression line(R"(^\d+: ([^:@]+)[:@].* mtu (\d+))");
    for (const QString &text : output.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            found << match.captured(1) + ' ' + match.captured(2);
    }
    return found;
}

} // namespace kelvoran::test
