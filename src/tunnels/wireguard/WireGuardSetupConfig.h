#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

// How a WireGuard tunnel reaches its server: what the setup service answered,
// or what the user's own configuration file holds. A record with an error
// text is incomplete and must not configure a link.
class WireGuardSetupConfig {
public:
    static constexpr int defaultServerPort = 9443;

    WireGuardSetupConfig() = default;
    explicit WireGuardSetupConfig(const QString &error);
    WireGuardSetupConfig(const QByteArray &serverPublicKey, const QByteArray &presharedKey,
        const QHostAddress &clientAddress, const QHostAddress &clientNetmask,
        const QHostAddress &gateway, const QString &serverAddress, int serverPort,
        const QList<QHostAddress> &dnsServers, const QList<QHostAddress> &allowedIps,
        const QList<int> &allowedPrefixLengths, const QString &error = QString());

    // The record of a setup reply; a missing or malformed member gives a
    // record whose error names it.
    static WireGuardSetupConfig fromJson(const QJsonObject &reply);

    bool hasError() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    QByteArray serverPublicKey() const { return m_serverPublicKey; }
    QByteArray presharedKey() const { return m_presharedKey; }
    QHostAddress clientAddress() const { return m_clientAddress; }
    QHostAddress clientNetmask() const { return m_clientNetmask; }
    QHostAddress gateway() const { return m_gateway; }
    QString serverAddress() const { return m_serverAddress; }
    int serverPort() const { return m_serverPort; }
    QList<QHostAddress> dnsServers() const { return m_dnsServers; }
    QList<QHostAddress> allowedIps() const { return m_allowedIps; }
    // Element i belongs to element i of allowedIps().
    QList<int> allowedPrefixLengths() const { return m_allowedPrefixLengths; }

private:
    QByteArray m_serverPublicKey;
    QByteArray m_presharedKey;
    QHostAddress m_clientAddress;
    QHostAddress m_clientNetmask;
    QHostAddress m_gateway;
    QString m_serverAddress;
    int m_serverPort = defaultServerPort;
    QList<QHostAddress> m_dnsServers;
    QList<QHostAddress> m_allowedIps;
    QList<int> m_allowedPrefixLengths;
    QString m_error;
};
