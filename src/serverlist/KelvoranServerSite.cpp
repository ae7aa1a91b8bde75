/*
 * Holds what is known of one server site and answers which tunnel types, protocols, ports, cipher
 * options and servers it offers. A dedicated-IP site answers mainly from its own members, a city
 * site from the provider's JSON lists, searched by country code and city, and from the OpenVPN
 * files in the configuration directory. The plain methods request a list themselves, while those
 * ending in "In" take one, so that a caller with several questions, such as toServerSiteDetails,
 * can request it once. The constructor filters file names; the pinned address and the favourite
 * mark arrive only through loadSiteSettings, which finds them by serverSiteId.
 */
#include "serverlist/KelvoranServerSite.h"

#include "base/UserFile.h"
#include "model/ConnectVia.h"
#include "model/ProtocolText.h"
#include "model/ServerSiteDetails.h"
#include "model/TunnelType.h"
#include "model/connectViaThroughProxy.h"
#include "serverlist/OpenConnectServerList.h"
#include "serverlist/Remote.h"
#include "serverlist/WireGuardServerList.h"
#include "serverlist/WsTunnelServerList.h"
#include "settings/BackendSettings.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>

namespace {

// These markers take the place of the host in a Remote when a list has no server or no port for
// the site. The pick methods thus return an object in each case, and a failed look-up shows only
// in its host text.
const QString serverNotFound = QStringLiteral("SERVERNOTFOUND");
const QString portNotFound = QStringLiteral("PORTNOTFOUND");
// The protocol text of the WireGuard remotes, for which no choice between UDP and TCP is made.
const QString undefinedProtocol = QStringLiteral("UNDEFINED");

QJsonObject openConnectList()
{
    return readOpenConnectJson(BackendSettings().configDir());
}

QJsonObject wireGuardList()
{
    BackendSettings settings;
    return loadWireGuardJson(settings);
}

QJsonObject wsTunnelList()
{
    BackendSettings settings;
    return loadWsTunnelJson(settings);
}

int defaultOpenConnectPort()
{
    return openConnectDefaultPort(openConnectList());
}

// A name inside the configuration directory, never a path out of it: OpenVPN
// reads these files as root.
bool isPlainFileName(const QString &name)
{
    // One pass: every site of a catalogue checks a dozen names.
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c.isNull())
            return false;
    // Both names lack a slash but still lead to a directory. An empty name passes: it means that
    // there is no file.
    return name != QLatin1String(".") && name != QLatin1String("..");
}

QString plainFileNameOrNone(const QString &name)
{
    // A refused name turns into the empty one, which configFile reports as no file. The site
    // itself stays and only loses that protocol.
    if (isPlainFileName(name))
        return name;
    qWarning() << "Skipping OpenVPN configuration file name that is not a plain file name:" << name;
    return QString();
}

bool hasPlainKeyFiles(const OpenVpnConfigCipher &option)
{
    // Both names must pass. An option without key files has empty names and is accepted.
    return isPlainFileName(option.tlsCrypt()) && isPlainFileName(option.tlsKey());
}

// The list itself when every option passes: the sites of a catalogue share
// one list of default options rather than each holding a copy.
QList<OpenVpnConfigCipher> optionsWithPlainKeyFiles(const QList<OpenVpnConfigCipher> &options)
{
    if (std::all_of(options.cbegin(), options.cend(), hasPlainKeyFiles))
        return options;
    // Only the offending options go, and the rest keep their order: of three options whose second
    // names "../ta.key", the first and third remain.
    QList<OpenVpnConfigCipher> accepted;
    for (const OpenVpnConfigCipher &option : options) {
        if (hasPlainKeyFiles(option))
            accepted.append(option);
        else
            qWarning() << "Skipping OpenVPN option whose key file is not a plain file name:"
                       << option.tlsCrypt() << option.tlsKey();
    }
    return accepted;
}

// Uniform enough for choosing among a handful of servers; the list must not be empty.
template<typename T> const T &randomElement(const QList<T> &list)
{
    // The bound is exclusive, so a list of 3 gives an index from 0 to 2. The reference points into
    // the list and is valid only as long as the list is.
    return list.at(static_cast<int>(QRandomGenerator::global()->bounded(list.size())));
}

} // namespace

// Even an empty site requests the OpenConnect list, for its default port.
KelvoranServerSite::KelvoranServerSite() : m_openConnectPort(defaultOpenConnectPort()) { }

// File names and options pass the filters above, so the members may hold less than the arguments.
// A negative OpenConnect port, such as -1, is replaced by the default of the OpenConnect list; 0
// is kept as given. The pinned address and the favourite mark are no arguments, and
// loadSiteSettings has to be called for them.
KelvoranServerSite::KelvoranServerSite(const QString &countryCode, const QString &city,
    bool serverManaged, const QString &udpConfigFile, const QString &tcpConfigFile, bool stealth,
    bool bitTorrent, const QDir &configDir, const QList<OpenVpnConfigCipher> &cipherOptions,
    const QList<ShadowSocksConfig> &shadowSocksConfigs, const QString &dedicatedIp,
    const GeoLocation &geoLocation, ProxySettings proxySetting, bool listedForOpenVpn,
    bool listedForOpenConnect, bool listedForWireGuard, const QString &dedicatedOpenVpnProtocol,
    int dedicatedOpenVpnPort, bool dedicatedWireGuardSupported, int wireGuardPort,
    bool dedicatedOpenConnectSupported, int openConnectPort,
    const QList<int> &dedicatedOpenConnectProtocols, bool dedicatedOpenVpnSupported,
    const QByteArray &wireGuardKeyData, bool dedicatedWsTunnelSupported)
    : m_configDir(configDir),
      m_countryCode(countryCode),
      m_city(city),
      m_serverManaged(serverManaged),
      m_udpConfigFile(plainFileNameOrNone(udpConfigFile)),
      m_tcpConfigFile(plainFileNameOrNone(tcpConfigFile)),
      m_bitTorrent(bitTorrent),
      m_stealth(stealth),
      m_cipherOptions(optionsWithPlainKeyFiles(cipherOptions)),
      m_shadowSocksConfigs(shadowSocksConfigs),
      m_dedicatedIp(dedicatedIp),
      m_geoLocation(geoLocation),
      m_proxySetting(proxySetting),
      m_listedForOpenVpn(listedForOpenVpn),
      m_listedForOpenConnect(listedForOpenConnect),
      m_listedForWireGuard(listedForWireGuard),
      m_dedicatedOpenVpnProtocol(dedicatedOpenVpnProtocol),
      m_dedicatedOpenVpnSupported(dedicatedOpenVpnSupported),
      m_dedicatedOpenVpnPort(dedicatedOpenVpnPort),
      m_dedicatedWireGuardSupported(dedicatedWireGuardSupported),
      m_wireGuardPort(wireGuardPort),
      m_wireGuardKeyData(wireGuardKeyData),
      m_dedicatedOpenConnectSupported(dedicatedOpenConnectSupported),
      m_openConnectPort(openConnectPort < 0 ? defaultOpenConnectPort() : openConnectPort),
      m_dedicatedOpenConnectProtocols(dedicatedOpenConnectProtocols),
      m_dedicatedWsTunnelSupported(dedicatedWsTunnelSupported)
{
}

QString KelvoranServerSite::serverSiteId() const
{
    // The address tells dedicated sites apart even when they share a city text. Country code "DEU"
    // with city "Berlin" gives "DEU-Berlin", while a dedicated site gives its code, a hyphen and
    // its address. Settings are looked up under this id, so another format would no longer find
    // the stored pins and favourites.
    const QString &place = isDedicatedIp() ? m_dedicatedIp : m_city;
    QString id;
    id.reserve(m_countryCode.size() + 1 + place.size());
    id.append(m_countryCode).append(QLatin1Char('-')).append(place);
    return id;
}

bool KelvoranServerSite::operator==(const KelvoranServerSite &other) const
{
    // Compares the user's settings as well as the site's description: two copies of one site
    // differ once only one of them has loaded a pin or a favourite mark. To ask whether two
    // objects mean the same site, compare serverSiteId instead. A new member has to be added here,
    // or changes to it go unnoticed.
    return m_configDir == other.m_configDir && m_countryCode == other.m_countryCode
        && m_city == other.m_city && m_serverManaged == other.m_serverManaged
        && m_udpConfigFile == other.m_udpConfigFile && m_tcpConfigFile == other.m_tcpConfigFile
        && m_bitTorrent == other.m_bitTorrent && m_stealth == other.m_stealth
        && m_cipherOptions == other.m_cipherOptions
        && m_shadowSocksConfigs == other.m_shadowSocksConfigs && m_pinnedIp == other.m_pinnedIp
        && m_pinnedIpEnabled == other.m_pinnedIpEnabled && m_dedicatedIp == other.m_dedicatedIp
        && m_geoLocation == other.m_geoLocation && m_proxySetting == other.m_proxySetting
        && m_listedForOpenVpn == other.m_listedForOpenVpn
        && m_listedForOpenConnect == other.m_listedForOpenConnect
        && m_listedForWireGuard == other.m_listedForWireGuard
        && m_dedicatedOpenVpnProtocol == other.m_dedicatedOpenVpnProtocol
        && m_dedicatedOpenVpnSupported == other.m_dedicatedOpenVpnSupported
        && m_dedicatedOpenVpnPort == other.m_dedicatedOpenVpnPort
        && m_dedicatedWireGuardSupported == other.m_dedicatedWireGuardSupported
        && m_wireGuardPort == other.m_wireGuardPort
        && m_wireGuardKeyData == other.m_wireGuardKeyData
        && m_dedicatedOpenConnectSupported == other.m_dedicatedOpenConnectSupported
        && m_openConnectPort == other.m_openConnectPort
        && m_dedicatedOpenConnectProtocols == other.m_dedicatedOpenConnectProtocols
        && m_dedicatedWsTunnelSupported == other.m_dedicatedWsTunnelSupported
        && m_favorite == other.m_favorite;
}

void KelvoranServerSite::loadSiteSettings(SiteSettingsInterface &settings)
{
    // The id depends only on members that loading does not touch, so this can be repeated at any
    // time; each call replaces the earlier values.
    const QString id = serverSiteId();
    m_pinnedIp = settings.pinnedIp(id);
    m_pinnedIpEnabled = settings.isPinnedIpEnabled(id);
    m_favorite = settings.isFavorite(id);
}

void KelvoranServerSite::loadSiteSettings(const StoredSiteSettings &siteSettings)
{
    // Takes the same three values as the other overload; a setting added to one belongs in both.
    const QString id = serverSiteId();
    m_pinnedIp = siteSettings.pinnedIp(id);
    m_pinnedIpEnabled = siteSettings.isPinnedIpEnabled(id);
    m_favorite = siteSettings.isFavorite(id);
}

// Capabilities.

bool KelvoranServerSite::isTunnelTypeSupported(const TunnelType *tunnelType) const
{
    // Compares the types themselves rather than their addresses, so the pointer must not be null.
    // IPsec is a known type that no site supports and is answered without the debug line for
    // unknown types.
    if (*tunnelType == *TunnelType::openVpn())
        return isOpenVpnSupported();
    if (*tunnelType == *TunnelType::openConnect())
        return isOpenConnectSupported();
    if (*tunnelType == *TunnelType::wireGuard())
        return isWireGuardSupported();
    if (*tunnelType == *TunnelType::ipSec())
        return false;
    qDebug() << "Tunnel is Unknown";
    return false;
}

bool KelvoranServerSite::isOpenVpnSupported() const
{
    // For a dedicated site the flag alone decides, with no look at the configuration files.
    if (isDedicatedIp())
        return m_dedicatedOpenVpnSupported;
    // Looks at the disk on each call: a listed site is supported as soon as one of its two files
    // exists, and no longer once both are gone.
    return m_listedForOpenVpn && (hasConfigFile(0) || hasConfigFile(1));
}

bool KelvoranServerSite::isOpenConnectSupported() const
{
    // A dedicated site never looks into the list, so the empty object spares requesting it.
    return isOpenConnectSupportedIn(isDedicatedIp() ? QJsonObject() : openConnectList());
}

bool KelvoranServerSite::isOpenConnectSupportedIn(const QJsonObject &openConnectList) const
{
    if (isDedicatedIp())
        return m_dedicatedOpenConnectSupported;
    // The catalogue's flag and an entry in the list are both needed; the flag is tested first and
    // saves the search.
    return m_listedForOpenConnect && hasOpenConnectCity(openConnectList, m_countryCode, m_city);
}

bool KelvoranServerSite::isWireGuardSupported() const
{
    return isWireGuardSupportedIn(isDedicatedIp() ? QJsonObject() : wireGuardList());
}

bool KelvoranServerSite::isWireGuardSupportedIn(const QJsonObject &wireGuardList) const
{
    if (isDedicatedIp())
        return m_dedicatedWireGuardSupported;
    return m_listedForWireGuard && hasWireGuardCity(wireGuardList, m_countryCode, m_city);
}

bool KelvoranServerSite::isWsTunnelSupported() const
{
    if (isDedicatedIp())
        return m_dedicatedWsTunnelSupported;
    // Unlike OpenConnect and WireGuard there is no catalogue flag here: being in the list is
    // enough.
    return hasWsTunnelCity(wsTunnelList(), m_countryCode, m_city);
}

bool KelvoranServerSite::isObfuscationSupported() const
{
    return std::any_of(m_cipherOptions.cbegin(), m_cipherOptions.cend(),
        [](const OpenVpnConfigCipher &option) { return option.isObfuscated(); });
}

QList<const ConnectVia *> KelvoranServerSite::openVpnConnectVias() const
{
    // Protocol 0 is UDP and 1 is TCP. When the site has a TCP file and its proxy setting yields
    // ways through a proxy, these replace the direct ones altogether, UDP included. Otherwise the
    // direct ways follow, UDP before TCP, and a site without files gets an empty list.
    const QList<int> protocols = openVpnProtocols();
    if (protocols.contains(1)) {
        const QList<const ConnectVia *> viaProxy = connectViaThroughProxy(m_proxySetting);
        if (!viaProxy.isEmpty())
            return viaProxy;
    }
    QList<const ConnectVia *> connectVias;
    if (protocols.contains(0))
        connectVias.append(ConnectVia::udp());
    if (protocols.contains(1))
        connectVias.append(ConnectVia::tcp());
    return connectVias;
}

QList<int> KelvoranServerSite::openVpnProtocols() const
{
    QList<int> protocols;
    // The fixed order puts UDP first in the result, whichever files exist.
    for (int protocol : { 0, 1 })
        if (hasConfigFile(protocol))
            protocols.append(protocol);
    return protocols;
}

QList<int> KelvoranServerSite::openConnectProtocols() const
{
    return openConnectProtocolsIn(isDedicatedIp() ? QJsonObject() : openConnectList());
}

QList<int> KelvoranServerSite::openConnectProtocolsIn(const QJsonObject &openConnectList) const
{
    if (isDedicatedIp())
        return m_dedicatedOpenConnectProtocols;
    return openConnectCityProtocols(openConnectList, m_countryCode, m_city);
}

QList<const ConnectVia *> KelvoranServerSite::openConnectConnectVias() const
{
    // The list is only asked what it contains, so UDP comes before TCP whatever its own order, and
    // values other than 0 and 1 drop out.
    const QList<int> protocols = openConnectProtocols();
    QList<const ConnectVia *> connectVias;
    if (protocols.contains(0))
        connectVias.append(ConnectVia::udp());
    if (protocols.contains(1))
        connectVias.append(ConnectVia::tcp());
    return connectVias;
}

OpenVpnConfigCipherList KelvoranServerSite::openVpnCipherOptionsFor(
    const ConnectVia *connectVia) const
{
    // Only the protocol of the way counts: two ways with the same protocol get the same options.
    return openVpnCipherOptions(connectVia->protocol());
}

OpenVpnConfigCipherList KelvoranServerSite::openVpnCipherOptions(int protocol) const
{
    // Options carry their protocol as text, so the number is converted once before the loop.
    const QString text = protocolToString(protocol);
    OpenVpnConfigCipherList options;
    for (const OpenVpnConfigCipher &option : m_cipherOptions)
        if (option.protocol() == text)
            options.append(option);
    return options;
}

OpenVpnConfigCipher KelvoranServerSite::defaultOpenVpnCipherOption(int protocol) const
{
    // The choice falls in three stages: the option marked as default, then the AES-128-GCM with
    // SHA-256 one, then the first. The loops must stay separate: with an AES-128-GCM option first
    // and a marked one second, the marked one wins, which a single loop testing both would miss.
    const OpenVpnConfigCipherList options = openVpnCipherOptions(protocol);
    for (const OpenVpnConfigCipher &option : options)
        if (option.isDefault())
            return option;
    for (const OpenVpnConfigCipher &option : options)
        if (option.isAes128GcmSha256())
            return option;
    return options.isEmpty() ? OpenVpnConfigCipher() : options.first();
}

OpenVpnConfigCipher KelvoranServerSite::cipherOptionFor(
    int protocol, int port, const QString &auth) const
{
    const OpenVpnConfigCipherList options = openVpnCipherOptions(protocol);
    // Port and digest together identify an option, and the first match wins. With no match the
    // caller gets a default-constructed option, not an error.
    for (const OpenVpnConfigCipher &option : options)
        if (option.port() == port && option.auth() == auth)
            return option;
    return OpenVpnConfigCipher();
}

BackendOpenVpnConfigCipher KelvoranServerSite::backendCipherOptionFor(
    int protocol, const QString &cipher, int port, const QString &auth) const
{
    // An option can offer several ciphers, so the requested one is checked against its list. A
    // cipher that is not offered gives the default object, whose isValid is false. The key files,
    // scramble values and stunnel port come from the site's option, never from the caller.
    const OpenVpnConfigCipher option = cipherOptionFor(protocol, port, auth);
    if (!option.ciphers().contains(cipher))
        return BackendOpenVpnConfigCipher();
    return BackendOpenVpnConfigCipher(cipher, option.port(), option.auth(), option.tlsCrypt(),
        option.tlsKey(), option.scrambleMethod(), option.scrambleMask(),
        static_cast<unsigned>(option.stunnelPort()));
}

QSet<int> KelvoranServerSite::shadowSocksPorts() const
{
    // Several servers may share a port and count once: 443, 443 and 8443 give two ports.
    QSet<int> ports;
    for (const ShadowSocksConfig &config : m_shadowSocksConfigs)
        ports.insert(config.serverPort());
    return ports;
}

QList<ShadowSocksConfig> KelvoranServerSite::shadowSocksConfigs(int port) const
{
    // Port 0 stands for any port and returns all configurations.
    if (port == 0)
        return m_shadowSocksConfigs;
    QList<ShadowSocksConfig> configs;
    for (const ShadowSocksConfig &config : m_shadowSocksConfigs)
        if (config.serverPort() == port)
            configs.append(config);
    return configs;
}

OpenVpnConfigCipherList KelvoranServerSite::openVpnCipherOptionsOnPorts(
    const ConnectVia *connectVia, const QList<int> &ports) const
{
    // Keeps the order of the options; an empty port list leaves none.
    OpenVpnConfigCipherList options;
    for (const OpenVpnConfigCipher &option : openVpnCipherOptionsFor(connectVia))
        if (ports.contains(option.port()))
            options.append(option);
    return options;
}

QList<int> KelvoranServerSite::wireGuardPorts() const
{
    return wireGuardCityPorts(wireGuardList(), m_countryCode, m_city);
}

QList<int> KelvoranServerSite::wsTunnelPorts() const
{
    return wsTunnelPortsIn(wsTunnelList());
}

QList<int> KelvoranServerSite::wsTunnelPortsIn(const QJsonObject &wsTunnelList) const
{
    // A dedicated site has no city entry in the list, so it gets the list's general default ports.
    return isDedicatedIp() ? wsTunnelDefaultPorts(wsTunnelList)
                           : wsTunnelCityPorts(wsTunnelList, m_countryCode, m_city);
}

QList<int> KelvoranServerSite::wsTunnelRemoteOpenVpnPorts() const
{
    return wsTunnelRemoteOpenVpnPortsIn(wsTunnelList());
}

QList<int> KelvoranServerSite::wsTunnelRemoteOpenVpnPortsIn(const QJsonObject &wsTunnelList) const
{
    return isDedicatedIp() ? wsTunnelDefaultRemoteOpenVpnPorts(wsTunnelList)
                           : wsTunnelCityRemoteOpenVpnPorts(wsTunnelList, m_countryCode, m_city);
}

bool KelvoranServerSite::isWsTunnelOpenVpnPort(int port) const
{
    // Requests the list on each call; a loop over many ports does better to take
    // wsTunnelRemoteOpenVpnPorts once.
    return wsTunnelRemoteOpenVpnPorts().contains(port);
}

// OpenVPN configuration files.

QFileInfo KelvoranServerSite::configFile(int protocol) const
{
    // Any number but 1 selects the UDP file; 7, for example, logs the line and then reads as UDP.
    if (protocol != 0 && protocol != 1)
        qDebug() << "Error: unknown Protocol -> switch back to default value UDP";
    const QString &name = protocol == 1 ? m_tcpConfigFile : m_udpConfigFile;
    // An empty name would stand for the directory itself.
    return name.isEmpty() ? QFileInfo() : QFileInfo(m_configDir, name);
}

bool KelvoranServerSite::hasConfigFile(int protocol) const
{
    // False for the empty QFileInfo of a missing name, and also for a directory of that name.
    return configFile(protocol).isFile();
}

QStringList KelvoranServerSite::openVpnRemoteHosts(int protocol) const
{
    return remoteHostsOfConfigFile(configFile(protocol));
}

QStringList KelvoranServerSite::remoteHostsOfConfigFile(const QFileInfo &file)
{
    qDebug() << file.absoluteFilePath();
    // An empty path is how configFile reports a missing name. It is not handed to the reader and
    // ends, like a file that cannot be read, in an empty host list.
    const std::optional<QByteArray> content
        = file.filePath().isEmpty() ? std::nullopt : UserFile::readOrWarn(file.absoluteFilePath());
    if (!content)
        return {};
    // The host ends at any white space: OpenVPN accepts tabs between the fields.
    static const QRegularExpression remoteLine(QStringLiteral("^\\s*remote\\s+(\\S+)"));
    QStringList hosts;
    QTextStream lines(*content);
    QString line;
    while (lines.readLineInto(&line)) {
        // From "remote host-a 1194 udp" the capture is "host-a". White space must follow the word,
        // so "remote-cert-tls server" does not match, and a commented line fails because the
        // pattern starts at the beginning of the line. Hosts keep the file's order, repeated ones
        // included.
        const QRegularExpressionMatch match = remoteLine.match(line.trimmed());
        if (match.hasMatch())
            hosts.append(match.captured(1));
    }
    return hosts;
}

bool KelvoranServerSite::isHostNameEntry() const
{
    // Text that does not parse as an IP address counts as a host name. Empty text does not parse
    // either, so the answer has a meaning only for a dedicated site.
    return QHostAddress(m_dedicatedIp).isNull();
}

// OpenConnect and WireGuard remotes.

QStringList KelvoranServerSite::openConnectServers() const
{
    return openConnectCityServers(openConnectList(), m_countryCode, m_city);
}

QStringList KelvoranServerSite::wireGuardServers() const
{
    return wireGuardCityServers(wireGuardList(), m_countryCode, m_city);
}

std::unique_ptr<Remote> KelvoranServerSite::openConnectRemote(
    int protocol, const QJsonObject &openConnectList) const
{
    const QString protocolText = protocolToString(protocol);
    // A dedicated server is its own address; the provider's lists never hold it.
    if (isDedicatedIp())
        return std::make_unique<Remote>(m_dedicatedIp, m_openConnectPort, protocolText);

    const QList<int> ports = openConnectCityPorts(openConnectList, m_countryCode, m_city);
    // A city without ports of its own falls back to the list's default port; otherwise one is
    // drawn at random, so repeated calls can give different ports.
    const int port
        = ports.isEmpty() ? openConnectDefaultPort(openConnectList) : randomElement(ports);
    const QStringList servers = openConnectServers();
    // A city without servers still yields a Remote, with the marker as its host.
    const QString host = servers.isEmpty() ? serverNotFound : randomElement(servers);
    return std::make_unique<Remote>(host, port, protocolText);
}

std::unique_ptr<Remote> KelvoranServerSite::pickOpenConnectRemote(int protocol) const
{
    return openConnectRemote(protocol, openConnectList());
}

// Chooses server and port at random, except that a dedicated site uses its own pair and an offered
// requested port is kept. Look-up failures are logged and returned as a Remote whose host is a
// marker and whose port is the default one.
std::unique_ptr<Remote> KelvoranServerSite::pickWireGuardRemote(int requestedPort) const
{
    if (isDedicatedIp()) {
        // The request only affects the log here. With an own port of 1443, a request for 0 or 8443
        // logs the warning and still connects to 1443.
        if (requestedPort != m_wireGuardPort)
            qDebug() << "Warning: user selected a port different from the predefined Wireguard "
                        "port for this dedicated server. Taking the predefined port";
        return std::make_unique<Remote>(m_dedicatedIp, m_wireGuardPort, undefinedProtocol);
    }

    // Servers and ports are taken from this one object, so they cannot come from two different
    // states of the list.
    const QJsonObject list = wireGuardList();
    const QStringList servers = wireGuardCityServers(list, m_countryCode, m_city);
    if (servers.isEmpty()) {
        qDebug() << "Error: empty server list for " << serverSiteId();
        return std::make_unique<Remote>(serverNotFound, defaultWireGuardPort, undefinedProtocol);
    }
    const QString server = randomElement(servers);

    const QList<int> ports = wireGuardCityPorts(list, m_countryCode, m_city);
    if (ports.isEmpty()) {
        qDebug() << "Error: empty port list for " << serverSiteId();
        return std::make_unique<Remote>(portNotFound, defaultWireGuardPort, undefinedProtocol);
    }
    // Port 0 means no preference. If the city offers 1443 and 51820, a request for 1443 is kept,
    // while 9999 is logged and replaced by one of the two.
    if (requestedPort != 0) {
        if (ports.contains(requestedPort))
            return std::make_unique<Remote>(server, requestedPort, undefinedProtocol);
        qDebug() << "Warning: user selected a port not present in the available ports of "
                    "Wireguard. Taking a random one";
    }
    return std::make_unique<Remote>(server, randomElement(ports), undefinedProtocol);
}

// Flattens a site into the details object, requesting each list at most once here and passing it
// to the methods that accept one.
ServerSiteDetails toServerSiteDetails(const KelvoranServerSite &site)
{
    const bool dedicated = site.isDedicatedIp();
    // Only the OpenConnect list can be left out for a dedicated site. The other two are searched
    // below for any site, the WsTunnel one for its default ports.
    const QJsonObject openConnect = dedicated ? QJsonObject() : openConnectList();
    const QJsonObject wireGuard = wireGuardList();
    const QJsonObject wsTunnel = wsTunnelList();

    // A part stays default-constructed when its tunnel type is not supported; the flags in the
    // result tell the two cases apart.
    OpenVpnDetails openVpnPart;
    const bool openVpnSupported = site.isOpenVpnSupported();
    if (openVpnSupported) {
        const QList<int> protocols = site.openVpnProtocols();
        QList<OpenVpnConnectionDetails> connections;
        // Makes one entry for each option of each protocol with a file: 3 UDP and 2 TCP options
        // give 5 entries, UDP first.
        for (int protocol : protocols)
            for (const OpenVpnConfigCipher &option : site.openVpnCipherOptions(protocol))
                connections.append(OpenVpnConnectionDetails(protocol, option.ciphers(),
                    option.port(), option.auth(), option.stunnelPort(), option.isObfuscated()));
        // ShadowSocks is offered only together with a TCP configuration file; the ports are passed
        // on whether it is offered or not.
        openVpnPart = OpenVpnDetails(
            connections, protocols.contains(1) && site.hasShadowSocks(), site.shadowSocksPorts());
    }

    OpenConnectDetails openConnectPart;
    const bool openConnectSupported = site.isOpenConnectSupportedIn(openConnect);
    if (openConnectSupported) {
        QList<const ConnectVia *> connectVias;
        // The numbers become ConnectVia objects by way of their names, in the order the site
        // reports them.
        for (int protocol : site.openConnectProtocolsIn(openConnect))
            connectVias.append(ConnectVia::fromName(protocolToString(protocol)));
        openConnectPart = OpenConnectDetails(connectVias, site.openConnectPort());
    }

    WireGuardDetails wireGuardPart;
    const bool wireGuardSupported = site.isWireGuardSupportedIn(wireGuard);
    if (wireGuardSupported)
        wireGuardPart = WireGuardDetails(
            wireGuardCityPorts(wireGuard, site.countryCode(), site.city()), site.wireGuardPort());

    // The pinned address and the favourite mark are those of the last loadSiteSettings call;
    // nothing is loaded here.
    return ServerSiteDetails(site.serverSiteId(), site.countryCode(), site.city(), openVpnPart,
        openConnectPart, wireGuardPart, site.geoLocation(), site.proxySetting(), site.pinnedIp(),
        site.isPinnedIpEnabled(), site.dedicatedIp(), openVpnSupported, openConnectSupported,
        wireGuardSupported, site.wsTunnelPortsIn(wsTunnel),
        site.wsTunnelRemoteOpenVpnPortsIn(wsTunnel), site.isFavorite());
}
