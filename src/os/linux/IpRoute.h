#pragma once

#include "os/linux/IpOutcome.h"
#include "os/linux/IpToolNotFound.h"
#include "os/linux/RouteNetlink.h"
#include "os/linux/ToolLocator.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

// Thrown by IpRoute when the ip tool is in none of its places.
class IpRouteNotFound : public IpToolNotFound { };

// Changes the kernel's routing tables over rtnetlink, as root, each operation
// in one conversation: its routes go in one send and each is answered. The
// ip tool must still be in place, as the system is checked for it; its
// absence is thrown. Every operation answers its outcome: a route that
// already exists (on add) or is already gone (on delete) is a success. An
// operation of several routes always tries them all and answers the first
// failure. A route with an invalid address or interface name is not sent and
// fails.
class IpRoute {
public:
    // Takes the first existing candidate; throws IpRouteNotFound when none exists.
    explicit IpRoute(const QStringList &candidates = ToolLocator::ipCandidates(),
        const RouteNetlink::Exchange &exchange = RouteNetlink::exchange);

    // Whether the main IPv4 table has a default route.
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
    struct Route;

    // Logs the words of a change that is not sent because one is invalid.
    bool accepts(bool argumentsValid, const QStringList &words) const;
    // The routes in one conversation, in order.
    IpOutcome change(IpOutcome::Change change, const QList<Route> &routes) const;

    RouteNetlink::Exchange m_exchange;
};
