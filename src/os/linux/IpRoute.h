#pragma once

#include "os/linux/ToolLocator.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <exception>

// Thrown when the ip tool is in none of its places.
class IpRouteNotFound : public std::exception {
public:
    IpRouteNotFound();
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Changes the kernel's routing tables through the ip tool, as root. Made for
// each operation, so the tool is looked up each time. Only a missing tool is
// reported: a route that already exists or is already gone makes ip fail
// quietly, and an operation of several commands always runs them all. A
// command with an invalid address or interface name is not run.
class IpRoute {
public:
    // Takes the first existing candidate; throws IpRouteNotFound when none exists.
    explicit IpRoute(const QStringList &candidates = ToolLocator::ipCandidates());

    bool hasDefaultRoute();

    // A /32 route that keeps one host outside the tunnel.
    void addRouteToHost(
        const QHostAddress &host, const QHostAddress &gateway, const QString &interfaceName);
    void deleteRouteToHost(const QHostAddress &host);

    // Four /2 routes: more specific than the default route and the /1 blackhole
    // routes, so all IPv4 traffic goes into the tunnel and the default route stays.
    void addFourSplittedRoutes(const QHostAddress &gateway);
    void addFourSplittedRoutesToDevice(const QString &device);
    void removeFourSplittedRoutes();
    // IPv6 traffic is kept out of the tunnel by the unreachable routes instead.
    void addFourSplittedIpv6Routes(const QHostAddress &gateway);
    void addFourSplittedIpv6RoutesToDevice(const QString &device);
    void removeFourSplittedIpv6Routes();

    // Two /1 blackhole (IPv4) or unreachable (IPv6) routes: together they cover
    // the whole space and beat any default route, so nothing leaves outside a tunnel.
    void addSimpleProtectiveSplittedRoutes();
    void removeSimpleProtectiveSplittedRoutes();
    void addSimpleProtectiveSplittedIpv6Routes();
    void removeSimpleProtectiveSplittedIpv6Routes();

private:
    // Logs the arguments of a command that is not run because one is invalid.
    bool accepts(bool argumentsValid, const QStringList &arguments) const;
    QString run(const QStringList &arguments) const;
    void runForEach(const QStringList &before, const QStringList &networks,
        const QStringList &after = {}) const;

    QString m_program;
};
