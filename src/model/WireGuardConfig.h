#pragma once

#include "model/WireGuardException.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QString>

// A personal WireGuard server from a configuration file the user picked: the
// text of the file as the user wrote it, the country and name the user gave
// it, and the fields parsed from the text.
//
// The text may hold more than WireGuard itself reads (PreUp/PostUp commands,
// Table, SaveConfig, ...). It is kept only so the settings can store the entry
// and parse it again; it must never be handed to a tool or written to a file
// that a tool reads. A link is configured from wgSetConfText() and the address
// and name-server fields, all of them checked here.
class WireGuardConfig {
public:
    static constexpr int defaultEndpointPort = 51820;
    // The longest configuration file read, in characters.
    static constexpr int maximumFileLength = 1024;

    // The record of no server: every field empty, the endpoint port 51820.
    WireGuardConfig() = default;
    // Throws WireGuardException "WireGuard configuration is not valid." when
    // the text does not parse.
    WireGuardConfig(const QString &countryCode, const QString &comment, const QString &text);
    // Throws WireGuardException "WireGuard config file is not valid." when the
    // file cannot be read, is empty, is longer than maximumFileLength or does
    // not parse.
    WireGuardConfig(const QString &countryCode, const QString &comment, const QFileInfo &file);

    QString configText() const { return m_configText; }
    QString countryCode() const { return m_countryCode; }
    QString comment() const { return m_comment; }
    QString privateKey() const { return m_privateKey; }
    QHostAddress address() const { return m_address; }
    int addressPrefixLength() const { return m_addressPrefixLength; }
    QList<QHostAddress> dnsServers() const { return m_dnsServers; }
    QString publicKey() const { return m_publicKey; }
    QString presharedKey() const { return m_presharedKey; }
    QList<QHostAddress> allowedIps() const { return m_allowedIps; }
    // Element i belongs to element i of allowedIps().
    QList<int> allowedIpPrefixLengths() const { return m_allowedIpPrefixLengths; }
    int persistentKeepalive() const { return m_persistentKeepalive; }
    QString endpointHost() const { return m_endpointHost; }
    int endpointPort() const { return m_endpointPort; }

    // The interface's private key and its one peer in the form that
    // "wg setconf" reads, made from the parsed fields alone; empty for the
    // record of no server.
    QString wgSetConfText() const;

private:
    friend bool parseWireGuardConfig(WireGuardConfig &config, const QString &text);
    friend bool readWireGuardConfigFile(WireGuardConfig &config, const QFileInfo &file);

    QString m_configText;
    QString m_countryCode;
    QString m_comment;
    QString m_privateKey;
    QHostAddress m_address;
    int m_addressPrefixLength = 0;
    QList<QHostAddress> m_dnsServers;
    QString m_publicKey;
    QString m_presharedKey;
    QList<QHostAddress> m_allowedIps;
    QList<int> m_allowedIpPrefixLengths;
    int m_persistentKeepalive = 0;
    QString m_endpointHost;
    int m_endpointPort = defaultEndpointPort;
};

// Keeps the text, fills the parsed fields from it as far as it allows and
// answers whether it is a complete, well-formed configuration. Lines are read
// as WireGuard's own tools read them: "#" starts a comment anywhere, a line is
// a section header or "key = value" split at its first "=", and key and section
// names ignore letter case. Keys must be 32 bytes in base64, ports 1 to 65535
// and prefix lengths fit their address family. Never throws.
bool parseWireGuardConfig(WireGuardConfig &config, const QString &text);
// Reads the whole file (at most WireGuardConfig::maximumFileLength characters
// of UTF-8) and parses it. Never throws.
bool readWireGuardConfigFile(WireGuardConfig &config, const QFileInfo &file);
// Whether the file at the path makes a valid configuration.
bool isValidWireGuardConfigFile(const QString &path);

Q_DECLARE_METATYPE(WireGuardConfig)
