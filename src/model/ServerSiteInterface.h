#pragma once

#include "model/OpenVpnConfigCipher.h"

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>

class ConnectVia;
class GeoLocation;
class SiteSettingsInterface;
class TunnelType;

// A place the user can connect to, seen the same way by backend and GUI.
// The operations keep this order: other subsystems implement the interface and
// rely on it. Holders never delete a record through it, hence no destructor here.
class ServerSiteInterface {
public:
    virtual bool isStealth() const = 0;
    // ISO-3 country code and city (or dedicated IP) joined by a hyphen.
    virtual QString serverSiteId() const = 0;
    virtual QString countryCode() const = 0;
    // For dedicated-IP and custom sites the user's comment.
    virtual QString city() const = 0;
    virtual QHostAddress pinnedIp() const = 0;
    virtual bool hasPinnedIp() const = 0;
    virtual bool isPinnedIpEnabled() const = 0;
    virtual bool isDedicatedIp() const = 0;
    virtual QString dedicatedIp() const = 0;
    virtual bool isTunnelTypeSupported(const TunnelType *tunnelType) const = 0;
    virtual bool isOpenConnectSupported() const = 0;
    virtual bool isWireGuardSupported() const = 0;
    virtual bool isWsTunnelSupported() const = 0;
    virtual int openConnectPort() const = 0;
    virtual int wireGuardPort() const = 0;
    virtual bool isObfuscationSupported() const = 0;
    virtual GeoLocation geoLocation() const = 0;
    virtual QList<const ConnectVia *> openVpnConnectVias() const = 0;
    // Protocol numbers: 0 UDP, 1 TCP.
    virtual QList<int> openVpnProtocols() const = 0;
    virtual QList<const ConnectVia *> openConnectConnectVias() const = 0;
    virtual OpenVpnConfigCipherList openVpnCipherOptionsFor(const ConnectVia *connectVia) const = 0;
    virtual OpenVpnConfigCipherList openVpnCipherOptions(int protocol) const = 0;
    virtual OpenVpnConfigCipher defaultOpenVpnCipherOption(int protocol) const = 0;
    virtual bool hasShadowSocks() const = 0;
    // Refreshes the user's per-site choices (pinned IP, favourite) from the store.
    virtual void loadSiteSettings(SiteSettingsInterface &settings) = 0;
    virtual QSet<int> shadowSocksPorts() const = 0;
    virtual OpenVpnConfigCipherList openVpnCipherOptionsOnPorts(
        const ConnectVia *connectVia, const QList<int> &ports) const = 0;
    virtual QList<int> wireGuardPorts() const = 0;
    virtual QList<int> wsTunnelPorts() const = 0;
    virtual bool isWsTunnelOpenVpnPort(int port) const = 0;
    virtual bool isFavorite() const = 0;
};

// Records are the same site when their ids are.
bool operator==(const ServerSiteInterface &a, const ServerSiteInterface &b);
bool operator!=(const ServerSiteInterface &a, const ServerSiteInterface &b);

// The options for a transport that have no scramble method.
OpenVpnConfigCipherList plainCipherOptionsFor(
    const ServerSiteInterface &site, const ConnectVia *connectVia);
// The choices of the connect screen: with more than one option, first the
// plain ones together, then each option alone.
QList<OpenVpnConfigCipherList> cipherOptionGroups(
    const ServerSiteInterface &site, const ConnectVia *connectVia);
