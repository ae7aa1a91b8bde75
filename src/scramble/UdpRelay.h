#pragma once

#include "RelayOptions.h"

#include <chrono>
#include <map>
#include <string>

// Relays datagrams between the listening socket and the target, one
// datagram transformed as one packet. Each peer that sends to the listening
// socket gets a socket of its own toward the target, so a server-side relay
// keeps its clients apart; a peer silent for idleTimeout is forgotten.
class UdpRelay {
public:
    static constexpr std::chrono::seconds idleTimeout { 300 };
    // Peers beyond this are refused until others go idle.
    static constexpr size_t maximumPeers = 256;

    explicit UdpRelay(const RelayOptions &options);
    ~UdpRelay();
    UdpRelay(const UdpRelay &) = delete;
    UdpRelay &operator=(const UdpRelay &) = delete;

    // Binds the listening socket; the error text when it cannot.
    std::string listen();
    // Runs until a socket fails; the reason.
    std::string run();

private:
    struct Peer {
        RelayEndpoint endpoint;
        int socket = -1;
        std::chrono::steady_clock::time_point lastSeen;
    };

    bool fromListener();
    void fromTarget(Peer &peer);
    Peer *peerFor(const RelayEndpoint &endpoint);
    void forgetIdlePeers();

    const RelayOptions &m_options;
    int m_listener = -1;
    // Keyed by the raw bytes of the peer's address.
    std::map<std::string, Peer> m_peers;
};
