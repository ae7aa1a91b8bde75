#pragma once

#include "os/linux/IpOutcome.h"
#include "os/linux/IpToolNotFound.h"
#include "os/linux/ToolLocator.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

// Thrown by IpRoute when the ip tool is in none of its places.
class IpRouteNotFound : public IpToolNotFound { };

// Changes the kernel's routing tables through the ip tool, as root. Made for
// each operation, so the tool is looked up each time. A missing tool is
// thrown; every operation answers its outcome: a route that already exists
// (on add) or is already gone (on delete) is a success. An operation of
// several commands always runs them all and answers the first failure. A
// command with an invalid address or interface name is not run and fails.
class IpRoute {
public:
    // Takes the first existing candidate; throws IpRouteNotFound when none exists.
    explicit IpRoute(const QStringList &candidates = ToolLocator::ipCandidates());

    bool hasDefaultRoute();

    // A /32 route that keeps one host outside the tunnel.
    IpOutcome addRouteToHost(
        const QHostAddress &host, const QHostAddress &gateway, const QString &interfaceName);
    IpOutcome deleteRouteToHost(const QHostAddress &host);
    // Deletes the host's /32 route only while it still goes through that
    // gateway and device; a route that changed since, or went with its
    // device, is left alone as already gone.
    IpOutcome deleteRouteToHostVia(
        const QHostAddress &host, const QHostAddress &gateway, const QString &device);

    // Four /2 routes: more specific than the default route and the /1 blackhole
    // routes, so all IPv4 traffic goes into the tunnel and the default route stays.
    IpOutcome addFourSplittedRoutes(const QHostAddress &gateway);
    IpOutcome addFourSplittedRoutesToDevice(const QString &device);
    IpOutcome removeFourSplittedRoutes();
    // IPv6 traffic is kept out of the tunnel by the unreachable routes instead.
    IpOutcome addFourSplittedIpv6Routes(const QHostAddress &gateway);
    IpOutcome addFourSplittedIpv6RoutesToDevice(const QString &device);
    IpOutcome removeFourSplittedIpv6Routes();

    // Two /1 blackhole (IPv4) or unreachable (IPv6) routes: together they cover
    // the whole space and beat any default route, so nothing leaves outside a tunnel.
    IpOutcome addSimpleProtectiveSplittedRoutes();
    IpOutcome removeSimpleProtectiveSplittedRoutes();
    IpOutcome addSimpleProtectiveSplittedIpv6Routes();
    IpOutcome removeSimpleProtectiveSplittedIpv6Routes();

private:
    // Logs the arguments of a command that is not run because one is invalid.
    bool accepts(bool argumentsValid, const QStringList &arguments) const;
    IpOutcome run(
        IpOutcome::Change change, const QStringList &arguments, QString *output = nullptr) const;
    // The same command for each network, in one ip batch.
    IpOutcome runForEach(IpOutcome::Change change, const QStringList &before,
        const QStringList &networks, const QStringList &after = {}) const;

    QString m_program;
};
