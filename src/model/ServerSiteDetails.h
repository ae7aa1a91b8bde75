#pragma once

#include "model/GeoLocation.h"
#include "model/OpenConnectDetails.h"
#include "model/OpenVpnDetails.h"
#include "model/ProxySettings.h"
#include "model/ServerSiteInterface.h"
#include "model/WireGuardDetails.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// The frontend's server-site record: what the backend reports about one site,
// received as JSON inside the server-list messages. A plain value.
class ServerSiteDetails : public ServerSiteInterface {
public:
    ServerSiteDetails() = default;
    // Only the id: the site a choice names when its record is not at hand.
    explicit ServerSiteDetails(const QString &serverSiteId);
    ServerSiteDetails(const QString &serverSiteId, const QString &countryCode, const QString &city,
        const OpenVpnDetails &openVpn, const OpenConnectDetails &openConnect,
        const WireGuardDetails &wireGuard, const GeoLocation &geoLocation, ProxySettings proxyType,
        const QHostAddress &pinnedIp, bool pinnedIpEnabled, const QString &dedicatedIp,
        bool openVpnSupported, bool openConnectSupported, bool wireGuardSupported,
        const QList<int> &wsTunnelPorts, const QList<int> &wsTunnelOpenVpnPorts, bool favorite);
    ServerSiteDetails(const ServerSiteDetails &) = default;
    ServerSiteDetails &operator=(const ServerSiteDetails &) = default;

    bool isStealth() const override;
    QString serverSiteId() const override;
    QString countryCode() const override;
    QString city() const override;
    QHostAddress pinnedIp() const override;
    bool hasPinnedIp() const override;
    bool isPinnedIpEnabled() const override;
    bool isDedicatedIp() const override;
    QString dedicatedIp() const override;
    bool isTunnelTypeSupported(const TunnelType *tunnelType) const override;
    bool isOpenConnectSupported() const override;
    bool isWireGuardSupported() const override;
    bool isWsTunnelSupported() const override;
    int openConnectPort() const override;
    int wireGuardPort() const override;
    bool isObfuscationSupported() const override;
    GeoLocation geoLocation() const override;
    QList<const ConnectVia *> openVpnConnectVias() const override;
    QList<int> openVpnProtocols() const override;
    QList<const ConnectVia *> openConnectConnectVias() const override;
    OpenVpnConfigCipherList openVpnCipherOptionsFor(const ConnectVia *connectVia) const override;
    OpenVpnConfigCipherList openVpnCipherOptions(int protocol) const override;
    OpenVpnConfigCipher defaultOpenVpnCipherOption(int protocol) const override;
    bool hasShadowSocks() const override;
    void loadSiteSettings(SiteSettingsInterface &settings) override;
    QSet<int> shadowSocksPorts() const override;
    OpenVpnConfigCipherList openVpnCipherOptionsOnPorts(
        const ConnectVia *connectVia, const QList<int> &ports) const override;
    QList<int> wireGuardPorts() const override;
    QList<int> wsTunnelPorts() const override;
    bool isWsTunnelOpenVpnPort(int port) const override;
    bool isFavorite() const override;
    virtual ~ServerSiteDetails() = default;

    ProxySettings proxyType() const { return m_proxyType; }
    QList<int> wsTunnelOpenVpnPorts() const { return m_wsTunnelOpenVpnPorts; }
    QList<OpenVpnConnectionDetails> openVpnConnections() const { return m_openVpn.connections(); }
    const OpenVpnDetails &openVpn() const { return m_openVpn; }
    const OpenConnectDetails &openConnect() const { return m_openConnect; }
    const WireGuardDetails &wireGuard() const { return m_wireGuard; }
    // The ciphers of the first OpenVPN connection on the same port, or none.
    QStringList ciphersForPortOf(const OpenVpnConnectionDetails &connection) const;

    // {"server-detail": record}; the keys are shared with stored files and
    // other subsystems, misspellings included.
    QJsonObject toJson() const;
    // Takes the record (the value of "server-detail"). Never throws: malformed
    // input gives the empty record and a debug line.
    static ServerSiteDetails fromJson(const QJsonObject &object);

private:
    QString m_serverSiteId;
    QString m_countryCode;
    QString m_city;
    OpenVpnDetails m_openVpn;
    OpenConnectDetails m_openConnect;
    WireGuardDetails m_wireGuard;
    GeoLocation m_geoLocation;
    ProxySettings m_proxyType = ProxySettings::DIRECT;
    QHostAddress m_pinnedIp;
    bool m_pinnedIpEnabled = false;
    QString m_dedicatedIp;
    bool m_openVpnSupported = false;
    bool m_openConnectSupported = false;
    bool m_wireGuardSupported = false;
    // No JSON key or constructor argument sets it: a received record is never stealth.
    bool m_stealth = false;
    QList<int> m_wsTunnelPorts;
    QList<int> m_wsTunnelOpenVpnPorts;
    bool m_favorite = false;
};

Q_DECLARE_METATYPE(ServerSiteDetails)
