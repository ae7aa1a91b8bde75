#pragma once

#include <QDateTime>
#include <functional>

// The waits and limits of a WireGuard tunnel; tests shorten them and set the
// clock the handshake's age is measured by.
struct WireGuardTunnelTiming {
    // From a failed setup to the reconnect.
    int setupRetryDelayMs = 1000;
    int handshakePollMs = 100;
    // Polls without a handshake after the first before a reconnect.
    int handshakePolls = 50;
    int watchdogMs = 3000;
    int reAuthMs = 1800000;
    int reAuthRetryMs = 10000;
    // A handshake older than this, in seconds, makes the watchdog reconnect.
    int maxHandshakeAgeSeconds = 180;
    int defaultRoutePollMs = 5000;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};
