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
    // From the teardown request to giving up on it: the request, its answer
    // and the close of its connection must be over by then, while the
    // route to the server still stands.
    int teardownMs = 4000;
    // Between two looks at the kernel's sockets while connections close.
    int teardownPollMs = 20;
    // From giving up to resetting what is left: the network manager closes
    // the sockets of the requests it was told to end.
    int teardownGraceMs = 250;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};
