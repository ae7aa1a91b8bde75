#pragma once

#include <QByteArray>

// A NETLINK_ROUTE socket for one conversation, closed with it. The kernel
// checks CAP_NET_ADMIN of the socket's opener and of the sender of a change,
// so a socket for changes is opened and sends with the ids raised to root,
// and for nothing else.
class NetlinkSocket {
public:
    explicit NetlinkSocket(bool asRoot);
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket &) = delete;
    NetlinkSocket &operator=(const NetlinkSocket &) = delete;

    // 0, or the errno of the open.
    int openError() const;
    // Sends the bytes to the kernel in one message: 0 or the errno.
    int send(const QByteArray &bytes) const;
    // One datagram of the reply, empty with the errno set on failure.
    QByteArray receive(int *error) const;

private:
    bool m_asRoot;
    int m_fd = -1;
    int m_openError = 0;
};
