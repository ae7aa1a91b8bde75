#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QStringList>

// The variables of one interface-up or interface-down notification, fed line
// by line by the driver, with the look-ups the handlers need.
class UpDownEnvironment {
public:
    void setDirection(const QString &direction) { m_direction = direction; }
    // "UP", "DOWN" or empty.
    QString direction() const { return m_direction; }

    // One "name=value" line; a later value of a name replaces the earlier one.
    void addVariable(const QString &assignment);
    // Every variable, name to value, ordered by name.
    QMap<QString, QString> variables() const;

    // "dev", else "TUNDEV", else "TUNIDX", else empty.
    QString deviceName() const;
    // Null when the variable is absent or not an address.
    QHostAddress routeVpnGateway() const;
    // foreign_option_1, _2, ... up to the first missing number.
    QStringList foreignOptions() const;
    // The addresses of the DNS options the server pushed, in their order.
    // Options whose address is not a plain IP address are logged and left out.
    QStringList dnsServers() const;
    bool hasDnsServers() const;

private:
    enum class Rejected { Logged, Quiet };
    QStringList collectDnsServers(Rejected rejected) const;

    QHash<QString, QString> m_variables;
    QString m_direction;
};
