#pragma once

#include <QAbstractSocket>

// The UDP source ports the engine's own name look-ups are sent from. While a
// start looks names up, the attempt's guard lets DNS out only from sockets
// of the user bound to these ports. They lie below the ports any user may
// bind, so no other user can hold them to starve the look-ups and no other
// program of the user can send from them: the look-ups' thread binds them
// with the one capability that allows it (PrivilegedPortWindow).
class LookUpPorts {
public:
    // Ports only root may bind, where the process may open the window for
    // them (it was started as root); else, with a warning, ports outside the
    // machine's ephemeral range (ip_local_port_range). Chosen once.
    static LookUpPorts get();

    int first() const { return m_first; }
    int last() const { return m_last; }
    // Whether binding them takes a PrivilegedPortWindow.
    bool arePrivileged() const { return m_privileged; }
    // Whether every port of the block is held by another socket of the
    // family, which then leaves the look-ups none to send from.
    bool areAllTaken(QAbstractSocket::NetworkLayerProtocol family) const;

private:
    LookUpPorts(int first, int last, bool privileged)
        : m_first(first), m_last(last), m_privileged(privileged)
    {
    }

    int m_first;
    int m_last;
    bool m_privileged;
};
