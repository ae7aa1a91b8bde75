#pragma once

// The OpenConnect driver's period and wait; tests shorten them.
struct OpenConnectTiming {
    int statusIntervalMs = 3000;
    // From the program's start until the server shows its certificate: a
    // server that stays silent longer ends the attempt. As long as OpenVPN
    // gives its handshake, and well inside the kernel's own give-up on a
    // connect that is never answered (about two minutes).
    int serverAnswerMs = 60000;
};
