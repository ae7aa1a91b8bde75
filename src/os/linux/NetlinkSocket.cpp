/*
 * Carries netlink messages to the kernel's routing side and back, one datagram per call. The
 * constructor opens the socket and sets its options; openError() tells whether that worked and
 * should be asked before send() or receive(). With asRoot the ids are raised only around the
 * opening and each sending.
 */
#include "os/linux/NetlinkSocket.h"

#include "os/linux/RootSwitch.h"

#include <cerrno>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The kernel answers at once; a silent one must not hold the engine forever.
const int answerTimeoutSeconds = 10;

} // namespace

NetlinkSocket::NetlinkSocket(bool asRoot) : m_asRoot(asRoot)
{
    if (m_asRoot)
        raiseEffectiveIds();
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    // Kept before the ids are lowered, which may change errno. It means something only when the
    // opening failed, hence the test in openError().
    m_openError = errno;
    if (m_asRoot)
        lowerEffectiveIds();
    if (m_fd < 0)
        return;
    const int on = 1;
    // The kernel's reason comes with the error, without the request echoed.
    setsockopt(m_fd, SOL_NETLINK, NETLINK_EXT_ACK, &on, sizeof on);
    setsockopt(m_fd, SOL_NETLINK, NETLINK_CAP_ACK, &on, sizeof on);
    const timeval timeout { answerTimeoutSeconds, 0 };
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

NetlinkSocket::~NetlinkSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int NetlinkSocket::openError() const
{
    return m_fd < 0 ? m_openError : 0;
}

int NetlinkSocket::send(const QByteArray &bytes) const
{
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    // The kernel checks the sender's rights as well as the opener's, so having opened the socket
    // as root is not enough.
    if (m_asRoot)
        raiseEffectiveIds();
    const ssize_t sent = ::sendto(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
        reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
    const int error = errno;
    if (m_asRoot)
        lowerEffectiveIds();
    if (sent == bytes.size())
        return 0;
    // A partly sent message has no errno of its own, so it is reported as EMSGSIZE.
    return sent < 0 ? error : EMSGSIZE;
}

QByteArray NetlinkSocket::receive(int *error) const
{
    // Peeking with MSG_TRUNC returns the waiting datagram's full length and leaves it queued, so
    // the buffer below fits exactly and nothing is cut off. When the time-out passes, this call
    // fails with EAGAIN.
    const ssize_t size = ::recv(m_fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (size <= 0) {
        *error = size < 0 ? errno : EPIPE;
        return {};
    }
    QByteArray datagram(static_cast<int>(size), '\0');
    const ssize_t read = ::recv(m_fd, datagram.data(), static_cast<size_t>(size), 0);
    if (read != size) {
        *error = read < 0 ? errno : EPIPE;
        return {};
    }
    *error = 0;
    return datagram;
}
