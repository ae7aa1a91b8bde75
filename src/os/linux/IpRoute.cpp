/*
 * Adds and deletes IPv4 and IPv6 routes in the main table over rtnetlink. A public method checks
 * its arguments through accepts(), describes its routes as Route values and gives them to
 * change(), which turns them into requests, sends them together through m_exchange and folds the
 * answers into one outcome. Route makes both the words for the logs and the request, from the same
 * fields. hasDefaultRoute() only reads and goes through RouteNetlink::query. The constructor looks
 * for the ip tool but does not run it.
 */
#include "os/linux/IpRoute.h"

#include "base/isValidLinkName.h"
#include "os/linux/IpArguments.h"

#include <QDebug>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

// The two top bits take the values 00, 01, 10 and 11, so the four cover the IPv4 space once: 4
// times 2^30 addresses make 2^32. Adding and removing both walk this list, so changing it also
// changes which routes a removal finds.
const QStringList quarters { "0.0.0.0/2", "64.0.0.0/2", "128.0.0.0/2", "192.0.0.0/2" };
const QStringList halves { "0.0.0.0/1", "128.0.0.0/1" };
const QStringList ipv6Halves { "0000::/1", "8000::/1" };

// The prefix length is fixed at 32, which names a single host in IPv4 but not in IPv6. That is why
// the callers let just IPv4 hosts through to change().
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

// One route of a change, with the words ip takes for it.
struct IpRoute::Route {
    // The defaults describe a delete by destination alone: no gateway, no device, and the unicast
    // type, which request() leaves out of a delete.
    Route(const QString &network, unsigned char type = RTN_UNICAST,
        const QHostAddress &gateway = QHostAddress(), const QString &device = QString())
        : network(network), type(type), gateway(gateway), device(device)
    {
    }

    // Text with its prefix length, which words() and request() each parse for themselves.
    QString network;
    unsigned char type;
    QHostAddress gateway;
    QString device;

    // The wording for logs and for the request's description; the fields that the kernel reads are
    // set in request().
    QString words(bool add) const
    {
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(network);
        QStringList words;
        if (subnet.first.protocol() == QAbstractSocket::IPv6Protocol)
            words << QStringLiteral("-6");
        words << QStringLiteral("route")
              << (add ? QStringLiteral("add") : QStringLiteral("delete"));
        if (type == RTN_BLACKHOLE)
            words << QStringLiteral("blackhole");
        if (type == RTN_UNREACHABLE)
            words << QStringLiteral("unreachable");
        words << network;
        if (!gateway.isNull())
            words << QStringLiteral("via") << gateway.toString();
        if (!device.isEmpty())
            words << QStringLiteral("dev") << device;
        return words.join(QLatin1Char(' '));
    }

    // As ip asks: an added route is the system's own (boot) in the main
    // table, on the link when it has no gateway; a deleted one matches any
    // scope, and any type unless one is named.
    NetlinkRequest request(bool add, int deviceIndex) const
    {
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(network);
        rtmsg header {};
        header.rtm_family
            = subnet.first.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
        header.rtm_dst_len = static_cast<unsigned char>(subnet.second);
        header.rtm_table = RT_TABLE_MAIN;
        // This wildcard serves a delete; an add overwrites it below.
        header.rtm_scope = RT_SCOPE_NOWHERE;
        std::uint16_t flags = NLM_F_REQUEST | NLM_F_ACK;
        if (add) {
            header.rtm_protocol = RTPROT_BOOT;
            // A unicast route with just a device reaches its targets directly and gets link scope,
            // as the quarters do in addFourSplittedRoutesToDevice. A route through a gateway, and
            // a blackhole or unreachable one, gets RT_SCOPE_UNIVERSE.
            header.rtm_scope
                = type == RTN_UNICAST && gateway.isNull() ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
            header.rtm_type = type;
            // With NLM_F_EXCL an existing route is answered with EEXIST and not replaced; ofAnswer
            // counts that as already done.
            flags |= NLM_F_CREATE | NLM_F_EXCL;
        } else if (type != RTN_UNICAST) {
            // Naming the type keeps the delete away from a unicast route to the same network, such
            // as a /1 route of another program.
            header.rtm_type = type;
        }
        NetlinkRequest request(
            add ? RTM_NEWROUTE : RTM_DELROUTE, flags, &header, sizeof header, words(add));
        request.addAttribute(RTA_DST, subnet.first);
        if (!gateway.isNull())
            request.addAttribute(RTA_GATEWAY, gateway);
        // Index 0 means that the route names no device, so the kernel goes by the other
        // attributes.
        if (deviceIndex > 0)
            request.addAttribute(RTA_OIF, static_cast<std::uint32_t>(deviceIndex));
        return request;
    }
};

IpRoute::IpRoute(const QStringList &candidates, const RouteNetlink::Exchange &exchange)
    : m_exchange(exchange)
{
    if (ToolLocator::firstExisting(candidates).isEmpty())
        throw IpRouteNotFound();
}

// A failed query is logged and not reported, so the result then rests on the routes that arrived
// before the failure.
bool IpRoute::hasDefaultRoute()
{
    rtmsg header {};
    header.rtm_family = AF_INET;
    const NetlinkRequest dump(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP, &header, sizeof header,
        QStringLiteral("route show"));
    bool found = false;
    const RouteNetlink::Answer answer = RouteNetlink::query(dump, [&](const nlmsghdr &message) {
        // The length is checked before the rtmsg is read: a shorter message would not hold all of
        // it.
        if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return;
        const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(&message));
        // A prefix length of 0 is what makes a default route, so the /1 and /2 routes laid by this
        // class do not count. Routes of other tables, such as the local one, come in the same dump
        // and are passed over.
        if (route->rtm_table == RT_TABLE_MAIN && route->rtm_dst_len == 0)
            found = true;
    });
    if (!answer.succeeded())
        qDebug().noquote() << "Netlink: ip route show ==>>" << answer.text;
    return found;
}

// The kernel compares the destination and metric, not the gateway: a /32 route already there
// through another gateway also answers EEXIST and counts as already done.
IpOutcome IpRoute::addRouteToHost(
    const QHostAddress &host, const QHostAddress &gateway, const QString &interfaceName)
{
    const QStringList words { "route", "add", hostRoute(host), "via", gateway.toString(), "dev",
        interfaceName };
    if (!accepts(isIpv4(host) && isIpv4(gateway) && isValidLinkName(interfaceName), words))
        return invalidArgument();
    return change(
        IpOutcome::Change::Add, { { hostRoute(host), RTN_UNICAST, gateway, interfaceName } });
}

// Names neither gateway nor device, so it matches the host's route whichever way it goes.
IpOutcome IpRoute::deleteRouteToHost(const QHostAddress &host)
{
    if (!accepts(isIpv4(host), { "route", "del", hostRoute(host) }))
        return invalidArgument();
    return change(IpOutcome::Change::Delete, { { hostRoute(host) } });
}

IpOutcome IpRoute::deleteRouteToHostVia(
    const QHostAddress &host, const QHostAddress &gateway, const QString &device)
{
    const QStringList words { "route", "del", hostRoute(host), "via", gateway.toString(), "dev",
        device };
    if (!accepts(isIpv4(host) && isIpv4(gateway) && isValidLinkName(device), words))
        return invalidArgument();
    // A route that now has another gateway or device does not match; the kernel answers ESRCH,
    // which ofAnswer counts as already done.
    const IpOutcome outcome
        = change(IpOutcome::Change::Delete, { { hostRoute(host), RTN_UNICAST, gateway, device } });
    // change() reports a vanished device as a failure, but the routes through it went with it. The
    // test rests on the text that change() builds, so the two must be altered together.
    if (!outcome.succeeded() && outcome.error().startsWith(QLatin1String("Cannot find device")))
        return IpOutcome::alreadyDone(outcome.error());
    return outcome;
}

// No device is named: the kernel finds the link through which the gateway is reached, so that link
// must be up and addressed first.
IpOutcome IpRoute::addFourSplittedRoutes(const QHostAddress &gateway)
{
    if (!accepts(isIpv4(gateway), { "route", "add", "via", gateway.toString() }))
        return invalidArgument();
    QList<Route> routes;
    for (const QString &quarter : quarters)
        routes.append(Route(quarter, RTN_UNICAST, gateway));
    return change(IpOutcome::Change::Add, routes);
}

IpOutcome IpRoute::addFourSplittedRoutesToDevice(const QString &device)
{
    if (!accepts(isValidLinkName(device), { "route", "add", "dev", device }))
        return invalidArgument();
    QList<Route> routes;
    for (const QString &quarter : quarters)
        routes.append(Route(quarter, RTN_UNICAST, QHostAddress(), device));
    return change(IpOutcome::Change::Add, routes);
}

// Goes by destination alone, so it removes the quarters whether they were added with a gateway or
// with a device.
IpOutcome IpRoute::removeFourSplittedRoutes()
{
    QList<Route> routes;
    for (const QString &quarter : quarters)
        routes.append(Route(quarter));
    return change(IpOutcome::Change::Delete, routes);
}

// Like its two siblings below, sends nothing, ignores its argument and reports a plain success.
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
    return change(
        IpOutcome::Change::Add, { { halves[0], RTN_BLACKHOLE }, { halves[1], RTN_BLACKHOLE } });
}

// The type is named again, so that only blackhole routes match.
IpOutcome IpRoute::removeSimpleProtectiveSplittedRoutes()
{
    return change(
        IpOutcome::Change::Delete, { { halves[0], RTN_BLACKHOLE }, { halves[1], RTN_BLACKHOLE } });
}

// A sender meeting an unreachable route gets an error at once, so a program can fall back to IPv4
// without waiting for a timeout.
IpOutcome IpRoute::addSimpleProtectiveSplittedIpv6Routes()
{
    return change(IpOutcome::Change::Add,
        { { ipv6Halves[0], RTN_UNREACHABLE }, { ipv6Halves[1], RTN_UNREACHABLE } });
}

IpOutcome IpRoute::removeSimpleProtectiveSplittedIpv6Routes()
{
    return change(IpOutcome::Change::Delete,
        { { ipv6Halves[0], RTN_UNREACHABLE }, { ipv6Halves[1], RTN_UNREACHABLE } });
}

// Gives the verdict back unchanged; the caller has to return on false, as nothing is stopped here.
bool IpRoute::accepts(bool argumentsValid, const QStringList &words) const
{
    if (!argumentsValid)
        qWarning() << "Not running ip with an invalid argument:" << words;
    return argumentsValid;
}

IpOutcome IpRoute::change(IpOutcome::Change change, const QList<Route> &routes) const
{
    const bool add = change == IpOutcome::Change::Add;
    // A device that is gone fails its route as ip fails it: before anything is sent.
    QList<IpOutcome> outcomes;
    QList<NetlinkRequest> requests;
    for (const Route &route : routes) {
        const int index
            = route.device.isEmpty() ? 0 : int(if_nametoindex(route.device.toUtf8().constData()));
        if (!route.device.isEmpty() && index == 0) {
            const QString error = QStringLiteral("Cannot find device \"%1\"").arg(route.device);
            qDebug().noquote() << "Netlink: ip" << route.words(add) << "==>>" << error;
            outcomes.append(IpOutcome::failed(error));
            continue;
        }
        // Marks the route as sent; its real outcome replaces this one when the answers are read.
        outcomes.append(IpOutcome::done());
        requests.append(route.request(add, index));
    }
    const QList<RouteNetlink::Answer> answers = m_exchange(requests);
    IpOutcome outcome = IpOutcome::done();
    int answer = 0;
    for (int index = 0; index < outcomes.size(); ++index) {
        // Answers exist for sent requests alone, so they have a counter of their own. With four
        // routes and the second one's device gone, three requests go out and answers 0, 1 and 2
        // belong to routes 0, 2 and 3.
        const IpOutcome next = outcomes[index].succeeded() && answer < answers.size()
            ? IpOutcome::ofAnswer(change, answers[answer].error, answers[answer].text)
            : outcomes[index];
        if (outcomes[index].succeeded())
            ++answer;
        // The first outcome is taken as it is. Starting from done() would hide that nothing
        // changed, since done() followed by an already done one stays done. Two routes that both
        // existed thus give already done, one old and one new give done.
        outcome = index == 0 ? next : outcome.followedBy(next);
    }
    return outcome;
}
