#pragma once

#include "model/OpenVpnConfigCipher.h"
#include "model/ProxySettings.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class ConnectVia;
class KelvoranServerSite;
class OpenVpnConnectionParameters;
class QSettings;
class TunnelType;

// The OpenVPN choice as versions before the group "connection-pref" stored it,
// in top-level keys "connect/OpenVPN24-...". Read once by the settings
// migration, which turns it into connection parameters; the GUI's OpenVPN
// option widget keeps its selection in it.
//
// The functions that take a QSettings expect it at the top level.
class OpenVpn24ConnectionSettings {
public:
    // Protocol "UDP", nothing chosen.
    OpenVpn24ConnectionSettings();
    OpenVpn24ConnectionSettings(const QString &cipher, const QString &protocol,
        const QList<int> &ports, bool isSTunnel, bool isShadowSocks, int shadowSocksPort);

    // Under a proxy the transport is TCP whatever is passed in; the current
    // proxy setting is read here and kept.
    void setProtocol(const QString &protocol);
    QString protocol() const { return m_protocol; }
    QString cipher() const { return m_cipher; }
    QList<int> ports() const { return m_ports; }
    const ConnectVia *connectVia() const;
    bool isSTunnel() const { return m_isSTunnel; }
    bool isShadowSocks() const { return m_isShadowSocks; }
    int shadowSocksPort() const { return m_shadowSocksPort; }

    // The stored cipher when the options offer it, else their first
    // selectable one, else "AES-128-GCM".
    QString legacyCipherOrDefault(const OpenVpnConfigCipherList &options) const;
    // The option group of the connect screen that holds exactly the options
    // on the stored ports, else the first group; filter type 5 (obfuscated
    // servers only) looks at the single obfuscated options alone.
    OpenVpnConfigCipherList matchingCipherOptions(
        const KelvoranServerSite &site, int filterType) const;
    // Never fails: a site without options gives invalid cipher settings.
    QSharedPointer<OpenVpnConnectionParameters> toOpenVpnConnectionParameters(
        const KelvoranServerSite &site, int filterType) const;

    // Every key but the ShadowSocks port is there, and every port entry.
    static bool hasLegacyOpenVpn24Settings(QSettings &store);
    static OpenVpn24ConnectionSettings readLegacyOpenVpn24Settings(QSettings &store);
    // Leaves "connect/protocol-openconnect".
    static void removeLegacyOpenVpn24Settings(QSettings &store);

private:
    QString m_protocol;
    QString m_cipher;
    QList<int> m_ports;
    bool m_isSTunnel = false;
    bool m_isShadowSocks = false;
    int m_shadowSocksPort = 0;
    ProxySettings m_proxySetting = ProxySettings::DIRECT;
};

// Moves the connect choice of settings version 9 into the group
// "connection-pref" for the stored tunnel type and site: the OpenVPN choice
// when its keys are complete, the OpenConnect transport of
// "connect/protocol-openconnect". The OpenVPN keys go unless the tunnel type
// is OpenConnect. Run by the settings migration on the store it holds, which
// sits in the group "preferences" and is left there again.
void migrateLegacyConnectSettings(
    QSettings &store, const TunnelType *tunnelType, const KelvoranServerSite &site);
