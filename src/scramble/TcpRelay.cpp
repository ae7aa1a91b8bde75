/*
 * Accepts connections in run() and gives each a thread that executes serve(), which connects to
 * the target and starts a second thread for the way back. Each thread loops in pump(): read the
 * length, read the packet, transform it, write both. When either direction ends, it shuts both
 * sockets down, which also wakes the other one. The descriptors are closed only when the last
 * owner of the shared Connection lets go. The options are held by reference and must outlive the
 * relay and its threads.
 */
#include "TcpRelay.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/tcp.h>
#include <thread>
#include <unistd.h>

namespace {

// Both ends of one relayed connection; closed when both directions are done.
struct Connection {
    int client = -1;
    int target = -1;

    // If creating the target socket failed, target is still -1, and closing that merely returns an
    // error.
    ~Connection()
    {
        close(client);
        close(target);
    }
    // Ends both directions: the other thread's read returns.
    void shutDown() const
    {
        // shutdown() rather than close(): the descriptor numbers stay taken, so the other thread
        // cannot end up reading from a new connection that got the same number.
        shutdown(client, SHUT_RDWR);
        shutdown(target, SHUT_RDWR);
    }
};

bool readAll(int socket, uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t got = read(socket, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the sender closed. Even in the middle of a packet this is a failure, so no
        // partial packet is passed on.
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

bool writeAll(int socket, const uint8_t *data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE. send() may take only part of the data, hence the loop.
        const ssize_t put = send(socket, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

using Transform = std::function<void(uint8_t *, size_t)>;

// One direction, packet by packet, until either end closes or fails.
void pump(
    const std::shared_ptr<Connection> &connection, int from, int to, const Transform &transform)
{
    // Two length bytes plus the largest packet they can announce, so no length from the wire
    // overruns the buffer.
    uint8_t packet[2 + 65535];
    for (;;) {
        if (!readAll(from, packet, 2))
            break;
        // Length bytes 0x01 0x2C give 1 * 256 + 44 = 300; 302 bytes are then written. A length of
        // 0 passes as the two bytes alone.
        const size_t size = size_t(packet[0]) << 8 | packet[1];
        if (!readAll(from, packet + 2, size))
            break;
        transform(packet + 2, size);
        if (!writeAll(to, packet, size + 2))
            break;
    }
    connection->shutDown();
}

} // namespace

TcpRelay::TcpRelay(const RelayOptions &options) : m_options(options) { }

TcpRelay::~TcpRelay()
{
    if (m_listener >= 0)
        close(m_listener);
}

std::string TcpRelay::listen()
{
    m_listener
        = socket(m_options.listen.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    const int on = 1;
    if (m_listener < 0 || setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || bind(m_listener, reinterpret_cast<const sockaddr *>(&m_options.listen.address),
               m_options.listen.length)
            != 0
        || ::listen(m_listener, 16) != 0)
        return "cannot listen on tcp " + m_options.listen.toString() + ": " + std::strerror(errno);
    return std::string();
}

std::string TcpRelay::run()
{
    for (;;) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            return std::string("accepting: ") + std::strerror(errno);
        }
        // Connecting happens in the new thread, so a slow target does not hold up accepting.
        std::thread([this, client] { serve(client); }).detach();
    }
}

void TcpRelay::serve(int client) const
{
    auto connection = std::make_shared<Connection>();
    connection->client = client;
    connection->target
        = socket(m_options.target.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (connection->target < 0
        || connect(connection->target,
               reinterpret_cast<const sockaddr *>(&m_options.target.address),
               m_options.target.length)
            != 0) {
        std::fprintf(stderr, "cannot reach tcp %s: %s\n", m_options.target.toString().c_str(),
            std::strerror(errno));
        return;
    }
    const int on = 1;
    // Without Nagle's delay small packets leave at once. A failure here is ignored, as it costs
    // only latency.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(connection->target, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::fprintf(stderr, "relaying tcp to %s\n", m_options.target.toString().c_str());

    const RelayOptions &options = m_options;
    std::thread back(pump, connection, connection->target, client,
        [&options](uint8_t *packet, size_t size) { options.towardListener(packet, size); });
    pump(connection, client, connection->target,
        [&options](uint8_t *packet, size_t size) { options.towardTarget(packet, size); });
    // Cannot wait on a silent target: pump() has shut both sockets down before it returned, so the
    // other thread's read ends.
    back.join();
}
