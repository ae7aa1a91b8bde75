#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <sys/types.h>

// The kernel's table of TCP sockets, read for who listens on a port of this
// machine: the user whose process made a listening socket owns it.
class TcpListenerTable {
public:
    // The folder holding the tables "tcp" and "tcp6".
    explicit TcpListenerTable(const QString &tables = QStringLiteral("/proc/net"));

    // The owners of the listening sockets that would take a connection to
    // the address and port: those bound to the address or to a wildcard.
    QList<uid_t> ownersFor(const QHostAddress &address, quint16 port) const;

private:
    QString m_tables;
};
