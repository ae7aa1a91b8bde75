/*
 * Reads the WebSocket tunnel list and picks port lists out of it, either for one city or from the
 * "default" object. Each port query passes its list to validPorts with a callback that logs which
 * list was at fault. The city queries do not fall back to the defaults; a caller that wants them
 * has to ask separately.
 */
#include "serverlist/WsTunnelServerList.h"

#include "serverlist/ServerListJson.h"
#include "settings/Settings.h"

#include <QDebug>

namespace {

// A missing city, or one that is no object, becomes an empty object, so the result is an undefined
// value rather than an error.
QJsonValue cityList(
    const QJsonObject &list, const QString &countryCode, const QString &city, const char *name)
{
    return cityValue(list, countryCode, city).toObject().value(QLatin1String(name));
}

// "default" sits at the top level of the list, beside the city data and not inside it.
QJsonValue defaultList(const QJsonObject &list, const char *name)
{
    return list.value(QLatin1String("default")).toObject().value(QLatin1String(name));
}

} // namespace

QJsonObject loadWsTunnelJson(Settings &settings)
{
    return readJsonListFile(
        settings.configDir().absoluteFilePath(QStringLiteral("wstunnel.json")), QtWarningMsg);
}

bool hasWsTunnelCity(const QJsonObject &list, const QString &countryCode, const QString &city)
{
    return hasCityEntry(list, countryCode, city);
}

QList<int> wsTunnelCityPorts(
    const QJsonObject &list, const QString &countryCode, const QString &city)
{
    return validPorts(cityList(list, countryCode, city, "ports"), [&] {
        qWarning() << "WsTunnel: invalid argument while parsing the port in JSON for "
                      "country/city: "
                   << countryCode << city;
    });
}

QList<int> wsTunnelCityRemoteOpenVpnPorts(
    const QJsonObject &list, const QString &countryCode, const QString &city)
{
    // Same path as wsTunnelCityPorts, with another key and its own warning text.
    return validPorts(cityList(list, countryCode, city, "remote-openvpn-ports"), [&] {
        qWarning() << "WsTunnel: invalid argument while parsing the remote openvpn port in JSON "
                      "for country/city: "
                   << countryCode << city;
    });
}

QList<int> wsTunnelDefaultPorts(const QJsonObject &list)
{
    return validPorts(defaultList(list, "ports"), [] {
        qWarning() << "WsTunnel: invalid argument while parsing the port in JSON for default";
    });
}

QList<int> wsTunnelDefaultRemoteOpenVpnPorts(const QJsonObject &list)
{
    return validPorts(defaultList(list, "remote-openvpn-ports"), [] {
        qWarning() << "WsTunnel: invalid argument while parsing the remote openvpn port in JSON "
                      "for default";
    });
}
