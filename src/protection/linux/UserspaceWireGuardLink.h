#pragma once

#include "os/linux/RootChildProcess.h"
#include "protection/linux/WireGuardLinkOptions.h"

#include <QString>

// A WireGuard link kept by the userspace daemon, for kernels without the
// WireGuard link type: a tun device that wg drives through the daemon's
// control socket. The daemon runs in the foreground as a root child of this
// object, so the link and the daemon end together: deleting the link ends
// the daemon, and destroying this object ends the daemon, which takes the
// link with it.
class UserspaceWireGuardLink {
public:
    // Starts the daemon and waits until its control socket takes a
    // connection, as wg's will. Throws WireGuardException, leaving no daemon
    // behind, when it fails to start or does not answer in time.
    UserspaceWireGuardLink(const QString &name, const WireGuardLinkOptions &options);
    // Asks the daemon to end, waits the stop time-out, then kills it.
    ~UserspaceWireGuardLink();
    UserspaceWireGuardLink(const UserspaceWireGuardLink &) = delete;
    UserspaceWireGuardLink &operator=(const UserspaceWireGuardLink &) = delete;

private:
    bool answers() const;
    void stop();
    void signal(bool kill);

    QString m_name;
    int m_stopTimeoutMs;
    RootChildProcess m_daemon;
};
