#include "os/linux/TcpSocketTable.h"

#include "os/linux/RootSwitch.h"
#include "os/normalizedAddress.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Every state in which the socket may still put a packet on the wire.
const quint32 openStates = ~((1U << TCP_TIME_WAIT) | (1U << TCP_CLOSE) | (1U << TCP_LISTEN));

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

class DiagSocket {
public:
    // The kernel lets only a holder of CAP_NET_ADMIN destroy a socket, and
    // checks the sender of each request.
    explicit DiagSocket(bool asRoot) : m_asRoot(asRoot)
    {
        m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (m_fd < 0)
            return;
        // The kernel answers at once; a missing answer must not stall the engine.
        const timeval wait { 1, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~DiagSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DiagSocket(const DiagSocket &) = delete;
    DiagSocket &operator=(const DiagSocket &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool send(const Request &request) const
    {
        if (m_asRoot)
            raiseEffectiveIds();
        const ssize_t sent = ::send(m_fd, &request, sizeof request, 0);
        if (m_asRoot)
            lowerEffectiveIds();
        return sent == ssize_t(sizeof request);
    }

    // The sockets of a dump, false when it did not end properly.
    bool receiveDump(QList<inet_diag_msg> *sockets) const
    {
        alignas(nlmsghdr) char buffer[16384];
        for (;;) {
            const ssize_t length = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (length <= 0)
                return false;
            size_t left = size_t(length);
            for (auto *message = reinterpret_cast<const nlmsghdr *>(buffer);
                 NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
                if (message->nlmsg_type == NLMSG_DONE)
                    return true;
                if (message->nlmsg_type == NLMSG_ERROR)
                    return false;
                if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY
                    && message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    sockets->append(*static_cast<const inet_diag_msg *>(NLMSG_DATA(message)));
            }
        }
    }

    // The kernel's answer to one request: 0 or the errno.
    int receiveAcknowledgement() const
    {
        alignas(nlmsghdr) char buffer[1024];
        const ssize_t length = ::recv(m_fd, buffer, sizeof buffer, 0);
        const auto *message = reinterpret_cast<const nlmsghdr *>(buffer);
        if (length <= 0 || !NLMSG_OK(message, size_t(length)))
            return length < 0 ? errno : EPIPE;
        if (message->nlmsg_type != NLMSG_ERROR
            || message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
            return EPROTO;
        return -static_cast<const nlmsgerr *>(NLMSG_DATA(message))->error;
    }

private:
    bool m_asRoot;
    int m_fd = -1;
};

QHostAddress addressOf(const inet_diag_msg &socket, const __be32 (&address)[4])
{
    if (socket.idiag_family == AF_INET)
        return QHostAddress(ntohl(address[0]));
    Q_IPV6ADDR bytes;
    std::memcpy(bytes.c, address, 16);
    return normalizedAddress(QHostAddress(bytes));
}

QHostAddress destinationOf(const inet_diag_msg &socket)
{
    return addressOf(socket, socket.id.idiag_dst);
}

QHostAddress sourceOf(const inet_diag_msg &socket)
{
    return addressOf(socket, socket.id.idiag_src);
}

Request dumpRequest(int family)
{
    Request request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.request.sdiag_family = quint8(family);
    request.request.sdiag_protocol = IPPROTO_TCP;
    request.request.idiag_states = openStates;
    return request;
}

// The descriptors of this process's sockets, by inode.
QHash<quint32, int> ownSockets()
{
    QHash<quint32, int> sockets;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::Files | QDir::System)) {
        char target[64] = {};
        const QByteArray path = descriptors.filePath(name).toLocal8Bit();
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        unsigned long inode = 0;
        if (length > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1)
            sockets.insert(quint32(inode), name.toInt());
    }
    return sockets;
}

// The sockets of both families the filter keeps. An IPv4 address may be
// reached by an IPv6 socket too, through its mapped address; both families
// are asked. A kernel without IPv6 has no table for it, and no such sockets
// either.
bool dumpSockets(
    const std::function<bool(const inet_diag_msg &)> &keep, QList<inet_diag_msg> *found)
{
    DiagSocket diag(false);
    if (!diag.isOpen())
        return false;
    for (const int family : { AF_INET, AF_INET6 }) {
        QList<inet_diag_msg> sockets;
        if (!diag.send(dumpRequest(family)) || !diag.receiveDump(&sockets)) {
            if (family == AF_INET)
                return false;
            continue;
        }
        for (const inet_diag_msg &socket : sockets) {
            if (keep(socket))
                found->append(socket);
        }
    }
    return true;
}

// The sockets of this process, held or closed and left to the kernel (which
// lists no inode for those); another program's are none of its business.
// Its descriptors are read before the table: one it closes in between is
// then listed without an inode, and still counts. Without a port, every
// port of the server.
bool openSockets(const QHostAddress &server, std::optional<quint16> port,
    QList<inet_diag_msg> *found, const QHash<quint32, int> &own = ownSockets())
{
    const QHostAddress wanted = normalizedAddress(server);
    return dumpSockets(
        [&](const inet_diag_msg &socket) {
            return (!port || ntohs(socket.id.idiag_dport) == *port)
                && destinationOf(socket) == wanted
                && (socket.idiag_inode == 0 || own.contains(socket.idiag_inode));
        },
        found);
}

// The sockets this process holds whose own end is the local address.
bool socketsFrom(const QHostAddress &local, QList<inet_diag_msg> *found)
{
    const QHostAddress wanted = normalizedAddress(local);
    const QHash<quint32, int> own = ownSockets();
    return dumpSockets(
        [&](const inet_diag_msg &socket) {
            return socket.idiag_inode != 0 && own.contains(socket.idiag_inode)
                && sourceOf(socket) == wanted;
        },
        found);
}

int destroy(const QList<inet_diag_msg> &sockets)
{
    DiagSocket diag(true);
    if (!diag.isOpen())
        return -1;
    int ended = 0;
    for (const inet_diag_msg &socket : sockets) {
        Request request {};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = SOCK_DESTROY;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
        request.request.sdiag_family = socket.idiag_family;
        request.request.sdiag_protocol = IPPROTO_TCP;
        request.request.idiag_states = openStates;
        request.request.id = socket.id;
        // A socket gone meanwhile has nothing left to send either.
        const int error = diag.send(request) ? diag.receiveAcknowledgement() : EIO;
        if (error == 0 || error == ENOENT)
            ++ended;
    }
    return ended;
}

int resetSockets(const QHostAddress &server, std::optional<quint16> port)
{
    QList<inet_diag_msg> sockets;
    return openSockets(server, port, &sockets) ? destroy(sockets) : -1;
}

} // namespace

int TcpSocketTable::closeOwn(const QHostAddress &server, quint16 port)
{
    const QHash<quint32, int> own = ownSockets();
    QList<inet_diag_msg> sockets;
    if (!openSockets(server, port, &sockets, own))
        return -1;
    int closed = 0;
    for (const inet_diag_msg &socket : sockets) {
        if (socket.idiag_state != TCP_ESTABLISHED && socket.idiag_state != TCP_CLOSE_WAIT)
            continue;
        const auto descriptor = own.constFind(socket.idiag_inode);
        if (descriptor == own.constEnd())
            continue;
        // The network manager's thread owns the descriptor and may close it
        // meanwhile, and its number be taken again: the copy is checked to
        // be the socket found before anything is done with it.
        const int copy = ::fcntl(*descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            continue;
        struct stat status { };
        if (::fstat(copy, &status) == 0 && S_ISSOCK(status.st_mode)
            && status.st_ino == socket.idiag_inode && ::shutdown(copy, SHUT_WR) == 0)
            ++closed;
        ::close(copy);
    }
    return closed;
}

int TcpSocketTable::countOpen(const QHostAddress &server, quint16 port)
{
    QList<inet_diag_msg> sockets;
    return openSockets(server, port, &sockets) ? sockets.size() : -1;
}

int TcpSocketTable::reset(const QHostAddress &server, quint16 port)
{
    return resetSockets(server, port);
}

int TcpSocketTable::resetAll(const QHostAddress &server)
{
    return resetSockets(server, std::nullopt);
}

int TcpSocketTable::resetFrom(const QHostAddress &local)
{
    QList<inet_diag_msg> sockets;
    return socketsFrom(local, &sockets) ? destroy(sockets) : -1;
}
