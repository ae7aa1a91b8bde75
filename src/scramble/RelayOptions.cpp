/*
 * Turns the command line into a RelayOptions, or into a refusal with exit code and message at the
 * first argument that fails. Client and server arguments are first brought to one layout, so that
 * a single sequence of checks serves both modes. Addresses become ready socket addresses, which
 * the relays pass straight to bind and connect. After parsing, the mode only decides which half of
 * the transform each direction gets.
 */
#include "RelayOptions.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

const char usage[] = "usage: client udp|tcp LOCAL_PORT SERVER_ADDRESS SERVER_PORT METHOD [MASK]"
                     " | server udp|tcp LISTEN_ADDRESS LISTEN_PORT OPENVPN_ADDRESS OPENVPN_PORT"
                     " METHOD [MASK]";

RelayRefusal refused(const std::string &message)
{
    return { RelayExit::BadArguments, message };
}

// Decimal digits only, 1..65535.
int parsePort(const std::string &text)
{
    // Five digits at most keep the sum below 100000, so the int cannot overflow. Leading zeros
    // pass: "00080" gives 80.
    if (text.empty() || text.size() > 5)
        return 0;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    // 0 stands for refusal, so "0", "65536" and "12a" all look the same to the caller.
    return port <= 65535 ? port : 0;
}

bool makeEndpoint(const std::string &address, int port, RelayEndpoint &endpoint)
{
    // Clears the whole storage, so that fields not set below, such as the IPv6 scope and flow, are
    // zero. Both pointers view this same storage.
    endpoint = RelayEndpoint();
    auto *ipv4 = reinterpret_cast<sockaddr_in *>(&endpoint.address);
    auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&endpoint.address);
    // inet_pton takes literals only and returns 1 on success; a host name fails both attempts and
    // is never looked up.
    if (inet_pton(AF_INET, address.c_str(), &ipv4->sin_addr) == 1) {
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(uint16_t(port));
        endpoint.length = sizeof(sockaddr_in);
        return true;
    }
    if (inet_pton(AF_INET6, address.c_str(), &ipv6->sin6_addr) == 1) {
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(uint16_t(port));
        endpoint.length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

} // namespace

std::string RelayEndpoint::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(&address);
        inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
        return std::string(text) + ':' + std::to_string(ntohs(ipv4->sin_port));
    }
    const auto *ipv6 = reinterpret_cast<const sockaddr_in6 *>(&address);
    inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text);
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    return '[' + std::string(text) + "]:" + std::to_string(ntohs(ipv6->sin6_port));
}

void RelayOptions::towardTarget(uint8_t *packet, size_t size) const
{
    if (mode == Mode::Client)
        transform.send(packet, size);
    else
        transform.receive(packet, size);
}

void RelayOptions::towardListener(uint8_t *packet, size_t size) const
{
    if (mode == Mode::Client)
        transform.receive(packet, size);
    else
        transform.send(packet, size);
}

std::variant<RelayOptions, RelayRefusal> parseRelayOptions(
    const std::vector<std::string> &arguments)
{
    RelayOptions options;
    // The empty check must come first, since arguments[0] does not exist without it.
    if (arguments.empty() || (arguments[0] != "client" && arguments[0] != "server"))
        return refused(usage);
    options.mode
        = arguments[0] == "client" ? RelayOptions::Mode::Client : RelayOptions::Mode::Server;
    // The client has no listening address: it is always 127.0.0.1.
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (options.mode == RelayOptions::Mode::Client && rest.size() >= 2)
        rest.insert(rest.begin() + 1, "127.0.0.1");
    // Both modes now have protocol, listen address, listen port, target address, target port and
    // method at 0 to 5, and an optional mask at 6. A client's five values without a mask have
    // become six by the insertion.
    if (rest.size() < 6 || rest.size() > 7)
        return refused(usage);

    if (rest[0] != "udp" && rest[0] != "tcp")
        return refused("unknown protocol: " + rest[0]);
    options.tcp = rest[0] == "tcp";
    const int listenPort = parsePort(rest[2]);
    const int targetPort = parsePort(rest[4]);
    if (listenPort == 0)
        return refused("port outside 1-65535: " + rest[2]);
    if (targetPort == 0)
        return refused("port outside 1-65535: " + rest[4]);
    if (!makeEndpoint(rest[1], listenPort, options.listen))
        return refused("not an IP address: " + rest[1]);
    if (!makeEndpoint(rest[3], targetPort, options.target))
        return refused("not an IP address: " + rest[3]);

    const auto method = ScrambleTransform::methodFromName(rest[5]);
    if (!method)
        return refused("unknown scramble method: " + rest[5]);
    const bool hasMask = rest.size() == 7;
    // An empty mask counts as missing here, but as given in the next check, so "reverse" followed
    // by an empty argument is refused too.
    if (ScrambleTransform::needsMask(*method) && (!hasMask || rest[6].empty()))
        return refused("scramble method " + rest[5] + " needs a mask");
    if (!ScrambleTransform::needsMask(*method) && hasMask)
        return refused("scramble method " + rest[5] + " takes no mask");
    options.transform = ScrambleTransform(*method, hasMask ? rest[6] : std::string());
    return options;
}
