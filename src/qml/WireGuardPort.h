#pragma once

#include <QMetaType>

// A WireGuard port of the connect screen's combo, carried in a QVariant.
class WireGuardPort {
    Q_GADGET
    Q_PROPERTY(int port READ port)

public:
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }

private:
    int m_port = 1443;
};

Q_DECLARE_METATYPE(WireGuardPort)
