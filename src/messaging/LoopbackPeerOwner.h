#pragma once

#include <QHostAddress>
#include <QtGlobal>

// The user that owns the other end of a TCP connection made on this machine,
// asked of the kernel's socket table of the network namespace (sock_diag):
// the peer's socket is the one whose own address and port are the
// connection's peer address and port, and whose remote ones are ours. One
// question per connection, however many sockets there are.
class LoopbackPeerOwner {
public:
    // -1 when there is no such open socket (the peer has gone already).
    static qint64 uid(
        const QHostAddress &peer, quint16 peerPort, const QHostAddress &local, quint16 localPort);
};
