#pragma once

#include <QList>

class ConnectVia;

// The OpenConnect block of a site record. The transports are singletons.
class OpenConnectDetails {
public:
    OpenConnectDetails() = default;
    OpenConnectDetails(const QList<const ConnectVia *> &connectVias, int port)
        : m_connectVias(connectVias), m_port(port)
    {
    }

    QList<const ConnectVia *> connectVias() const { return m_connectVias; }
    int port() const { return m_port; }

    void setPort(int port) { m_port = port; }

private:
    QList<const ConnectVia *> m_connectVias;
    int m_port = 0;
};
