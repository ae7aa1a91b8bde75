#pragma once

// Time limits of the single-instance check. The defaults are the product's;
// tests shorten them.
struct NegotiationTimeouts {
    // Connection attempts of the probe and of the instance's own client.
    int attempts = 4;
    // One attempt: connecting and, for the probe, the running instance's first line.
    int attemptMs = 3000;
    // The own client's wait for its server's answer.
    int answerWaitMs = 5000;
    // That wait processes events for at most this long, then pauses as long.
    int sliceMs = 100;
};
