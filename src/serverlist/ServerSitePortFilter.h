#pragma once

#include "model/OpenVpnConfigCipher.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <exception>

// A port outside 0 to 65535 met where a port filter is made.
class ServerSitePortFilterException : public std::exception {
public:
    explicit ServerSitePortFilterException(const QString &message) : m_message(message) { }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The one OpenVPN server port a dedicated-IP entry allows; 0 allows any port.
// Made only through anyPort and checkedPort, so the port is always in range.
class ServerSitePortFilter {
public:
    // Any port; also what a QVariant holding no filter gives.
    ServerSitePortFilter() = default;

    unsigned port() const { return m_port; }
    bool isAny() const { return m_port == 0; }

    // Keeps the options on the filter's port, in their order.
    void filter(QList<OpenVpnConfigCipher> &options) const;

    bool operator==(const ServerSitePortFilter &other) const { return m_port == other.m_port; }
    bool operator!=(const ServerSitePortFilter &other) const { return !(*this == other); }

private:
    friend ServerSitePortFilter checkedPort(unsigned value);
    explicit ServerSitePortFilter(unsigned port) : m_port(port) { }

    unsigned m_port = 0;
};

Q_DECLARE_METATYPE(ServerSitePortFilter)

ServerSitePortFilter anyPort();
// Throws ServerSitePortFilterException "Wrong port detected: N" above 65535.
ServerSitePortFilter checkedPort(unsigned value);
// "Any" or the port in decimal.
QString portToString(const ServerSitePortFilter &filter);

// The choices of the dedicated-IP editor: any, then each distinct port ascending.
QList<ServerSitePortFilter> availablePortFilters(const QList<OpenVpnConfigCipher> &options);
