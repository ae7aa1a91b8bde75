/*
 * Finds the user id behind a loopback TCP peer with one sock_diag query over a netlink socket.
 * uid() describes a single socket, sends the request, reads one reply and accepts it only if its
 * type, length and TCP state fit. A failure on the way leaves the result at -1.
 */
#include "messaging/LoopbackPeerOwner.h"

#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The address in the form the kernel's table holds it, network order.
bool putAddress(const QHostAddress &address, __be32 *target, int family)
{
    if (family == AF_INET) {
        target[0] = htonl(address.toIPv4Address());
        return true;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(target, bytes.c, 16);
    return true;
}

} // namespace

qint64 LoopbackPeerOwner::uid(
    const QHostAddress &peer, quint16 peerPort, const QHostAddress &local, quint16 localPort)
{
    const int family = peer.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question {};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = quint8(family);
    question.request.sdiag_protocol = IPPROTO_TCP;
    question.request.idiag_states = ~0U;
    // Source and destination are seen from the peer's side. For a client on port 50000 talking to
    // our port 8080, sport is 50000 and dport 8080; swapped, the query would describe our own
    // socket.
    question.request.id.idiag_sport = htons(peerPort);
    question.request.id.idiag_dport = htons(localPort);
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    putAddress(peer, question.request.id.idiag_src, family);
    putAddress(local, question.request.id.idiag_dst, family);

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    // The kernel answers at once; a missing answer must not stall the server.
    const timeval wait { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    qint64 owner = -1;
    alignas(nlmsghdr) char answer[8192];
    if (::send(fd, &question, sizeof question, 0) == ssize_t(sizeof question)) {
        const ssize_t length = ::recv(fd, answer, sizeof answer, 0);
        const auto *reply = reinterpret_cast<const nlmsghdr *>(answer);
        // An error reply, as for an unknown socket, has another message type and is dropped here.
        // The length test ensures a whole inet_diag_msg before it is read.
        if (length > 0 && NLMSG_OK(reply, size_t(length))
            && reply->nlmsg_type == SOCK_DIAG_BY_FAMILY
            && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply));
            // A socket that is closing keeps no owner (the kernel lists 0).
            if (socket->idiag_state == TCP_ESTABLISHED || socket->idiag_state == TCP_SYN_SENT)
                owner = socket->idiag_uid;
        }
    }
    ::close(fd);
    return owner;
}
