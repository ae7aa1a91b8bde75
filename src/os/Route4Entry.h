#pragma once

#include <QHostAddress>
#include <QMetaType>
#include <QString>

// One IPv4 route as the kernel lists it. The default-constructed entry is the
// invalid entry: null addresses, no interface, mask and metric 0.
class Route4Entry {
public:
    Route4Entry() = default;
    Route4Entry(const QString &iface, const QHostAddress &destination, quint32 mask,
        const QHostAddress &gateway, quint32 metric, bool wasCloned);

    bool isValid() const;
    // Gateway, interface and metric do not matter: a device route without a
    // gateway is a default route too.
    bool isDefaultRoute() const;

    QString iface() const { return m_iface; }
    QHostAddress destination() const { return m_destination; }
    // Host order, first octet most significant: 255.255.255.0 is 0xFFFFFF00.
    quint32 mask() const { return m_mask; }
    QHostAddress gateway() const { return m_gateway; }
    quint32 metric() const { return m_metric; }
    bool wasCloned() const { return m_wasCloned; }

    QString toString() const;

    bool operator==(const Route4Entry &other) const;
    bool operator!=(const Route4Entry &other) const { return !(*this == other); }

private:
    QString m_iface;
    QHostAddress m_destination;
    quint32 m_mask = 0;
    QHostAddress m_gateway;
    quint32 m_metric = 0;
    bool m_wasCloned = false;
};

Q_DECLARE_METATYPE(Route4Entry)
