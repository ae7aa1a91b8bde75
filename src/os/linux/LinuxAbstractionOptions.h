#pragma once

#include "os/linux/RouteNetlink.h"
#include "os/linux/ToolLocator.h"

#include <QString>
#include <QStringList>

// Where LinuxAbstractionImpl finds the system's tools and files, how long it
// waits for the ip tool's test run, and how changes of routes, links and
// addresses reach the kernel. The defaults are the system's; tests point
// them elsewhere.
struct LinuxAbstractionOptions {
    // Where ip is looked for, /sbin first.
    QStringList ipCandidates = ToolLocator::ipCandidates();
    // How route changes reach the kernel.
    RouteNetlink::Exchange routeExchange = RouteNetlink::exchange;
    QString lsbReleasePath = QStringLiteral("/etc/lsb-release");
    QString disableIpv6Path = QStringLiteral("/proc/sys/net/ipv6/conf/all/disable_ipv6");
    QString routesPath = QStringLiteral("/proc/net/route");
    QString unamePath = ToolLocator::find(QStringLiteral("uname"));
    int ipCheckTimeoutMs = 30000;
    // Where the autostart desktop file is; empty means the executable's directory.
    QString autostartSourceDirectory;
    QStringList usermodCandidates = ToolLocator::candidates(QStringLiteral("usermod"));
    QStringList idCandidates = ToolLocator::candidates(QStringLiteral("id"));
    QStringList groupaddCandidates = ToolLocator::candidates(QStringLiteral("groupadd"));
};
