#pragma once

#include <QtGlobal>

class QTcpSocket;

// Tells whether an incoming connection on a tunnel driver's loopback channel
// comes from the program the driver started: any local process can connect to
// the port, and whoever is accepted is handed the credentials. The OpenVPN
// and the OpenConnect drivers share it.
class ManagementPeerCheck {
public:
    virtual ~ManagementPeerCheck() = default;
    virtual bool isPeerOf(const QTcpSocket &connection, qint64 processId) = 0;
};
