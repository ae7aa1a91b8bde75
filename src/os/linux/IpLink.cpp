/*
 * Turns link and address changes into rtnetlink requests and the kernel's answers into outcomes.
 * Each public change hands a verdict on its arguments, the matching words of the ip command and a
 * request builder to change(), which looks up the interface index, sends one request and
 * translates the answer; address changes get there through changeAddress(). The words describe a
 * change, they do not decide what is sent. The constructor looks for the ip tool but does not run
 * it. linkKind() stands apart: it reads, through RouteNetlink::query and not through the exchange
 * in m_exchange.
 */
#include "os/linux/IpLink.h"

#include "base/isValidLinkName.h"
#include "os/linux/IpArguments.h"

#include <QDebug>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

// NLM_F_ACK makes the kernel answer a success too, with error 0. Without it a change that worked
// would bring no answer, and change() counts that as a failure.
const std::uint16_t changing = NLM_F_REQUEST | NLM_F_ACK;
// NLM_F_EXCL makes the kernel refuse an existing object with EEXIST instead of altering it.
// IpOutcome::ofAnswer turns that into success for Change::Add; addLink passes Change::Other, so a
// link name already taken is a failure there.
const std::uint16_t creating = changing | NLM_F_CREATE | NLM_F_EXCL;

QString withPrefix(const QHostAddress &address, int prefixLength)
{
    return address.toString() + QLatin1Char('/') + QString::number(prefixLength);
}

// The peer has to be of the address's own family, as the one family in the request header
// describes both. changeAddress reads a null peer as no peer at all, so the peer is judged here,
// before it gets that far.
bool isPeerNetwork(
    const QString &name, const QHostAddress &address, int prefixLength, const QHostAddress &peer)
{
    return isValidLinkName(name) && IpArguments::isNetwork(address, prefixLength)
        && IpArguments::isAddress(peer, address.protocol());
}

// isNetwork takes either family, so the IPv6 check in front of it is what keeps an IPv4 address
// out of the IPv6 methods.
bool isIpv6Network(const QString &name, const QHostAddress &address, int prefixLength)
{
    return isValidLinkName(name) && IpArguments::isAddress(address, QAbstractSocket::IPv6Protocol)
        && IpArguments::isNetwork(address, prefixLength);
}

// ifi_change is the mask of the flags to alter, so it repeats the flags: with IFF_UP that one bit
// is set and the others stay. With 0 in both, as for an MTU change, the kernel leaves the flags
// alone.
ifinfomsg linkHeader(int index, unsigned flags = 0)
{
    ifinfomsg header {};
    header.ifi_family = AF_UNSPEC;
    header.ifi_index = index;
    header.ifi_flags = flags;
    header.ifi_change = flags;
    return header;
}

// The attribute of the type among those from the offset on, empty when absent.
QByteArray attribute(const char *bytes, std::size_t offset, std::size_t end, unsigned short type)
{
    // An attribute is a 4-byte header, its payload and padding up to a multiple of 4. With an
    // rta_len of 9 the payload is 5 bytes and the next attribute starts 12 bytes on.
    while (offset + RTA_LENGTH(0) <= end) {
        rtattr header {};
        // Copied out, since the bytes need not be aligned for an rtattr.
        std::memcpy(&header, bytes + offset, sizeof header);
        // A length of 0 would keep the offset where it is and loop forever; one past the end would
        // read beyond the buffer.
        if (header.rta_len < RTA_LENGTH(0) || offset + header.rta_len > end)
            break;
        // The mask takes off the flag bits, such as the one for nested attributes, that may be set
        // beside the type.
        if ((header.rta_type & NLA_TYPE_MASK) == type)
            return QByteArray(bytes + offset + RTA_LENGTH(0), int(header.rta_len - RTA_LENGTH(0)));
        offset += RTA_ALIGN(header.rta_len);
    }
    return {};
}

} // namespace

IpLink::IpLink(const QStringList &candidates, const RouteNetlink::Exchange &exchange)
    : m_exchange(exchange)
{
    if (ToolLocator::firstExisting(candidates).isEmpty())
        throw IpLinkNotFound();
}

IpOutcome IpLink::setInterfaceUp(const QString &name)
{
    return change(IpOutcome::Change::Other, isValidLinkName(name),
        { "link", "set", "dev", name, "up" }, name, [&](int index) {
            const ifinfomsg header = linkHeader(index, IFF_UP);
            return NetlinkRequest(RTM_NEWLINK, changing, &header, sizeof header,
                QStringLiteral("link set dev %1 up").arg(name));
        });
}

IpOutcome IpLink::addLink(const QString &name, const QString &type)
{
    // The empty name makes change() skip the index lookup: the link does not exist yet, and index
    // 0 leaves the choice of one to the kernel.
    return change(IpOutcome::Change::Other, isValidLinkName(name) && IpArguments::isLinkType(type),
        { "link", "add", name, "type", type }, QString(), [&](int) {
            const ifinfomsg header = linkHeader(0);
            NetlinkRequest request(RTM_NEWLINK, creating, &header, sizeof header,
                QStringLiteral("link add %1 type %2").arg(name, type));
            request.addAttribute(IFLA_IFNAME, name.toUtf8() + '\0');
            // The kernel looks for the kind inside IFLA_LINKINFO, so it has to be added between
            // beginNested and endNested.
            request.beginNested(IFLA_LINKINFO);
            request.addAttribute(IFLA_INFO_KIND, type.toUtf8());
            request.endNested();
            return request;
        });
}

IpOutcome IpLink::addWireGuardLink(const QString &name)
{
    return addLink(name, QStringLiteral("wireguard"));
}

// Goes by the name alone and does not look at the link's kind; a caller that must spare other
// links can ask linkKind first.
IpOutcome IpLink::deleteLink(const QString &name)
{
    return change(IpOutcome::Change::Delete, isValidLinkName(name), { "link", "del", name }, name,
        [&](int index) {
            const ifinfomsg header = linkHeader(index);
            return NetlinkRequest(RTM_DELLINK, changing, &header, sizeof header,
                QStringLiteral("link del %1").arg(name));
        });
}

IpOutcome IpLink::deleteWireGuardLink(const QString &name)
{
    return deleteLink(name);
}

IpOutcome IpLink::setMtu(const QString &name, int mtu)
{
    return change(IpOutcome::Change::Other, isValidLinkName(name) && IpArguments::isMtu(mtu),
        { "link", "set", "dev", name, "mtu", QString::number(mtu) }, name, [&](int index) {
            const ifinfomsg header = linkHeader(index);
            NetlinkRequest request(RTM_NEWLINK, changing, &header, sizeof header,
                QStringLiteral("link set dev %1 mtu %2").arg(name).arg(mtu));
            request.addAttribute(IFLA_MTU, static_cast<std::uint32_t>(mtu));
            return request;
        });
}

// Validity is judged here and handed on as a flag because the rule differs between the address
// methods: either family here, a peer of the same family or IPv6 alone in the others.
IpOutcome IpLink::addAddress(const QString &name, const QHostAddress &address, int prefixLength)
{
    return changeAddress(true, name, address, prefixLength, QHostAddress(),
        isValidLinkName(name) && IpArguments::isNetwork(address, prefixLength));
}

IpOutcome IpLink::addAddressWithPeer(
    const QString &name, const QHostAddress &address, int prefixLength, const QHostAddress &peer)
{
    return changeAddress(
        true, name, address, prefixLength, peer, isPeerNetwork(name, address, prefixLength, peer));
}

IpOutcome IpLink::deleteAddress(const QString &name, const QHostAddress &address, int prefixLength)
{
    return changeAddress(false, name, address, prefixLength, QHostAddress(),
        isValidLinkName(name) && IpArguments::isNetwork(address, prefixLength));
}

IpOutcome IpLink::deleteAddressWithPeer(
    const QString &name, const QHostAddress &address, int prefixLength, const QHostAddress &peer)
{
    return changeAddress(
        false, name, address, prefixLength, peer, isPeerNetwork(name, address, prefixLength, peer));
}

IpOutcome IpLink::addIpv6Address(const QString &name, const QHostAddress &address, int prefixLength)
{
    return changeAddress(true, name, address, prefixLength, QHostAddress(),
        isIpv6Network(name, address, prefixLength));
}

IpOutcome IpLink::deleteIpv6Address(
    const QString &name, const QHostAddress &address, int prefixLength)
{
    return changeAddress(false, name, address, prefixLength, QHostAddress(),
        isIpv6Network(name, address, prefixLength));
}

// The result stays unset until a link message arrives, so a failed query and a missing link look
// alike to the caller.
std::optional<QString> IpLink::linkKind(const QString &name)
{
    if (!isValidLinkName(name))
        return std::nullopt;
    const ifinfomsg header = linkHeader(0);
    NetlinkRequest query(RTM_GETLINK, NLM_F_REQUEST, &header, sizeof header,
        QStringLiteral("link show dev %1").arg(name));
    query.addAttribute(IFLA_IFNAME, name.toUtf8() + '\0');
    std::optional<QString> kind;
    RouteNetlink::query(query, [&](const nlmsghdr &message) {
        if (message.nlmsg_type != RTM_NEWLINK
            || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return;
        const char *bytes = reinterpret_cast<const char *>(&message);
        const std::size_t start = NLMSG_LENGTH(sizeof(ifinfomsg));
        // The kind lies two levels down: IFLA_LINKINFO comes after the ifinfomsg, IFLA_INFO_KIND
        // within its payload. When either is absent the bytes are empty, which gives an empty kind
        // and not an unset one.
        const QByteArray info
            = attribute(bytes, NLMSG_ALIGN(start), message.nlmsg_len, IFLA_LINKINFO);
        const QByteArray text
            = attribute(info.constData(), 0, std::size_t(info.size()), IFLA_INFO_KIND);
        // Ends at the terminating NUL if there is one: a 4-byte payload of "tun" and NUL gives
        // "tun".
        kind = QString::fromUtf8(
            text.constData(), int(qstrnlen(text.constData(), uint(text.size()))));
    });
    return kind;
}

IpOutcome IpLink::changeAddress(bool add, const QString &name, const QHostAddress &address,
    int prefixLength, const QHostAddress &peer, bool argumentsValid) const
{
    // Put together before change() looks at argumentsValid, so that a rejected change can be
    // logged with its words.
    QStringList words;
    if (address.protocol() == QAbstractSocket::IPv6Protocol && peer.isNull())
        words << QStringLiteral("-6");
    words << QStringLiteral("addr") << (add ? QStringLiteral("add") : QStringLiteral("del"))
          << withPrefix(address, prefixLength);
    if (!peer.isNull())
        words << QStringLiteral("peer") << peer.toString();
    words << QStringLiteral("dev") << name;
    return change(add ? IpOutcome::Change::Add : IpOutcome::Change::Delete, argumentsValid, words,
        name, [&](int index) {
            // Runs once change() has accepted the arguments, so the prefix length, at most 128,
            // fits the unsigned char.
            ifaddrmsg header {};
            header.ifa_family
                = address.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
            header.ifa_prefixlen = static_cast<unsigned char>(prefixLength);
            header.ifa_index = static_cast<unsigned>(index);
            NetlinkRequest request(add ? RTM_NEWADDR : RTM_DELADDR, add ? creating : changing,
                &header, sizeof header, words.join(QLatin1Char(' ')));
            // As ip sends it with a prefix: the other end is the peer, or
            // the address itself, and a delete must name the same.
            request.addAttribute(IFA_LOCAL, address);
            request.addAttribute(IFA_ADDRESS, peer.isNull() ? address : peer);
            return request;
        });
}

IpOutcome IpLink::change(IpOutcome::Change change, bool argumentsValid, const QStringList &words,
    const QString &name, const std::function<NetlinkRequest(int index)> &request) const
{
    if (!argumentsValid) {
        qWarning() << "Not running ip with an invalid argument:" << words;
        return IpOutcome::failed(QStringLiteral("Not run: an argument is invalid"));
    }
    // An empty name marks a request that needs no existing link.
    const int index = name.isEmpty() ? 0 : int(if_nametoindex(name.toUtf8().constData()));
    // Interfaces are numbered from 1, so 0 from if_nametoindex means that no link has this name. A
    // delete ends here as a failure too.
    if (!name.isEmpty() && index == 0) {
        const QString error = QStringLiteral("Cannot find device \"%1\"").arg(name);
        qDebug().noquote() << "Netlink: ip" << words.join(QLatin1Char(' ')) << "==>>" << error;
        return IpOutcome::failed(error);
    }
    // One request goes out, so the first answer is the one that counts. The builder holds
    // references to its caller's arguments; they are still good, as it is called before change()
    // returns.
    const QList<RouteNetlink::Answer> answers = m_exchange({ request(index) });
    if (answers.isEmpty())
        return IpOutcome::failed(QStringLiteral("No answer from the kernel"));
    return IpOutcome::ofAnswer(change, answers.first().error, answers.first().text);
}
