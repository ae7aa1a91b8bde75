#pragma once

#include <QHostAddress>
#include <QString>

// One ShadowSocks server of the provider's stealth-proxy list, validated.
class StealthProxy {
public:
    // Throws std::invalid_argument or std::out_of_range with the reason when the
    // port or the host is rejected; the port is checked first. A null text
    // stands for a field the line did not have.
    StealthProxy(const QString &countryCode, const QString &city, const QString &host,
        const QString &port, const QString &password, const QString &method);

    // Country code, "-", city: what the setting "proxy-stealth-proxy-id" holds.
    QString id() const;
    bool isHostName() const { return m_hostKind == hostNameKind; }
    QString hostName() const { return m_host; }
    // The IPv4 address, or a null address for a host name.
    QHostAddress address() const;
    int port() const { return m_port; }
    QString password() const { return m_password; }
    QString method() const { return m_method; }

    // Throws std::invalid_argument unless the text is a dotted IPv4 address or a host name.
    void setHost(const QString &host);

private:
    static constexpr int hostNameKind = 1;
    static constexpr int ipv4Kind = 2;

    QString m_countryCode;
    QString m_city;
    QString m_host;
    int m_hostKind = 0;
    int m_port = 0;
    QString m_password;
    QString m_method;
};

// A decimal port of 1 to 65535. Throws std::invalid_argument "Not a port number: "
// for anything but digits and std::out_of_range "Port number out of range: "
// for 0 and for numbers above 65535.
int parsePort(const QString &text);
