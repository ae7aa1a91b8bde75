#pragma once

#include <QtGlobal>

class QTcpSocket;

// Tells whether an incoming management connection comes from the program the
// driver started: any local process can connect to the loopback port, and
// whoever is accepted is handed the credentials.
class ManagementPeerCheck {
public:
    virtual ~ManagementPeerCheck() = default;
    virtual bool isPeerOf(const QTcpSocket &connection, qint64 processId) = 0;
};
