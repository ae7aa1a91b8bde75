#include "model/ConnectVia.h"

#include <QDebug>

namespace {

constexpr int udpProtocol = 0;
constexpr int tcpProtocol = 1;

class ConnectViaUdp final : public ConnectVia {
public:
    constexpr ConnectViaUdp() : ConnectVia(0, udpProtocol) { }
    QString key() const override { return QStringLiteral("UDP"); }
    QString displayName() const override { return QStringLiteral("UDP"); }
    bool usesProxy() const override { return false; }
};

class ConnectViaTcp final : public ConnectVia {
public:
    constexpr ConnectViaTcp() : ConnectVia(1, tcpProtocol) { }
    QString key() const override { return QStringLiteral("TCP"); }
    QString displayName() const override { return QStringLiteral("TCP"); }
    bool usesProxy() const override { return false; }
};

class ConnectViaTcpWithStealthProxy final : public ConnectVia {
public:
    constexpr ConnectViaTcpWithStealthProxy() : ConnectVia(2, tcpProtocol) { }
    QString key() const override { return QStringLiteral("TCP_WITH_STEALTH_PROXY"); }
    QString displayName() const override { return QStringLiteral("Stealth Proxy"); }
    bool usesProxy() const override { return true; }
};

class ConnectViaTcpWithCustomProxy final : public ConnectVia {
public:
    constexpr ConnectViaTcpWithCustomProxy() : ConnectVia(3, tcpProtocol) { }
    QString key() const override { return QStringLiteral("TCP_WITH_CUSTOM_PROXY"); }
    QString displayName() const override { return QStringLiteral("Custom Proxy"); }
    bool usesProxy() const override { return true; }
};

const ConnectViaUdp udpInstance;
const ConnectViaTcp tcpInstance;
const ConnectViaTcpWithStealthProxy tcpWithStealthProxyInstance;
const ConnectViaTcpWithCustomProxy tcpWithCustomProxyInstance;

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
