#pragma once

#include <QHostAddress>
#include <QString>

// A peer's address and port. A null address always has port 0; an address
// with a negative port is not an endpoint and becomes the empty one.
class Endpoint {
public:
    Endpoint();
    Endpoint(const QHostAddress &address, int port);
    Endpoint(const QString &host, int port);
    // Host and port joined by the last colon; brackets around an IPv6 host
    // are dropped. A host that is not an address gives the empty endpoint.
    explicit Endpoint(const QString &hostAndPort);

    QHostAddress address() const { return m_address; }
    int port() const { return m_port; }
    bool isNull() const { return m_address.isNull(); }

private:
    QHostAddress m_address;
    int m_port = 0;
};
