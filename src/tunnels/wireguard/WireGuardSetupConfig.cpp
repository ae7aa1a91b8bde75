/*
 * Turns the setup service's JSON reply into a record that a tunnel can be configured from, or into
 * one that carries only an error text. Parsing first checks that the needed keys are present, then
 * reads the values in turn and gives up at the first malformed client, gateway or route address.
 * The helpers judge the text itself before it becomes an address or a number, because Qt's own
 * conversions accept looser spellings.
 */
#include "tunnels/wireguard/WireGuardSetupConfig.h"

#include "base/isDottedQuad.h"
#include "os/NetmaskConverter.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace {

// "address/prefix" split at "/", the address an IPv4 address in its
// four-number form: any other would be a null address, or another address than
// the one meant ("010.0.0.1" is 8.0.0.1), and the link would fail later
// without saying why.
std::optional<QStringList> addressAndPrefix(const QString &text)
{
    const QStringList parts = text.split('/', Qt::KeepEmptyParts);
    if (parts.size() != 2 || !isDottedQuad(parts.at(0)))
        return std::nullopt;
    return parts;
}

// Only what names one address for sure: a dotted quad or an IPv6 address.
bool isNameServer(const QString &text, const QHostAddress &address)
{
    // The protocol alone settles IPv6, but an IPv4 result needs a look at the text, since
    // QHostAddress also reads short forms such as "8.8".
    return address.protocol() == QAbstractSocket::IPv6Protocol || isDottedQuad(text);
}

// A decimal IPv4 prefix length; anything else would turn into a clamped,
// wrong mask or route.
std::optional<int> prefixLength(const QString &text)
{
    // toInt() alone would let a sign or surrounding spaces through, as in "+24"; the pattern
    // admits digits only. A number too long for an int passes the pattern and is caught by ok.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern("[0-9]+"));
    bool ok = false;
    const int length = text.toInt(&ok);
    if (!digits.match(text).hasMatch() || !ok || length > 32)
        return std::nullopt;
    return length;
}

} // namespace

// The other members keep their defaults, and an empty text would make hasError() false.
WireGuardSetupConfig::WireGuardSetupConfig(const QString &error) : m_error(error) { }

WireGuardSetupConfig::WireGuardSetupConfig(const QByteArray &serverPublicKey,
    const QByteArray &presharedKey, const QHostAddress &clientAddress,
    const QHostAddress &clientNetmask, const QHostAddress &gateway, const QString &serverAddress,
    int serverPort, const QList<QHostAddress> &dnsServers, const QList<QHostAddress> &allowedIps,
    const QList<int> &allowedPrefixLengths, const QString &error)
    : m_serverPublicKey(serverPublicKey),
      m_presharedKey(presharedKey),
      m_clientAddress(clientAddress),
      m_clientNetmask(clientNetmask),
      m_gateway(gateway),
      m_serverAddress(serverAddress),
      m_serverPort(serverPort),
      m_dnsServers(dnsServers),
      m_allowedIps(allowedIps),
      m_allowedPrefixLengths(allowedPrefixLengths),
      m_error(error)
{
}

WireGuardSetupConfig WireGuardSetupConfig::fromJson(const QJsonObject &reply)
{
    static const QList<QPair<QString, QString>> required {
        { "server_public_key", "Server Public Key missing in Response" },
        { "client_ipv4", "Client IP missing in Response" },
        { "dns", "DNS missing in Response" },
        { "routes", "Routes missing in Response" },
        { "server_ipv4", "Server Gateway missing in Response" },
        { "vpn_server_address", "Server IP missing in Response" },
        { "vpn_server_port", "Server Port missing in Response" },
    };
    // Only presence is checked here, so a key holding null or the wrong type gets past. With
    // several keys missing, the first in the list is the one reported.
    for (const auto &[key, error] : required) {
        if (!reply.contains(key))
            return WireGuardSetupConfig(error);
    }

    WireGuardSetupConfig config;
    config.m_serverPublicKey = reply.value("server_public_key").toString().trimmed().toUtf8();

    const QString client = reply.value("client_ipv4").toString();
    const std::optional<QStringList> clientParts = addressAndPrefix(client);
    const std::optional<int> clientPrefix
        = clientParts ? prefixLength(clientParts->at(1)) : std::nullopt;
    if (!clientPrefix)
        return WireGuardSetupConfig("Client IP is not correct " + client);
    config.m_clientAddress = QHostAddress(clientParts->at(0));
    config.m_clientNetmask = NetmaskConverter().prefixLengthToNetmask(*clientPrefix);

    const QString gateway = reply.value("server_ipv4").toString();
    const std::optional<QStringList> gatewayParts = addressAndPrefix(gateway);
    // The part after the slash must exist, but its value is not examined or used.
    if (!gatewayParts)
        return WireGuardSetupConfig("Gateway IP is not correct " + gateway);
    config.m_gateway = QHostAddress(gatewayParts->at(0));

    const QString route = reply.value("routes").toString();
    const std::optional<QStringList> routeParts = addressAndPrefix(route);
    const std::optional<int> routePrefix
        = routeParts ? prefixLength(routeParts->at(1)) : std::nullopt;
    if (!routePrefix)
        return WireGuardSetupConfig("Route IP is not correct " + route);
    // Both lists get exactly one element, which keeps their indexes matched.
    config.m_allowedIps = { QHostAddress(routeParts->at(0)) };
    config.m_allowedPrefixLengths = { *routePrefix };

    for (const QJsonValue &server : reply.value("dns").toArray()) {
        const QString text = server.toVariant().toString();
        const QHostAddress address(text);
        // An unusable entry is skipped rather than failing the reply, so the list can end up empty
        // without an error.
        if (isNameServer(text, address))
            config.m_dnsServers.append(address);
    }

    config.m_serverAddress = reply.value("vpn_server_address").toString();
    config.m_serverPort = reply.value("vpn_server_port").toInt();
    return config;
}
