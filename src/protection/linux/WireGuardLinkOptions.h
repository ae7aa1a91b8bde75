#pragma once

#include <QString>

// Where the WireGuard interfaces find their tools and how long they give the
// userspace daemon. The defaults are the program's; tests change them.
struct WireGuardLinkOptions {
    QString wgPath = QStringLiteral("/usr/bin/wg");
    QString userspacePath = QStringLiteral("/usr/bin/wireguard-go");
    // Until wg answers for a link the daemon was started for.
    int userspaceStartTimeoutMs = 10000;
    // Until the daemon ends after it was asked to; then it is killed.
    int userspaceStopTimeoutMs = 5000;
};
