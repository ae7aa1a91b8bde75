/*
 * Carries the connection values of one ShadowSocks server as a plain value: stored unchecked by
 * the constructor, read through getters and changed only by assigning another object.
 */
#pragma once

#include <QString>

// One ShadowSocks server of a site, with its password already deciphered.
class ShadowSocksConfig {
public:
    ShadowSocksConfig(const QString &method, int serverPort, int timeout, const QString &password)
        : m_method(method), m_serverPort(serverPort), m_timeout(timeout), m_password(password)
    {
    }

    QString method() const { return m_method; }
    int serverPort() const { return m_serverPort; }
    // Seconds.
    int timeout() const { return m_timeout; }
    QString password() const { return m_password; }

    bool operator==(const ShadowSocksConfig &other) const
    {
        // Every field counts, so entries differing only in timeout or password are unequal. A new
        // field has to be added here too.
        return m_method == other.m_method && m_serverPort == other.m_serverPort
            && m_timeout == other.m_timeout && m_password == other.m_password;
    }
    bool operator!=(const ShadowSocksConfig &other) const { return !(*this == other); }

private:
    QString m_method;
    int m_serverPort;
    int m_timeout;
    QString m_password;
};
