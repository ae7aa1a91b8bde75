#pragma once

#include <QHostAddress>
#include <QtGlobal>

// This process's TCP sockets that lead to a server (to one port of it, or
// to any), asked of the kernel's table (sock_diag). A socket counts while it
// may still send a packet of its own or answer one: in every state but
// TIME_WAIT (whose last ACK has left) and CLOSE. That holds for a socket the
// process has closed already, which the kernel alone finishes (FIN_WAIT,
// LAST_ACK); the kernel no longer tells whose such a socket was, so these
// count whoever closed them. Sockets other programs hold are left alone.
class TcpSocketTable {
public:
    // -1 when the table cannot be read.
    static int countOpen(const QHostAddress &server, quint16 port);
    // Half-closes each such socket that this process holds, as its program
    // would after its last request: its FIN leaves now, and the server's
    // answer ends the connection. Sockets of other processes stay as they
    // are. The number half-closed, -1 when the table cannot be read.
    static int closeOwn(const QHostAddress &server, quint16 port);
    // Ends each such socket at once with a reset (the kernel's
    // SOCK_DESTROY, which needs root): nothing of it is sent afterwards.
    // The number ended, -1 when the table cannot be read.
    static int reset(const QHostAddress &server, quint16 port);
    // The same for every port of the server.
    static int resetAll(const QHostAddress &server);
    // Resets each socket this process holds whose own end is the local
    // address, whatever it leads to. The number ended, -1 when the table
    // cannot be read.
    static int resetFrom(const QHostAddress &local);
};
