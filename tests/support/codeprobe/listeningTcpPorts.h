#pragma once

#include <QList>
#include <QString>

namespace kelvoran::test {

// The TCP ports a process's own sockets listen on, IPv4 and IPv6, as /proc
// shows them: process is a process id or "self". Empty when it cannot be
// read.
QList<quint16> listeningTcpPorts(const QString &process);

} // namespace kelvoran::test
