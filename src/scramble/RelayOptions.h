#pragma once

#include "ScrambleTransform.h"

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <variant>
#include <vector>

// How the relay ends. The codes other than 0 come before anything else runs:
//   0   ended by SIGTERM or SIGINT
//   64  the arguments are refused (usage, protocol, port, address, method,
//       a method that needs a mask without one, a mask for a method that
//       takes none); nothing was bound
//   65  client mode started as root: the relay runs with the user's ids
//   69  the listening socket could not be made (address or port taken)
//   70  a socket failed while relaying
enum class RelayExit {
    Ended = 0,
    BadArguments = 64,
    RunsAsRoot = 65,
    CannotListen = 69,
    Failed = 70,
};

// A socket address of either family.
struct RelayEndpoint {
    sockaddr_storage address {};
    socklen_t length = 0;

    std::string toString() const;
};

// The command line:
//   client udp|tcp LOCAL_PORT SERVER_ADDRESS SERVER_PORT METHOD [MASK]
//     listens on 127.0.0.1:LOCAL_PORT for the local OpenVPN and scrambles
//     what it sends to the server;
//   server udp|tcp LISTEN_ADDRESS LISTEN_PORT OPENVPN_ADDRESS OPENVPN_PORT METHOD [MASK]
//     the same in reverse, in front of an OpenVPN server that does not
//     scramble.
// Addresses are IPv4 or IPv6 literals, ports 1..65535 in decimal; METHOD is
// xormask, xorptrpos, reverse or obfuscate, and MASK (raw bytes) is given
// exactly for xormask and obfuscate.
struct RelayOptions {
    enum class Mode { Client, Server };

    Mode mode = Mode::Client;
    bool tcp = false;
    RelayEndpoint listen;
    RelayEndpoint target;
    ScrambleTransform transform { ScrambleTransform::Method::Reverse, std::string() };

    // The transform toward the target and back: the client scrambles what
    // goes to the server, the server unscrambles what comes from a client.
    void towardTarget(uint8_t *packet, size_t size) const;
    void towardListener(uint8_t *packet, size_t size) const;
};

struct RelayRefusal {
    RelayExit exit;
    std::string message; // one line
};

// The arguments without the program name.
std::variant<RelayOptions, RelayRefusal> parseRelayOptions(
    const std::vector<std::string> &arguments);
