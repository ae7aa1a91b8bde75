#pragma once

#include "os/ManagementPeerCheck.h"

#include <QString>

// Finds the peer's end of the connection in the kernel's TCP table (local end
// the peer's address and port, remote end ours) and accepts it only when its
// socket is among the open files of the process. The program runs as root,
// so its file list is read with raised effective ids.
class ProcessSocketPeerCheck : public ManagementPeerCheck {
public:
    bool isPeerOf(const QTcpSocket &connection, qint64 processId) override;

private:
    static QString socketInode(const QTcpSocket &connection);
    static bool processHoldsSocket(qint64 processId, const QString &inode);
};
