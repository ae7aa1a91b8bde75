#pragma once

#include <QString>

// How an OpenVPN connection reaches its server. Each kind is one process-wide
// object; holders keep plain pointers, compare ids and store or send only the key.
class ConnectVia {
public:
    ConnectVia(const ConnectVia &) = delete;
    ConnectVia &operator=(const ConnectVia &) = delete;

    virtual QString key() const = 0;
    virtual QString displayName() const = 0;
    virtual bool usesProxy() const = 0;

    int id() const { return m_id; }
    // The OpenVPN transport protocol: 0 UDP, 1 TCP.
    int protocol() const { return m_protocol; }

    static const ConnectVia *udp();
    static const ConnectVia *tcp();
    static const ConnectVia *tcpWithStealthProxy();
    static const ConnectVia *tcpWithCustomProxy();

    // Unknown keys and display names fall back to UDP, with a debug line.
    static const ConnectVia *fromName(const QString &key);

protected:
    constexpr ConnectVia(int id, int protocol) : m_id(id), m_protocol(protocol) { }
    // The kinds live until the process ends and are never deleted through this type.
    ~ConnectVia() = default;

private:
    const int m_id;
    const int m_protocol;
};
