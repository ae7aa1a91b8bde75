/*
 * Fills the long KelvoranServerSite constructor for each kind of site: listed, dedicated-IP and
 * imported WireGuard. The overloads taking BackendSettings only read the values needed from it and
 * pass them to the overloads taking those values, which a caller can read once for many sites.
 * OpenConnect and WireGuard sites meet in buildListedSite, user and server dedicated-IP sites in
 * buildDedicatedIpSite. The constructor takes its arguments by position, with several bools and
 * ints close together, so a swapped pair still compiles; compare all the calls here when its
 * parameters change.
 */
#include "serverlist/ServerSiteBuilders.h"

#include "model/CountryCode.h"
#include "model/WireGuardConfig.h"
#include "serverlist/OpenVpnOptionsFile.h"
#include "serverlist/ServerSiteProtocolFilter.h"
#include "settings/BackendSettings.h"

namespace {

// Asks the constructor for the default port of openconnect.json.
constexpr int defaultOpenConnectPort = -1;

// The same ".off" ending that dedicatedConfigFile appends to switch a protocol off. Listed
// OpenConnect and WireGuard sites always get these two names.
const QString offOpenVpnUdpFile = QStringLiteral("openvpn-udp.conf.off");
const QString offOpenVpnTcpFile = QStringLiteral("openvpn-tcp.conf.off");

GeoLocation countryLocation(const QString &countryCode)
{
    return CountryCode::lookup(countryCode)->geoLocation();
}

// A site of one of the provider's lists other than configs2.csv.
KelvoranServerSite buildListedSite(const QString &countryCode, const QString &city,
    const QDir &configDir, ProxySettings proxySetting, bool openConnect, int openConnectPort)
{
    // The three flags after the proxy setting stand for OpenVPN, OpenConnect and WireGuard, in
    // that order: an OpenConnect site passes false, true, false and a WireGuard site false, false,
    // true. The null protocol and port 0 that follow set no restriction.
    return KelvoranServerSite(countryCode, city, true, offOpenVpnUdpFile, offOpenVpnTcpFile, false,
        false, configDir, {}, {}, QString(), countryLocation(countryCode), proxySetting, false,
        openConnect, !openConnect, QString(), 0, false, KelvoranServerSite::defaultWireGuardPort,
        true, openConnectPort, {}, true, QByteArray(), true);
}

// The file is there for the protocols the entry allows, else switched off.
QString dedicatedConfigFile(const QString &protocol, bool openVpnOffered, const QString &allowed)
{
    // Exact comparison, so any text but "TCP" takes the UDP name.
    const QString name = protocol == QLatin1String("TCP") ? QStringLiteral("dedicated-tcp.conf")
                                                          : QStringLiteral("dedicated-udp.conf");
    // With allowed "TCP", the UDP call gives "dedicated-udp.conf.off" and the TCP call
    // "dedicated-tcp.conf". An empty allowed text leaves both on, and without OpenVPN both are off
    // whatever it says. The text must be normalized before: "tcp" would switch off both.
    const bool on = openVpnOffered && (allowed.isEmpty() || allowed == protocol);
    return on ? name : name + QLatin1String(".off");
}

} // namespace

KelvoranServerSite buildOpenVpnSite(const QString &countryCode, const QString &city,
    const QString &udpConfigFile, const QString &tcpConfigFile, bool stealth, bool bitTorrent,
    const QDir &configDir, const QList<OpenVpnConfigCipher> &cipherOptions,
    const QList<ShadowSocksConfig> &shadowSocksConfigs, const GeoLocation &geoLocation,
    BackendSettings &settings, int openConnectPort)
{
    const ProxySettings proxySetting = settings.proxySettings();
    // The ProxySettings and StoredSiteSettings arguments select the overload below, so this is no
    // recursion.
    return buildOpenVpnSite(countryCode, city, udpConfigFile, tcpConfigFile, stealth, bitTorrent,
        configDir, cipherOptions, shadowSocksConfigs, geoLocation, proxySetting,
        settings.storedSiteSettings(), openConnectPort);
}

KelvoranServerSite buildOpenVpnSite(const QString &countryCode, const QString &city,
    const QString &udpConfigFile, const QString &tcpConfigFile, bool stealth, bool bitTorrent,
    const QDir &configDir, const QList<OpenVpnConfigCipher> &cipherOptions,
    const QList<ShadowSocksConfig> &shadowSocksConfigs, const GeoLocation &geoLocation,
    ProxySettings proxySetting, const StoredSiteSettings &siteSettings, int openConnectPort)
{
    // The flags true, false, false list the site for OpenVPN alone. mergeServerSiteLists adds the
    // other marks when a later list holds the same id.
    KelvoranServerSite site(countryCode, city, true, udpConfigFile, tcpConfigFile, stealth,
        bitTorrent, configDir, cipherOptions, shadowSocksConfigs, QString(), geoLocation,
        proxySetting, true, false, false, QString(), 0, false,
        KelvoranServerSite::defaultWireGuardPort, true, openConnectPort, {}, true, QByteArray(),
        true);
    // Works on the constructed record, so it has to follow the constructor. The other builders
    // here have no such step.
    site.loadSiteSettings(siteSettings);
    return site;
}

KelvoranServerSite buildOpenConnectSite(const QString &countryCode, const QString &city,
    const QDir &configDir, BackendSettings &settings, int openConnectPort)
{
    return buildOpenConnectSite(
        countryCode, city, configDir, settings.proxySettings(), openConnectPort);
}

KelvoranServerSite buildWireGuardSite(const QString &countryCode, const QString &city,
    const QDir &configDir, BackendSettings &settings, int openConnectPort)
{
    return buildWireGuardSite(
        countryCode, city, configDir, settings.proxySettings(), openConnectPort);
}

KelvoranServerSite buildOpenConnectSite(const QString &countryCode, const QString &city,
    const QDir &configDir, ProxySettings proxySetting, int openConnectPort)
{
    // True selects OpenConnect; buildListedSite derives the WireGuard flag as its opposite, so a
    // listed site starts with exactly one of the two.
    return buildListedSite(countryCode, city, configDir, proxySetting, true, openConnectPort);
}

KelvoranServerSite buildWireGuardSite(const QString &countryCode, const QString &city,
    const QDir &configDir, ProxySettings proxySetting, int openConnectPort)
{
    return buildListedSite(countryCode, city, configDir, proxySetting, false, openConnectPort);
}

// Narrows the provider's default options to the protocol and port of the entry, then passes the
// same restriction on to the file names and the OpenConnect protocols. It creates its own
// BackendSettings and reads config5.json on each call, so building many sites repeats that work.
KelvoranServerSite buildDedicatedIpSite(const QString &countryCode, const QString &comment,
    bool serverManaged, const QString &dedicatedIp, const QDir &configDir,
    const QString &openVpnProtocol, int openVpnPort, bool wireGuardOffered, int wireGuardPort,
    bool openConnectOffered, int openConnectPort, bool openVpnOffered,
    const QByteArray &wireGuardPrivateKey)
{
    // Normalized first because the option filter, the OpenConnect list and the file names all
    // compare it exactly. Empty text stays empty and lets each of them take both protocols.
    const QString protocol = normalizedProtocol(openVpnProtocol).protocol();
    BackendSettings settings;
    // One object serves both the cipher options and the ShadowSocks servers, so both come from the
    // same reading.
    const QJsonObject config5 = readConfig5Json(settings);

    QList<OpenVpnConfigCipher> options;
    // Both conditions must hold: "UDP" with port 443 keeps the UDP options on 443 and drops UDP on
    // 1194 as well as TCP on 443. The order of the defaults is kept. When nothing fits, the list
    // stays empty; there is no fallback to the full defaults.
    for (const OpenVpnConfigCipher &option : defaultCipherOptions(config5))
        if ((protocol.isEmpty() || option.protocol() == protocol)
            && (openVpnPort == 0 || option.port() == openVpnPort))
            options.append(option);

    // Here 0 stands for UDP and 1 for TCP. An entry allowing "TCP" gives {1}, one allowing any
    // protocol {0, 1}, and one without OpenConnect an empty list.
    QList<int> openConnectProtocols;
    if (openConnectOffered) {
        if (protocol.isEmpty() || protocol == QLatin1String("UDP"))
            openConnectProtocols.append(0);
        if (protocol.isEmpty() || protocol == QLatin1String("TCP"))
            openConnectProtocols.append(1);
    }

    // Each offered flag goes in twice, once in the group after the proxy setting and once further
    // on. Both places carry the same value here, unlike in buildListedSite, where the first
    // OpenVPN flag is false and the later one true.
    return KelvoranServerSite(countryCode, comment, serverManaged,
        dedicatedConfigFile(QStringLiteral("UDP"), openVpnOffered, protocol),
        dedicatedConfigFile(QStringLiteral("TCP"), openVpnOffered, protocol), false, false,
        configDir, options, defaultShadowSocksConfigs(config5), dedicatedIp,
        countryLocation(countryCode), settings.proxySettings(), openVpnOffered, openConnectOffered,
        wireGuardOffered, protocol, openVpnPort, wireGuardOffered, wireGuardPort,
        openConnectOffered, openConnectPort, openConnectProtocols, openVpnOffered,
        wireGuardPrivateKey, true);
}

KelvoranServerSite makeUserDedicatedIpSite(const QString &countryCode, const QString &comment,
    const QString &dedicatedIp, const QDir &configDir, const QString &openVpnProtocol,
    int openVpnPort, bool wireGuardOffered, int wireGuardPort, bool openConnectOffered,
    int openConnectPort, bool openVpnOffered, const QByteArray &wireGuardPrivateKey)
{
    // The literal false is serverManaged, the one value that sets this call apart from
    // makeServerDedicatedIpSite.
    return buildDedicatedIpSite(countryCode, comment, false, dedicatedIp, configDir,
        openVpnProtocol, openVpnPort, wireGuardOffered, wireGuardPort, openConnectOffered,
        openConnectPort, openVpnOffered, wireGuardPrivateKey);
}

KelvoranServerSite makeServerDedicatedIpSite(const QString &countryCode, const QString &comment,
    const QString &dedicatedIp, const QDir &configDir, const QString &openVpnProtocol,
    int openVpnPort, bool wireGuardOffered, int wireGuardPort, bool openConnectOffered,
    int openConnectPort, bool openVpnOffered, const QByteArray &wireGuardPrivateKey)
{
    return buildDedicatedIpSite(countryCode, comment, true, dedicatedIp, configDir, openVpnProtocol,
        openVpnPort, wireGuardOffered, wireGuardPort, openConnectOffered, openConnectPort,
        openVpnOffered, wireGuardPrivateKey);
}

KelvoranServerSite buildCustomWireGuardSite(const QString &countryCode, const QString &comment,
    bool serverManaged, const QString &endpointHost, int endpointPort,
    const QByteArray &configuration)
{
    // The endpoint host goes where a dedicated-IP site has its address, and the whole
    // configuration where that site has its private key. Code reading that last value has to tell
    // the two kinds of site apart. Both OpenVPN files are off, so the empty directory path names
    // no place to look for them.
    return KelvoranServerSite(countryCode, comment, serverManaged,
        QStringLiteral("dedicated-udp.conf.off"), QStringLiteral("dedicated-tcp.conf.off"), false,
        false, QDir(QString()), {}, {}, endpointHost, countryLocation(countryCode),
        BackendSettings().proxySettings(), false, false, true, QString(), 0, true, endpointPort,
        false, defaultOpenConnectPort, {}, false, configuration, true);
}

KelvoranServerSite customWireGuardSite(const WireGuardConfig &entry)
{
    // toLocal8Bit encodes in the system's 8-bit encoding, so whatever turns the bytes back into
    // text has to decode them the same way.
    return buildCustomWireGuardSite(entry.countryCode(), entry.comment(), false,
        entry.endpointHost(), entry.endpointPort(), entry.configText().toLocal8Bit());
}
