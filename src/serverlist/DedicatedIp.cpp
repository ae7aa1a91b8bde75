#include "serverlist/DedicatedIp.h"

#include "base/isDottedQuad.h"
#include "model/CountryCode.h"
#include "serverlist/KelvoranApiException.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/ServerSitePortFilter.h"
#include "serverlist/ServerSiteProtocolFilter.h"
#include "serverlist/defaultWireGuardPort.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

const QString ipKey = QStringLiteral("Dedicated");
const QString portKey = QStringLiteral("port");
const QString protocolKey = QStringLiteral("protocol");
const QString serverKey = QStringLiteral("server");
const QString typeKey = QStringLiteral("type");
const QString dedicatedType = QStringLiteral("dedicated");
const QString portForwardType = QStringLiteral("portforward");
const QString tunnelTypeKey = QStringLiteral("tunnel-type");
const QString wireGuardPortKey = QStringLiteral("wireguard-port");
const QString wireGuardPrivateKeyKey = QStringLiteral("wireguard-privatekey");
const QString openVpnWord = QStringLiteral("OpenVPN");
const QString openConnectWord = QStringLiteral("OpenConnect");
const QString wireGuardWord = QStringLiteral("WireGuard");

// Lets the site take the default port of openconnect.json.
constexpr int defaultOpenConnectPort = -1;
constexpr int highestPort = 65535;

// The service sends every value as a string; anything else reads as a null
// text. An absent key gives the text given for it.
QString textOf(const QJsonObject &entry, const QString &key, const QString &absent)
{
    const auto found = entry.constFind(key);
    if (found == entry.constEnd())
        return absent;
    return found->isString() ? found->toString() : QString();
}

// A text that is no number means any port (0); a number outside the port range
// would make a site that cannot be stored or shown, so the entry is refused.
int portOf(const QString &text)
{
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber, 10);
    if (!isNumber) {
        static const QRegularExpression digits(
            QRegularExpression::anchoredPattern(QStringLiteral("\\s*[+-]?\\d+\\s*")));
        if (digits.match(text).hasMatch())
            throw KelvoranApiException(QStringLiteral("Wrong port detected: ") + text.trimmed());
        return 0;
    }
    if (number < 0 || number > highestPort)
        throw KelvoranApiException(
            QStringLiteral("Wrong port detected: ") + QString::number(number));
    return static_cast<int>(number);
}

// Plain IPv4 or IPv6 literals only: no scope id, nothing a settings key path or
// a command line could read as more than an address, and IPv4 in its full
// four-number form only.
bool isIpAddress(const QString &text)
{
    static const QRegularExpression addressCharacters(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f.:]+")));
    const QHostAddress address(text);
    if (!addressCharacters.match(text).hasMatch() || address.isNull())
        return false;
    return address.protocol() != QAbstractSocket::IPv4Protocol || isDottedQuad(text);
}

// Labels of letters, digits and inner hyphens, joined by dots. A name whose
// last label is a number is no name: the resolver reads "10.1" or "010.0.0.1"
// as an IPv4 shorthand.
bool isHostName(const QString &text)
{
    static const QRegularExpression numericLastLabel(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:.*\\.)?[0-9]+")));
    if (numericLastLabel.match(text).hasMatch())
        return false;
    static const QRegularExpression hostName(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,"
                       "61}[A-Za-z0-9])?)*")));
    return text.size() <= 253 && hostName.match(text).hasMatch();
}

} // namespace

DedicatedIp::DedicatedIp(const QString &ip, int port, const QString &protocol,
    const QString &server, const QString &type, bool openVpn, bool openConnect, bool wireGuard,
    int wireGuardPort, const QByteArray &wireGuardPrivateKey)
    : m_ip(ip),
      m_port(port),
      m_protocol(protocol),
      m_server(server),
      m_type(type),
      m_openVpn(openVpn),
      m_openConnect(openConnect),
      m_wireGuard(wireGuard),
      m_wireGuardPort(wireGuardPort),
      m_wireGuardPrivateKey(wireGuardPrivateKey)
{
}

bool DedicatedIp::isDedicated() const
{
    return m_type == dedicatedType;
}

bool DedicatedIp::isPortForward() const
{
    return m_type == portForwardType;
}

DedicatedIp parseDedicatedIp(const QJsonObject &entry)
{
    // An entry without an address is as useless as one with a null address.
    const QString ip = textOf(entry, ipKey, QString());
    const QString portText = textOf(entry, portKey, QStringLiteral(""));
    const QString protocol = textOf(entry, protocolKey, QStringLiteral(""));
    const QString server = textOf(entry, serverKey, QStringLiteral(""));
    const QString type = textOf(entry, typeKey, QStringLiteral(""));
    const QString tunnelTypes = textOf(entry, tunnelTypeKey, QString());
    const QString privateKey = textOf(entry, wireGuardPrivateKeyKey, QString());

    if (ip.isNull()) {
        qDebug() << "Warning, dedicated server with null dedicated ip found";
        throw KelvoranApiException(QStringLiteral("Dedicated IP not found"));
    }
    if (!isIpAddress(ip)) {
        qDebug() << "Warning, dedicated server with invalid dedicated ip found";
        throw KelvoranApiException(QStringLiteral("Dedicated IP not found"));
    }
    if (server.isNull()) {
        qDebug() << "Warning, dedicated server with null server ip found";
        throw KelvoranApiException(QStringLiteral("Server IP not found"));
    }
    if (!isIpAddress(server) && !isHostName(server)) {
        qDebug() << "Warning, dedicated server with invalid server ip found";
        throw KelvoranApiException(QStringLiteral("Server IP not found"));
    }

    const int port = portOf(portText);
    const int wireGuardPort = entry.contains(wireGuardPortKey)
        ? portOf(textOf(entry, wireGuardPortKey, QString()))
        : defaultWireGuardPort();

    return DedicatedIp(ip, port, protocol, server, type, tunnelTypes.contains(openVpnWord),
        tunnelTypes.contains(openConnectWord), tunnelTypes.contains(wireGuardWord), wireGuardPort,
        privateKey.toLocal8Bit());
}

DedicatedIp mergeDedicatedIps(const DedicatedIp &a, const DedicatedIp &b)
{
    if (a.ip() != b.ip() || a.server() != b.server())
        throw KelvoranApiException(
            QStringLiteral("DedicatedIp Merge failed: can not compare different ips"));

    // Only an entry that alone offers OpenVPN restricts its port and protocol.
    int port = 0;
    QString protocol;
    if (a.openVpn() != b.openVpn()) {
        const DedicatedIp &openVpnEntry = a.openVpn() ? a : b;
        port = openVpnEntry.port();
        protocol = openVpnEntry.protocol();
    }

    const QByteArray privateKey
        = !a.wireGuardPrivateKey().isEmpty() ? a.wireGuardPrivateKey() : b.wireGuardPrivateKey();

    int wireGuardPort = defaultWireGuardPort();
    if (a.wireGuard())
        wireGuardPort = a.wireGuardPort();
    else if (b.wireGuard())
        wireGuardPort = b.wireGuardPort();

    const QString type = a.type() == b.type() ? a.type() : dedicatedType;

    return DedicatedIp(a.ip(), port, protocol, a.server(), type, a.openVpn() || b.openVpn(),
        a.openConnect() || b.openConnect(), a.wireGuard() || b.wireGuard(), wireGuardPort,
        privateKey);
}

KelvoranServerSite dedicatedIpToServerSite(
    const DedicatedIp &ip, const QString &countryCode, const QString &comment)
{
    return makeServerDedicatedIpSite(countryCode, comment, ip.ip(), QDir(QString()),
        normalizedProtocol(ip.protocol()).protocol(),
        static_cast<int>(checkedPort(static_cast<unsigned>(ip.port())).port()), ip.wireGuard(),
        ip.wireGuardPort(), ip.openConnect(), defaultOpenConnectPort, ip.openVpn(),
        ip.wireGuardPrivateKey());
}

KelvoranServerSite dedicatedIpToServerSiteWithLabel(const DedicatedIp &ip)
{
    const CountryCode *country = CountryCode::unknownCountry();
    if (ip.isDedicated())
        country = CountryCode::dedicatedIpCountry();
    else if (ip.isPortForward())
        country = CountryCode::portForwardIpCountry();
    return dedicatedIpToServerSite(ip, country->alpha3Code(), ip.server());
}
