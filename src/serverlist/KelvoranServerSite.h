#pragma once

#include "model/GeoLocation.h"
#include "model/OpenVpnConfigCipher.h"
#include "model/ProxySettings.h"
#include "model/ServerSiteInterface.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/ShadowSocksConfig.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class Remote;
class ServerSiteDetails;
class StoredSiteSettings;

// The backend's record of one place to connect to: a catalogue site of the
// provider's lists, a dedicated-IP site, or a custom WireGuard site (whose
// endpoint host stands in the dedicated-IP field). A plain value, rebuilt from
// the configuration directory and the settings whenever a site list is needed.
//
// Dedicated sites answer what they offer from their dedicated flags, all other
// sites from their catalogue flags and the provider's files; each set of flags
// is ignored for the other kind. Nothing here is cached: every question that
// needs a provider file reads it anew.
class KelvoranServerSite : public ServerSiteInterface {
public:
    // The WireGuard port of every site that has none of its own.
    static constexpr int defaultWireGuardPort = 9443;

    // The record of no site: what a lookup that finds nothing answers.
    KelvoranServerSite();
    // A negative OpenConnect port means the default port of openconnect.json.
    // OpenVPN file names and option key files must be plain names inside the
    // configuration directory: any other is logged and left out, since OpenVPN
    // reads them as root.
    KelvoranServerSite(const QString &countryCode, const QString &city, bool serverManaged,
        const QString &udpConfigFile, const QString &tcpConfigFile, bool stealth, bool bitTorrent,
        const QDir &configDir, const QList<OpenVpnConfigCipher> &cipherOptions,
        const QList<ShadowSocksConfig> &shadowSocksConfigs, const QString &dedicatedIp,
        const GeoLocation &geoLocation, ProxySettings proxySetting, bool listedForOpenVpn,
        bool listedForOpenConnect, bool listedForWireGuard, const QString &dedicatedOpenVpnProtocol,
        int dedicatedOpenVpnPort, bool dedicatedWireGuardSupported, int wireGuardPort,
        bool dedicatedOpenConnectSupported, int openConnectPort,
        const QList<int> &dedicatedOpenConnectProtocols, bool dedicatedOpenVpnSupported,
        const QByteArray &wireGuardKeyData, bool dedicatedWsTunnelSupported);
    KelvoranServerSite(const KelvoranServerSite &) = default;
    KelvoranServerSite &operator=(const KelvoranServerSite &) = default;

    bool isStealth() const override { return m_stealth; }
    QString serverSiteId() const override;
    QString countryCode() const override { return m_countryCode; }
    QString city() const override { return m_city; }
    QHostAddress pinnedIp() const override { return m_pinnedIp; }
    bool hasPinnedIp() const override { return !m_pinnedIp.isNull(); }
    bool isPinnedIpEnabled() const override { return m_pinnedIpEnabled; }
    bool isDedicatedIp() const override { return !m_dedicatedIp.isEmpty(); }
    QString dedicatedIp() const override { return m_dedicatedIp; }
    bool isTunnelTypeSupported(const TunnelType *tunnelType) const override;
    bool isOpenConnectSupported() const override;
    bool isWireGuardSupported() const override;
    bool isWsTunnelSupported() const override;
    int openConnectPort() const override { return m_openConnectPort; }
    int wireGuardPort() const override { return m_wireGuardPort; }
    bool isObfuscationSupported() const override;
    GeoLocation geoLocation() const override { return m_geoLocation; }
    QList<const ConnectVia *> openVpnConnectVias() const override;
    QList<int> openVpnProtocols() const override;
    QList<const ConnectVia *> openConnectConnectVias() const override;
    OpenVpnConfigCipherList openVpnCipherOptionsFor(const ConnectVia *connectVia) const override;
    OpenVpnConfigCipherList openVpnCipherOptions(int protocol) const override;
    OpenVpnConfigCipher defaultOpenVpnCipherOption(int protocol) const override;
    bool hasShadowSocks() const override { return !m_shadowSocksConfigs.isEmpty(); }
    // Pinned address and favourite mark of this site's id.
    void loadSiteSettings(SiteSettingsInterface &settings) override;
    void loadSiteSettings(const StoredSiteSettings &siteSettings);
    QSet<int> shadowSocksPorts() const override;
    OpenVpnConfigCipherList openVpnCipherOptionsOnPorts(
        const ConnectVia *connectVia, const QList<int> &ports) const override;
    QList<int> wireGuardPorts() const override;
    QList<int> wsTunnelPorts() const override;
    bool isWsTunnelOpenVpnPort(int port) const override;
    bool isFavorite() const override { return m_favorite; }
    virtual ~KelvoranServerSite() = default;

    // Every member takes part, the lists element by element.
    bool operator==(const KelvoranServerSite &other) const;
    bool operator!=(const KelvoranServerSite &other) const { return !(*this == other); }

    bool isServerManaged() const { return m_serverManaged; }
    bool isBitTorrent() const { return m_bitTorrent; }
    QDir configDir() const { return m_configDir; }
    QString udpConfigFile() const { return m_udpConfigFile; }
    QString tcpConfigFile() const { return m_tcpConfigFile; }
    QList<OpenVpnConfigCipher> cipherOptions() const { return m_cipherOptions; }
    ProxySettings proxySetting() const { return m_proxySetting; }
    bool isListedForOpenVpn() const { return m_listedForOpenVpn; }
    bool isListedForOpenConnect() const { return m_listedForOpenConnect; }
    bool isListedForWireGuard() const { return m_listedForWireGuard; }
    // The catalogue merge marks a site that another list also holds.
    void setListedForOpenConnect() { m_listedForOpenConnect = true; }
    void setListedForWireGuard() { m_listedForWireGuard = true; }
    QString dedicatedOpenVpnProtocol() const { return m_dedicatedOpenVpnProtocol; }
    int dedicatedOpenVpnPort() const { return m_dedicatedOpenVpnPort; }
    bool isDedicatedOpenVpnSupported() const { return m_dedicatedOpenVpnSupported; }
    bool isDedicatedOpenConnectSupported() const { return m_dedicatedOpenConnectSupported; }
    bool isDedicatedWireGuardSupported() const { return m_dedicatedWireGuardSupported; }
    bool isDedicatedWsTunnelSupported() const { return m_dedicatedWsTunnelSupported; }
    QList<int> dedicatedOpenConnectProtocols() const { return m_dedicatedOpenConnectProtocols; }
    // A dedicated site's private key, or a custom site's whole configuration.
    QByteArray wireGuardKeyData() const { return m_wireGuardKeyData; }
    bool hasWireGuardKeyData() const { return !m_wireGuardKeyData.isEmpty(); }
    // A dedicated site's key refreshed from the provider's key service.
    void setWireGuardKeyData(const QByteArray &keyData) { m_wireGuardKeyData = keyData; }

    bool isOpenVpnSupported() const;
    QList<int> openConnectProtocols() const;
    QList<int> wsTunnelRemoteOpenVpnPorts() const;
    // Port 0: all of them.
    QList<ShadowSocksConfig> shadowSocksConfigs(int port) const;
    // The option on the port with the auth text; the invalid option when none is.
    OpenVpnConfigCipher cipherOptionFor(int protocol, int port, const QString &auth) const;
    // Invalid unless that option offers the cipher.
    BackendOpenVpnConfigCipher backendCipherOptionFor(
        int protocol, const QString &cipher, int port, const QString &auth) const;

    // The OpenVPN configuration file of a protocol (0 UDP, 1 TCP; others UDP).
    QFileInfo configFile(int protocol) const;
    bool hasConfigFile(int protocol) const;
    // The hosts of the "remote" lines of the protocol's file, in file order.
    QStringList openVpnRemoteHosts(int protocol) const;
    static QStringList remoteHostsOfConfigFile(const QFileInfo &file);
    // The dedicated address is a host name rather than an address literal.
    bool isHostNameEntry() const;

    QStringList openConnectServers() const;
    QStringList wireGuardServers() const;
    // A server and port chosen at random; placeholders when the lists have none.
    std::unique_ptr<Remote> openConnectRemote(
        int protocol, const QJsonObject &openConnectList) const;
    std::unique_ptr<Remote> pickOpenConnectRemote(int protocol) const;
    // requestedPort 0 asks for none in particular.
    std::unique_ptr<Remote> pickWireGuardRemote(int requestedPort) const;

private:
    friend ServerSiteDetails toServerSiteDetails(const KelvoranServerSite &site);

    // The same answers from lists already read, so that one conversion reads
    // each provider file once.
    bool isOpenConnectSupportedIn(const QJsonObject &openConnectList) const;
    bool isWireGuardSupportedIn(const QJsonObject &wireGuardList) const;
    QList<int> openConnectProtocolsIn(const QJsonObject &openConnectList) const;
    QList<int> wsTunnelPortsIn(const QJsonObject &wsTunnelList) const;
    QList<int> wsTunnelRemoteOpenVpnPortsIn(const QJsonObject &wsTunnelList) const;

    QDir m_configDir;
    QString m_countryCode;
    QString m_city;
    bool m_serverManaged = false;
    QString m_udpConfigFile;
    QString m_tcpConfigFile;
    bool m_bitTorrent = false;
    bool m_stealth = false;
    QList<OpenVpnConfigCipher> m_cipherOptions;
    QList<ShadowSocksConfig> m_shadowSocksConfigs;
    QHostAddress m_pinnedIp;
    bool m_pinnedIpEnabled = false;
    QString m_dedicatedIp;
    GeoLocation m_geoLocation;
    ProxySettings m_proxySetting = ProxySettings::DIRECT;
    bool m_listedForOpenVpn = false;
    bool m_listedForOpenConnect = false;
    bool m_listedForWireGuard = false;
    QString m_dedicatedOpenVpnProtocol;
    bool m_dedicatedOpenVpnSupported = true;
    int m_dedicatedOpenVpnPort = 0;
    bool m_dedicatedWireGuardSupported = false;
    int m_wireGuardPort = defaultWireGuardPort;
    QByteArray m_wireGuardKeyData;
    bool m_dedicatedOpenConnectSupported = true;
    int m_openConnectPort = 0;
    QList<int> m_dedicatedOpenConnectProtocols;
    bool m_dedicatedWsTunnelSupported = true;
    bool m_favorite = false;
};

// The frontend's form of the record, with every answer the GUI asks of a site.
ServerSiteDetails toServerSiteDetails(const KelvoranServerSite &site);

// Carried in the item data of the settings dialog's custom-server lists.
Q_DECLARE_METATYPE(KelvoranServerSite)
