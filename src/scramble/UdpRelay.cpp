/*
 * Runs on a single thread around poll(), which watches the listening socket and one connected
 * socket for each peer. A datagram from a peer goes through peerFor(), which finds or creates that
 * peer's socket, and on to the target. An answer arriving on that socket identifies the peer it
 * must go back to. Traffic in either direction renews lastSeen, by which forgetIdlePeers() decides
 * at the end of a round.
 */
#include "UdpRelay.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t largestDatagram = 65535;

std::string key(const RelayEndpoint &endpoint)
{
    // Uses only the bytes that the address really occupies, so endpoint.length must be the one
    // recvfrom() reported.
    return std::string(reinterpret_cast<const char *>(&endpoint.address), endpoint.length);
}

} // namespace

UdpRelay::UdpRelay(const RelayOptions &options) : m_options(options) { }

UdpRelay::~UdpRelay()
{
    for (auto &entry : m_peers)
        close(entry.second.socket);
    if (m_listener >= 0)
        close(m_listener);
}

std::string UdpRelay::listen()
{
    m_listener = socket(m_options.listen.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_listener < 0
        || bind(m_listener, reinterpret_cast<const sockaddr *>(&m_options.listen.address),
               m_options.listen.length)
            != 0)
        return "cannot listen on udp " + m_options.listen.toString() + ": " + std::strerror(errno);
    return std::string();
}

std::string UdpRelay::run()
{
    std::vector<pollfd> sockets;
    std::vector<Peer *> owners;
    for (;;) {
        // Rebuilt each round, because peers come and go. Index i means the same peer in both
        // vectors; index 0 is the listener, which has no owner.
        sockets.assign(1, { m_listener, POLLIN, 0 });
        owners.assign(1, nullptr);
        for (auto &entry : m_peers) {
            sockets.push_back({ entry.second.socket, POLLIN, 0 });
            owners.push_back(&entry.second);
        }
        // The timeout of 10 seconds lets idle peers be forgotten even when nothing arrives.
        if (poll(sockets.data(), sockets.size(), 10000) < 0) {
            if (errno == EINTR)
                continue;
            return std::string("poll: ") + std::strerror(errno);
        }
        // Peers first: forgetting one below must not leave a dangling owner.
        for (size_t i = 1; i < sockets.size(); ++i) {
            // Any event counts, not just POLLIN: recv() also collects a pending socket error,
            // which would otherwise make poll() return at once every time.
            if (sockets[i].revents != 0)
                fromTarget(*owners[i]);
        }
        if (sockets[0].revents & (POLLERR | POLLNVAL))
            return "the listening socket failed";
        if ((sockets[0].revents & POLLIN) && !fromListener())
            return std::string("receiving: ") + std::strerror(errno);
        forgetIdlePeers();
    }
}

bool UdpRelay::fromListener()
{
    static uint8_t packet[largestDatagram];
    RelayEndpoint from;
    // recvfrom() reads the buffer's size from this field and replaces it with the size of the
    // address.
    from.length = sizeof from.address;
    const ssize_t size = recvfrom(m_listener, packet, sizeof packet, 0,
        reinterpret_cast<sockaddr *>(&from.address), &from.length);
    // These errors mean only that there is nothing to relay now; any other one ends run().
    if (size < 0)
        return errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED;
    Peer *peer = peerFor(from);
    // Without a peer the datagram is dropped, and the relay goes on.
    if (!peer)
        return true;
    // Must be set before the idle check of the same round: a new peer's lastSeen is still the
    // clock's epoch, which can look long idle.
    peer->lastSeen = std::chrono::steady_clock::now();
    m_options.towardTarget(packet, size_t(size));
    // A lost datagram is OpenVPN's to repeat.
    send(peer->socket, packet, size_t(size), MSG_NOSIGNAL);
    return true;
}

void UdpRelay::fromTarget(Peer &peer)
{
    static uint8_t packet[largestDatagram];
    // The socket is connected: only the target's datagrams arrive here.
    const ssize_t size = recv(peer.socket, packet, sizeof packet, MSG_DONTWAIT);
    // An error, such as a port the target reports as closed, neither removes the peer nor renews
    // its time.
    if (size < 0)
        return;
    peer.lastSeen = std::chrono::steady_clock::now();
    m_options.towardListener(packet, size_t(size));
    sendto(m_listener, packet, size_t(size), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr *>(&peer.endpoint.address), peer.endpoint.length);
}

UdpRelay::Peer *UdpRelay::peerFor(const RelayEndpoint &endpoint)
{
    const std::string peerKey = key(endpoint);
    const auto found = m_peers.find(peerKey);
    if (found != m_peers.end())
        return &found->second;
    // Checked after the lookup, so known peers keep working when the table is full.
    if (m_peers.size() >= maximumPeers)
        return nullptr;
    Peer peer;
    peer.endpoint = endpoint;
    peer.socket
        = socket(m_options.target.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (peer.socket < 0)
        return nullptr;
    if (connect(peer.socket, reinterpret_cast<const sockaddr *>(&m_options.target.address),
            m_options.target.length)
        != 0) {
        std::fprintf(stderr, "cannot reach udp %s: %s\n", m_options.target.toString().c_str(),
            std::strerror(errno));
        close(peer.socket);
        return nullptr;
    }
    std::fprintf(stderr, "relaying udp %s <-> %s\n", endpoint.toString().c_str(),
        m_options.target.toString().c_str());
    // The map copies the descriptor, and Peer has no destructor that closes it, so the local copy
    // may go. Map entries do not move, so the pointer stays valid until the peer is erased.
    return &m_peers.emplace(peerKey, peer).first->second;
}

void UdpRelay::forgetIdlePeers()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto entry = m_peers.begin(); entry != m_peers.end();) {
        // A peer silent for exactly 300 seconds stays. erase() returns the next entry, so the loop
        // advances only in the other branch.
        if (now - entry->second.lastSeen > idleTimeout) {
            close(entry->second.socket);
            entry = m_peers.erase(entry);
        } else {
            ++entry;
        }
    }
}
