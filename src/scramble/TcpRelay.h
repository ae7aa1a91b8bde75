#pragma once

#include "RelayOptions.h"

#include <string>

// Relays TCP connections to the target, each on two threads of its own (one
// per direction). OpenVPN frames every packet with a two-byte big-endian
// length; the relay reads one packet at a time by that length, transforms the
// packet alone and passes the length on unchanged, whatever the segmentation.
class TcpRelay {
public:
    explicit TcpRelay(const RelayOptions &options);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // Binds and listens; the error text when it cannot.
    std::string listen();
    // Accepts until the listening socket fails; the reason.
    std::string run();

private:
    void serve(int client) const;

    const RelayOptions &m_options;
    int m_listener = -1;
};
