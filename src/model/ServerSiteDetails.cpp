/*
 * Holds the record of one server site, converts it to and from JSON, and answers what the site
 * offers in tunnels, transports, ports and ciphers. fromJson checks the keys, reads a block for
 * each tunnel marked as supported and passes the parts to the long constructor; a record with
 * missing keys yields a default-constructed object. The OpenVPN queries are computed from the
 * connection list on each call and build on one another, from openVpnCipherOptions up to the
 * filter by port. loadSiteSettings replaces the pinned address and favorite flag, so it belongs
 * after the record has been built.
 */
#include "model/ServerSiteDetails.h"

#include "model/ConnectVia.h"
#include "model/CountryCode.h"
#include "model/ProtocolText.h"
#include "model/SiteSettingsInterface.h"
#include "model/TunnelType.h"
#include "model/connectViaThroughProxy.h"

#include <QDebug>
#include <QJsonArray>

namespace {

// The GUI carries records in QVariants and queued signal arguments.
void registerMetaTypes()
{
    // Queued connections find argument types by name at run time, so these strings must match the
    // spelling used in the signal signatures.
    qRegisterMetaType<ServerSiteDetails>("ServerSiteDetails");
    qRegisterMetaType<QList<ServerSiteDetails>>("QList<ServerSiteDetails>");
}
// Runs the registration during static initialisation, so no other code has to call it.
Q_CONSTRUCTOR_FUNCTION(registerMetaTypes)

bool hasKeys(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    // Tests presence only. A key holding null or the wrong type passes, and the later toString,
    // toInt or toBool turns it into an empty, 0 or false value.
    for (const char *key : keys) {
        if (!object.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

QJsonArray intArray(const QList<int> &values)
{
    QJsonArray array;
    for (int value : values)
        array.append(value);
    return array;
}

// A value that is not an array gives an empty list. Elements that are not whole numbers are kept
// as 0, so [443, "80"] becomes 443 and 0.
QList<int> intList(const QJsonValue &value)
{
    QList<int> values;
    for (const QJsonValue &element : value.toArray())
        values.append(element.toInt());
    return values;
}

bool isPort(int port)
{
    // Port 0 is refused here; callers that use 0 for "no port" have to allow it themselves.
    return port >= 1 && port <= 65535;
}

// The OpenVPN block, or false when an element lacks a required key.
bool readOpenVpn(const QJsonValue &value, OpenVpnDetails &openVpn)
{
    // Results are collected in locals and assigned at the end, so the caller's object stays
    // untouched when false is returned.
    QList<OpenVpnConnectionDetails> connections;
    bool shadowSocks = false;
    QSet<int> shadowSocksPorts;
    // A value that is not an array has no elements and is accepted as a block without connections.
    for (const QJsonValue &elementValue : value.toArray()) {
        const QJsonObject element = elementValue.toObject();
        if (!hasKeys(element,
                { "ConnectVia", "Ciphers", "Port", "auth", "stunnel-Port", "Stealth",
                    "shodowsock-ports" }))
            return false;
        const int port = element.value(QLatin1String("Port")).toInt();
        // A stunnel port of 0 is accepted by the check below, but 70000 causes the connection to
        // be skipped.
        const int stunnelPort = element.value(QLatin1String("stunnel-Port")).toInt();
        // The option calls would throw on these later, inside GUI code.
        if (!isPort(port) || (stunnelPort != 0 && !isPort(stunnelPort))) {
            qDebug() << "OpenVPN: Skipping connection with invalid port" << element;
            // Skipping at this point also leaves out the element's ShadowSocks flag and ports,
            // which are read further down.
            continue;
        }
        const QString connectVia = element.value(QLatin1String("ConnectVia")).toString();
        QStringList ciphers;
        for (const QJsonValue &cipher : element.value(QLatin1String("Ciphers")).toArray())
            ciphers.append(cipher.toString());
        // protocolFromString maps unknown transport text to 0, so such a connection is kept as
        // UDP.
        connections.append(OpenVpnConnectionDetails(protocolFromString(connectVia), ciphers, port,
            element.value(QLatin1String("auth")).toString(), stunnelPort,
            element.value(QLatin1String("obfuscated-supported")).toBool()));
        // The flag belongs to the whole block, and a later TCP element overwrites an earlier one.
        // toJson writes the same value on each TCP element, so its output reads back unchanged.
        if (connectVia == QLatin1String("TCP"))
            shadowSocks = element.value(QLatin1String("Stealth")).toBool();
        // Ports of all accepted elements are merged, and the set absorbs the repeats that toJson
        // produces.
        for (int ssPort : intList(element.value(QLatin1String("shodowsock-ports"))))
            shadowSocksPorts.insert(ssPort);
    }
    openVpn = OpenVpnDetails(connections, shadowSocks, shadowSocksPorts);
    return true;
}

} // namespace

ServerSiteDetails::ServerSiteDetails(const QString &serverSiteId) : m_serverSiteId(serverSiteId) { }

// The three support flags stand side by side, as do the two port lists. Swapping neighbours of the
// same type still compiles, so check the order at each call.
ServerSiteDetails::ServerSiteDetails(const QString &serverSiteId, const QString &countryCode,
    const QString &city, const OpenVpnDetails &openVpn, const OpenConnectDetails &openConnect,
    const WireGuardDetails &wireGuard, const GeoLocation &geoLocation, ProxySettings proxyType,
    const QHostAddress &pinnedIp, bool pinnedIpEnabled, const QString &dedicatedIp,
    bool openVpnSupported, bool openConnectSupported, bool wireGuardSupported,
    const QList<int> &wsTunnelPorts, const QList<int> &wsTunnelOpenVpnPorts, bool favorite)
    : m_serverSiteId(serverSiteId),
      m_countryCode(countryCode),
      m_city(city),
      m_openVpn(openVpn),
      m_openConnect(openConnect),
      m_wireGuard(wireGuard),
      m_geoLocation(geoLocation),
      m_proxyType(proxyType),
      m_pinnedIp(pinnedIp),
      m_pinnedIpEnabled(pinnedIpEnabled),
      m_dedicatedIp(dedicatedIp),
      m_openVpnSupported(openVpnSupported),
      m_openConnectSupported(openConnectSupported),
      m_wireGuardSupported(wireGuardSupported),
      m_wsTunnelPorts(wsTunnelPorts),
      m_wsTunnelOpenVpnPorts(wsTunnelOpenVpnPorts),
      m_favorite(favorite)
{
}

bool ServerSiteDetails::isStealth() const
{
    return m_stealth;
}

QString ServerSiteDetails::serverSiteId() const
{
    return m_serverSiteId;
}

QString ServerSiteDetails::countryCode() const
{
    return m_countryCode;
}

QString ServerSiteDetails::city() const
{
    return m_city;
}

QHostAddress ServerSiteDetails::pinnedIp() const
{
    return m_pinnedIp;
}

bool ServerSiteDetails::hasPinnedIp() const
{
    // Says only that an address is stored; whether it is to be used is the separate flag behind
    // isPinnedIpEnabled().
    return !m_pinnedIp.isNull();
}

bool ServerSiteDetails::isPinnedIpEnabled() const
{
    return m_pinnedIpEnabled;
}

bool ServerSiteDetails::isDedicatedIp() const
{
    return !m_dedicatedIp.isEmpty();
}

QString ServerSiteDetails::dedicatedIp() const
{
    return m_dedicatedIp;
}

bool ServerSiteDetails::isTunnelTypeSupported(const TunnelType *tunnelType) const
{
    // Types are compared by name, not by pointer. A null pointer is turned into an empty name
    // instead of being dereferenced.
    const QString name = tunnelType ? tunnelType->name() : QString();
    if (name == TunnelType::openVpn()->name())
        return m_openVpnSupported;
    if (name == TunnelType::openConnect()->name())
        return m_openConnectSupported;
    if (name == TunnelType::wireGuard()->name())
        return m_wireGuardSupported;
    // IPsec is a known type that no site offers, so it gets its own branch and returns false
    // without the log line for unknown types.
    if (name == TunnelType::ipSec()->name())
        return false;
    qDebug("Tunnel is Unknown");
    return false;
}

bool ServerSiteDetails::isOpenConnectSupported() const
{
    return m_openConnectSupported;
}

bool ServerSiteDetails::isWireGuardSupported() const
{
    return m_wireGuardSupported;
}

bool ServerSiteDetails::isWsTunnelSupported() const
{
    // There is no separate support flag: an empty port list means unsupported.
    return !m_wsTunnelPorts.isEmpty();
}

int ServerSiteDetails::openConnectPort() const
{
    return m_openConnect.port();
}

int ServerSiteDetails::wireGuardPort() const
{
    return m_wireGuard.port();
}

bool ServerSiteDetails::isObfuscationSupported() const
{
    for (const OpenVpnConnectionDetails &connection : m_openVpn.connections()) {
        if (connection.obfuscated())
            return true;
    }
    return false;
}

GeoLocation ServerSiteDetails::geoLocation() const
{
    return m_geoLocation;
}

// When the site offers TCP and the record's proxy mode yields proxied transports, these replace
// the whole list, plain UDP included. With protocols 0 and 1 and no proxied transports, the result
// is UDP and TCP in the order of the connections.
QList<const ConnectVia *> ServerSiteDetails::openVpnConnectVias() const
{
    const QList<int> protocols = openVpnProtocols();
    if (protocols.contains(1)) {
        const QList<const ConnectVia *> viaProxy = connectViaThroughProxy(m_proxyType);
        if (!viaProxy.isEmpty())
            return viaProxy;
    }
    QList<const ConnectVia *> connectVias;
    for (int protocol : protocols)
        connectVias.append(protocol == 1 ? ConnectVia::tcp() : ConnectVia::udp());
    return connectVias;
}

QList<int> ServerSiteDetails::openVpnProtocols() const
{
    // Collects distinct protocols in order of first appearance, so connections with 1, 0, 1 give
    // 1, 0. Codes other than 0 and 1 are left out, which lets openVpnConnectVias treat everything
    // but 1 as UDP.
    QList<int> protocols;
    for (const OpenVpnConnectionDetails &connection : m_openVpn.connections()) {
        const int protocol = connection.protocol();
        if ((protocol == 0 || protocol == 1) && !protocols.contains(protocol))
            protocols.append(protocol);
    }
    return protocols;
}

QList<const ConnectVia *> ServerSiteDetails::openConnectConnectVias() const
{
    return m_openConnect.connectVias();
}

OpenVpnConfigCipherList ServerSiteDetails::openVpnCipherOptionsFor(
    const ConnectVia *connectVia) const
{
    // The transport must not be null, as it is dereferenced without a test.
    return openVpnCipherOptions(connectVia->protocol());
}

OpenVpnConfigCipherList ServerSiteDetails::openVpnCipherOptions(int protocol) const
{
    // Each matching connection yields one option, in the order of the record, and
    // defaultOpenVpnCipherOption relies on that order. Ports are not checked here: readOpenVpn has
    // filtered those that came from JSON, but a record built directly through the constructor must
    // bring valid ones.
    OpenVpnConfigCipherList options;
    for (const OpenVpnConnectionDetails &connection : m_openVpn.connections()) {
        if (connection.protocol() != protocol)
            continue;
        options.append(OpenVpnConfigCipher(QString(), connection.ciphers(),
            protocolToString(connection.protocol()), connection.port(), connection.auth(),
            QString(), QString(), false, QString(), QString(), connection.stunnelPort(),
            connection.obfuscated()));
    }
    return options;
}

OpenVpnConfigCipher ServerSiteDetails::defaultOpenVpnCipherOption(int protocol) const
{
    const OpenVpnConfigCipherList options = openVpnCipherOptions(protocol);
    // The first connection listed for the protocol is the default. Without a match the caller gets
    // a default-constructed option, so first() is never called on an empty list.
    return options.isEmpty() ? OpenVpnConfigCipher() : options.first();
}

bool ServerSiteDetails::hasShadowSocks() const
{
    // The block's flag counts only while OpenVPN itself is supported.
    return isTunnelTypeSupported(TunnelType::openVpn()) && m_openVpn.shadowSocks();
}

void ServerSiteDetails::loadSiteSettings(SiteSettingsInterface &settings)
{
    // Overwrites what fromJson or the constructor set. The lookups use the site id, so the id must
    // already be in place.
    m_pinnedIp = settings.pinnedIp(m_serverSiteId);
    m_pinnedIpEnabled = settings.isPinnedIpEnabled(m_serverSiteId);
    m_favorite = settings.isFavorite(m_serverSiteId);
}

QSet<int> ServerSiteDetails::shadowSocksPorts() const
{
    return m_openVpn.shadowSocksPorts();
}

OpenVpnConfigCipherList ServerSiteDetails::openVpnCipherOptionsOnPorts(
    const ConnectVia *connectVia, const QList<int> &ports) const
{
    // With options on ports 443 and 1194 and ports holding just 443, one option remains. An empty
    // port list keeps none; it does not mean "no filter".
    OpenVpnConfigCipherList kept;
    for (const OpenVpnConfigCipher &option : openVpnCipherOptionsFor(connectVia)) {
        if (ports.contains(option.port()))
            kept.append(option);
    }
    return kept;
}

QList<int> ServerSiteDetails::wireGuardPorts() const
{
    return m_wireGuard.ports();
}

QList<int> ServerSiteDetails::wsTunnelPorts() const
{
    return m_wsTunnelPorts;
}

bool ServerSiteDetails::isWsTunnelOpenVpnPort(int port) const
{
    return m_wsTunnelOpenVpnPorts.contains(port);
}

bool ServerSiteDetails::isFavorite() const
{
    return m_favorite;
}

QStringList ServerSiteDetails::ciphersForPortOf(const OpenVpnConnectionDetails &connection) const
{
    // Compares ports only, so if two connections share port 443, the ciphers of the one listed
    // first are returned, whatever the transport. No match gives an empty list.
    for (const OpenVpnConnectionDetails &candidate : m_openVpn.connections()) {
        if (candidate.port() == connection.port())
            return candidate.ciphers();
    }
    return QStringList();
}

QJsonObject ServerSiteDetails::toJson() const
{
    QJsonObject record {
        { QStringLiteral("ServerId"), m_serverSiteId },
        { QStringLiteral("CountryCode"), m_countryCode },
        { QStringLiteral("Country"), m_city },
        { QStringLiteral("City"), m_city },
        { QStringLiteral("dedicatedIp"), m_dedicatedIp },
        { QStringLiteral("pinnedIP"), m_pinnedIp.isNull() ? QString() : m_pinnedIp.toString() },
        { QStringLiteral("pinnedIpEnabled"), m_pinnedIpEnabled },
        { QStringLiteral("isOpenVpnSupported"), m_openVpnSupported },
        { QStringLiteral("isOpenConnectSupported"), m_openConnectSupported },
        { QStringLiteral("isWireGuardSupported"), m_wireGuardSupported },
        { QStringLiteral("proxy-type"), proxyTypeToString(m_proxyType) },
        { QStringLiteral("favorite"), m_favorite },
    };

    // Tunnel blocks are written only for supported tunnels. fromJson follows the same flags and
    // rejects a record whose flag is set but whose block is absent.
    if (m_openVpnSupported) {
        // ShadowSocks ports are held once for the whole block but repeated on each connection in
        // the JSON. They come from a QSet, so their order may vary between runs.
        QJsonArray shadowSocksPorts;
        for (int port : m_openVpn.shadowSocksPorts())
            shadowSocksPorts.append(port);
        QJsonArray connections;
        for (const OpenVpnConnectionDetails &connection : m_openVpn.connections()) {
            const QString connectVia = protocolToString(connection.protocol());
            connections.append(QJsonObject {
                { QStringLiteral("TunnelType"), TunnelType::openVpn()->name() },
                { QStringLiteral("ConnectVia"), connectVia },
                { QStringLiteral("Ciphers"), QJsonArray::fromStringList(connection.ciphers()) },
                { QStringLiteral("Port"), connection.port() },
                { QStringLiteral("auth"), connection.auth() },
                { QStringLiteral("stunnel-Port"), connection.stunnelPort() },
                { QStringLiteral("obfuscated-supported"), connection.obfuscated() },
                { QStringLiteral("Stealth"),
                    connectVia == QLatin1String("TCP") && m_openVpn.shadowSocks() },
                { QStringLiteral("shodowsock-ports"), shadowSocksPorts },
            });
        }
        record.insert(QStringLiteral("openVpnConnection"), connections);
    }

    if (m_openConnectSupported) {
        QJsonArray connectVias;
        for (const ConnectVia *connectVia : m_openConnect.connectVias())
            connectVias.append(connectVia->key());
        // fromJson reads only "ConnectVia" and "dedicatedOpenConnectPort" from this block; the
        // other entries are fixed values.
        record.insert(QStringLiteral("openConnectConnection"),
            QJsonObject {
                { QStringLiteral("TunnelType"), TunnelType::openConnect()->name() },
                { QStringLiteral("Cipher"), QString() },
                { QStringLiteral("Port"), QString() },
                { QStringLiteral("Stealth"), false },
                { QStringLiteral("dedicatedOpenConnectPort"), m_openConnect.port() },
                { QStringLiteral("ConnectVia"), connectVias },
            });
    }

    if (m_wireGuardSupported) {
        // Of these entries only "Ports" and "dedicatedWireGuardPort" are read back; transport and
        // cipher are constants.
        record.insert(QStringLiteral("wireGuardConnection"),
            QJsonObject {
                { QStringLiteral("TunnelType"), TunnelType::wireGuard()->name() },
                { QStringLiteral("ConnectVia"), QStringLiteral("UDP") },
                { QStringLiteral("Cipher"), QStringLiteral("ChaCha20") },
                { QStringLiteral("Ports"), intArray(m_wireGuard.ports()) },
                { QStringLiteral("Stealth"), false },
                { QStringLiteral("dedicatedWireGuardPort"), m_wireGuard.port() },
            });
    }

    // Both lists are written even when empty, because fromJson requires their keys.
    record.insert(QStringLiteral("wstunnel-ports"), intArray(m_wsTunnelPorts));
    record.insert(QStringLiteral("wstunnel-supported-ports"), intArray(m_wsTunnelOpenVpnPorts));
    // The record is wrapped in an outer object, whereas fromJson looks for its keys at the top
    // level. Pass it the inner "server-detail" object, not this result as a whole.
    return QJsonObject { { QStringLiteral("server-detail"), record } };
}

ServerSiteDetails ServerSiteDetails::fromJson(const QJsonObject &object)
{
    // "proxy-type" is not in this list, so a record without it is still accepted.
    if (!hasKeys(object,
            { "ServerId", "CountryCode", "Country", "City", "dedicatedIp", "pinnedIP",
                "pinnedIpEnabled", "isOpenVpnSupported", "isOpenConnectSupported",
                "isWireGuardSupported", "wstunnel-ports", "wstunnel-supported-ports",
                "favorite" })) {
        qDebug() << "Skipping Json malformed" << object;
        // The caller receives a default record and no error value; the debug line is the only
        // trace of the reason.
        return ServerSiteDetails();
    }

    // Missing keys and values of another type read as empty text here, and as false in the flag
    // helper below.
    const auto text
        = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    const auto flag
        = [&object](const char *key) { return object.value(QLatin1String(key)).toBool(); };
    const QString countryCode = text("CountryCode");
    const bool openVpnSupported = flag("isOpenVpnSupported");
    const bool openConnectSupported = flag("isOpenConnectSupported");
    const bool wireGuardSupported = flag("isWireGuardSupported");
    // An absent proxy type arrives as empty text, which proxyTypeFromString logs and turns into
    // DIRECT.
    const ProxySettings proxyType = proxyTypeFromString(text("proxy-type"));

    // Stays empty when OpenVPN is unsupported, even if the record carries a connection list.
    OpenVpnDetails openVpn;
    if (openVpnSupported) {
        if (!object.contains(QLatin1String("openVpnConnection"))
            || !readOpenVpn(object.value(QLatin1String("openVpnConnection")), openVpn)) {
            qDebug("OpenVPN: Skipping Json malformed");
            return ServerSiteDetails();
        }
    }

    OpenConnectDetails openConnect;
    if (openConnectSupported) {
        // Taking the block before testing for its key is harmless, since a missing key gives an
        // empty object. The test that follows then rejects the record.
        const QJsonObject block = object.value(QLatin1String("openConnectConnection")).toObject();
        if (!object.contains(QLatin1String("openConnectConnection"))
            || !hasKeys(block, { "ConnectVia", "dedicatedOpenConnectPort" })) {
            qDebug("OpenConnect: Skipping Json malformed");
            return ServerSiteDetails();
        }
        QList<const ConnectVia *> connectVias;
        for (const QJsonValue &key : block.value(QLatin1String("ConnectVia")).toArray())
            connectVias.append(ConnectVia::fromName(key.toString()));
        openConnect = OpenConnectDetails(
            connectVias, block.value(QLatin1String("dedicatedOpenConnectPort")).toInt());
    }

    // An unsupported block reads empty, without the default WireGuard port.
    WireGuardDetails wireGuard({}, 0);
    // Here the placeholder with no ports and port 0 is replaced. A dedicated port that is not a
    // number also becomes 0.
    if (wireGuardSupported) {
        const QJsonObject block = object.value(QLatin1String("wireGuardConnection")).toObject();
        if (!object.contains(QLatin1String("wireGuardConnection"))
            || !hasKeys(block, { "Ports", "dedicatedWireGuardPort" })) {
            qDebug("WireGuard: Skipping Json malformed");
            return ServerSiteDetails();
        }
        wireGuard = WireGuardDetails(intList(block.value(QLatin1String("Ports"))),
            block.value(QLatin1String("dedicatedWireGuardPort")).toInt());
    }

    // The location is not part of the JSON but is derived from the country code. Pinned address
    // text that does not parse gives a null QHostAddress, so hasPinnedIp() is false; toJson writes
    // a null address as empty text to match.
    return ServerSiteDetails(text("ServerId"), countryCode, text("City"), openVpn, openConnect,
        wireGuard, CountryCode::lookup(countryCode)->geoLocation(), proxyType,
        QHostAddress(text("pinnedIP")), flag("pinnedIpEnabled"), text("dedicatedIp"),
        openVpnSupported, openConnectSupported, wireGuardSupported,
        intList(object.value(QLatin1String("wstunnel-ports"))),
        intList(object.value(QLatin1String("wstunnel-supported-ports"))), flag("favorite"));
}
