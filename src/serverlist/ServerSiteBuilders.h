#pragma once

#include "model/GeoLocation.h"
#include "model/OpenVpnConfigCipher.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ShadowSocksConfig.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

class BackendSettings;
class StoredSiteSettings;
class WireGuardConfig;

// The ways a KelvoranServerSite comes to be. None of them throws: what the
// provider's files or the settings hold is stored as it is (apart from the
// file names the record refuses).

// The provider's sites take the default OpenConnect port of openconnect.json.
// A negative port reads it from the file; the catalogue reads it once per load
// and passes it, so thousands of sites do not each parse the file again.

// A site of configs2.csv, with the user's per-site settings loaded.
KelvoranServerSite buildOpenVpnSite(const QString &countryCode, const QString &city,
    const QString &udpConfigFile, const QString &tcpConfigFile, bool stealth, bool bitTorrent,
    const QDir &configDir, const QList<OpenVpnConfigCipher> &cipherOptions,
    const QList<ShadowSocksConfig> &shadowSocksConfigs, const GeoLocation &geoLocation,
    BackendSettings &settings, int openConnectPort = -1);
// The same from the settings a catalogue load reads once for all its sites.
KelvoranServerSite buildOpenVpnSite(const QString &countryCode, const QString &city,
    const QString &udpConfigFile, const QString &tcpConfigFile, bool stealth, bool bitTorrent,
    const QDir &configDir, const QList<OpenVpnConfigCipher> &cipherOptions,
    const QList<ShadowSocksConfig> &shadowSocksConfigs, const GeoLocation &geoLocation,
    ProxySettings proxySetting, const StoredSiteSettings &siteSettings, int openConnectPort);
// Sites of openconnect.json and wireguard.json: no OpenVPN files, located by
// the country table.
KelvoranServerSite buildOpenConnectSite(const QString &countryCode, const QString &city,
    const QDir &configDir, BackendSettings &settings, int openConnectPort = -1);
KelvoranServerSite buildWireGuardSite(const QString &countryCode, const QString &city,
    const QDir &configDir, BackendSettings &settings, int openConnectPort = -1);
KelvoranServerSite buildOpenConnectSite(const QString &countryCode, const QString &city,
    const QDir &configDir, ProxySettings proxySetting, int openConnectPort);
KelvoranServerSite buildWireGuardSite(const QString &countryCode, const QString &city,
    const QDir &configDir, ProxySettings proxySetting, int openConnectPort);

// A dedicated-IP site offering the provider's default OpenVPN options of
// config5.json on the entry's protocol and port (empty protocol, port 0: any).
// A negative OpenConnect port means the default port of openconnect.json.
KelvoranServerSite buildDedicatedIpSite(const QString &countryCode, const QString &comment,
    bool serverManaged, const QString &dedicatedIp, const QDir &configDir,
    const QString &openVpnProtocol, int openVpnPort, bool wireGuardOffered, int wireGuardPort,
    bool openConnectOffered, int openConnectPort, bool openVpnOffered,
    const QByteArray &wireGuardPrivateKey);
// An entry the user typed in.
KelvoranServerSite makeUserDedicatedIpSite(const QString &countryCode, const QString &comment,
    const QString &dedicatedIp, const QDir &configDir, const QString &openVpnProtocol,
    int openVpnPort, bool wireGuardOffered, int wireGuardPort, bool openConnectOffered,
    int openConnectPort, bool openVpnOffered, const QByteArray &wireGuardPrivateKey);
// An entry of the account service.
KelvoranServerSite makeServerDedicatedIpSite(const QString &countryCode, const QString &comment,
    const QString &dedicatedIp, const QDir &configDir, const QString &openVpnProtocol,
    int openVpnPort, bool wireGuardOffered, int wireGuardPort, bool openConnectOffered,
    int openConnectPort, bool openVpnOffered, const QByteArray &wireGuardPrivateKey);

// A WireGuard configuration the user imported: WireGuard (and WsTunnel) only,
// to the configuration's endpoint.
KelvoranServerSite buildCustomWireGuardSite(const QString &countryCode, const QString &comment,
    bool serverManaged, const QString &endpointHost, int endpointPort,
    const QByteArray &configuration);
// The site of a stored custom WireGuard configuration.
KelvoranServerSite customWireGuardSite(const WireGuardConfig &entry);
