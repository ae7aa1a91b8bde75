/*
 * Defines four constant objects, one per way of connecting, and hands out their addresses. Each
 * accessor returns the same pointer on every call, and fromName() walks those accessors to turn a
 * stored key back into its object.
 */
#include "model/ConnectVia.h"

#include <QDebug>

namespace {

constexpr int udpProtocol = 0;
constexpr int tcpProtocol = 1;

// The kinds differ only in their texts, transport and proxy.
class ConnectViaKind final : public ConnectVia {
public:
    // Being constexpr and holding plain character pointers, the objects below can be initialised
    // at compile time, so other files' static initialisers may already use them.
    constexpr ConnectViaKind(
        int id, int protocol, const char *key, const char *displayName, bool usesProxy)
        : ConnectVia(id, protocol), m_key(key), m_displayName(displayName), m_usesProxy(usesProxy)
    {
    }
    QString key() const override { return QString::fromLatin1(m_key); }
    QString displayName() const override { return QString::fromLatin1(m_displayName); }
    bool usesProxy() const override { return m_usesProxy; }

private:
    const char *const m_key;
    const char *const m_displayName;
    const bool m_usesProxy;
};

const ConnectViaKind udpInstance(0, udpProtocol, "UDP", "UDP", false);
const ConnectViaKind tcpInstance(1, tcpProtocol, "TCP", "TCP", false);
const ConnectViaKind tcpWithStealthProxyInstance(
    2, tcpProtocol, "TCP_WITH_STEALTH_PROXY", "Stealth Proxy", true);
const ConnectViaKind tcpWithCustomProxyInstance(
    3, tcpProtocol, "TCP_WITH_CUSTOM_PROXY", "Custom Proxy", true);

} // namespace

const ConnectVia *ConnectVia::udp()
{
    return &udpInstance;
}

const ConnectVia *ConnectVia::tcp()
{
    return &tcpInstance;
}

const ConnectVia *ConnectVia::tcpWithStealthProxy()
{
    return &tcpWithStealthProxyInstance;
}

const ConnectVia *ConnectVia::tcpWithCustomProxy()
{
    return &tcpWithCustomProxyInstance;
}

// The match is exact and case-sensitive, on key() alone: "TCP" gives the TCP object, while "tcp"
// or the display name "Stealth Proxy" ends in the UDP fallback.
const ConnectVia *ConnectVia::fromName(const QString &key)
{
    for (const ConnectVia *via : { udp(), tcp(), tcpWithStealthProxy(), tcpWithCustomProxy() }) {
        if (via->key() == key)
            return via;
    }
    qDebug() << "ConnectVia"
             << "Unexpected switch name: " << key;
    return udp();
}
