#pragma once

// The UDP source ports the engine's own name look-ups are sent from. While a
// start looks names up, the attempt's guard lets DNS out only from sockets
// of the user bound to these ports, so no other program of the user gets a
// query out in the clear: the kernel gives the programs that do not choose
// a port (every ordinary resolver) one of its ephemeral range, which these
// ports lie outside.
class LookUpPorts {
public:
    // Outside the machine's ephemeral range (ip_local_port_range), read once.
    static LookUpPorts get();

    int first() const { return m_first; }
    int last() const { return m_last; }

private:
    LookUpPorts(int first, int last) : m_first(first), m_last(last) { }

    int m_first;
    int m_last;
};
