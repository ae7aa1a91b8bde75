/*
 * Chooses the host that each web service is reached at. host() turns the service into a settings
 * key, reads the stored text and uses it only when isValidHost() accepts it; an empty or rejected
 * value leads to the default from ClientConstants. Validation looks at the spelling alone, without
 * a name lookup: it splits off a port and checks the rest as bracketed IPv6, IPv4 or a host name.
 */
#include "web/ServiceHosts.h"

#include "settings/Settings.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>

namespace {

bool isPort(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    // toInt() also takes a plus sign and leading zeros, so without the last two tests "+443" and
    // "0443" would both pass as 443.
    return ok && port > 0 && port <= 65535 && !text.startsWith('+') && !text.startsWith('0');
}

bool isHostName(const QString &name)
{
    // A label has 1 to 63 characters: a letter or digit, then optionally up to 61 inner characters
    // and a closing letter or digit. A hyphen can therefore stand at neither end.
    static const QRegularExpression label(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?")));
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QStringList labels = name.split('.');
    // An all-digit last label is read as IPv4 shorthand by resolvers.
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    // A trailing dot leaves an empty last label, which passes this test and is turned down by the
    // loop below.
    if (digits.match(labels.last()).hasMatch())
        return false;
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

bool isIpv4(const QString &text)
{
    QHostAddress address;
    // The text must equal Qt's own printed form, so a spelling that Qt would parse but print
    // differently is not accepted.
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol
        && address.toString() == text;
}

} // namespace

QString ServiceHosts::settingsKey(WebService service)
{
    // There is no default case, so a compiler that checks enum switches can point out a service
    // added without a key.
    switch (service) {
    case WebService::AccountApi:
        return QStringLiteral("web-host-account-api");
    case WebService::Update:
        return QStringLiteral("web-host-update");
    case WebService::Version:
        return QStringLiteral("web-host-version");
    case WebService::PublicIp:
        return QStringLiteral("web-host-public-ip");
    case WebService::Geolocation:
        return QStringLiteral("web-host-geolocation");
    case WebService::Announcement:
        return QStringLiteral("web-host-announcement");
    case WebService::KeyService:
        return QStringLiteral("web-host-key-service");
    case WebService::Support:
        return QStringLiteral("web-host-support");
    case WebService::WireGuardInstall:
        return QStringLiteral("web-host-wireguard-install");
    }
    return QString();
}

QString ServiceHosts::host(WebService service)
{
    const QString key = settingsKey(service);
    const QString stored = Settings().webServiceHost(key);
    if (stored.isEmpty())
        return ClientConstants::defaultHost(service);
    if (isValidHost(stored))
        return stored;
    qWarning().noquote() << "Ignoring the setting" << key
                         << "as it is not a host name or address with an optional port";
    return ClientConstants::defaultHost(service);
}

bool ServiceHosts::isValidHost(const QString &host)
{
    if (host.startsWith('[')) {
        const int end = host.indexOf(']');
        QHostAddress address;
        // For "[::1]:443" the bracket ends at index 4, so the address is "::1" and the rest
        // ":443". An address with a scope, such as "%eth0", is refused.
        if (end < 0 || !address.setAddress(host.mid(1, end - 1))
            || address.protocol() != QAbstractSocket::IPv6Protocol || !address.scopeId().isEmpty())
            return false;
        const QString rest = host.mid(end + 1);
        return rest.isEmpty() || (rest.startsWith(':') && isPort(rest.mid(1)));
    }
    const int colon = host.indexOf(':');
    const QString name = colon < 0 ? host : host.left(colon);
    // The first colon splits the text, so IPv6 without brackets fails here: "2001:db8::1" would
    // have the port "db8::1". "name:" fails too, as its port is empty.
    if (colon >= 0 && !isPort(host.mid(colon + 1)))
        return false;
    return isIpv4(name) || isHostName(name);
}
