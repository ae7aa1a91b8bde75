#pragma once

#include "settings/BackendSettings.h"

#include <QHostAddress>
#include <QSharedPointer>
#include <QString>

// The user's own proxy a connection goes through. The handler that gives
// OpenVPN its proxy option and the one that routes to the proxy share one
// object, so both use the address a host name was looked up to.
class CustomProxy {
public:
    CustomProxy(BackendSettings::ProxyProtocol protocol, const QString &host, const QString &port);
    // The proxy the settings name; host and port read empty when malformed.
    static QSharedPointer<CustomProxy> fromSettings();

    BackendSettings::ProxyProtocol protocol() const { return m_protocol; }
    QString host() const { return m_host; }
    QString port() const { return m_port; }
    // Whether the host still needs a look-up: neither empty nor an address.
    bool isHostName() const;

    // Where OpenVPN connects: the host itself when it is an address, else
    // what its look-up found; null before the look-up and after a failed one.
    QHostAddress address() const { return m_address; }
    void setAddress(const QHostAddress &address) { m_address = address; }

private:
    BackendSettings::ProxyProtocol m_protocol;
    QString m_host;
    QString m_port;
    QHostAddress m_address;
};
