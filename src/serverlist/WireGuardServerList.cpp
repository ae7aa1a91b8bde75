/*
 * Reads the provider's WireGuard list and answers questions about one city in it. The caller loads
 * the object once and passes it to the lookups, which keep no state.
 */
#include "serverlist/WireGuardServerList.h"

#include "serverlist/ServerListJson.h"
#include "settings/Settings.h"

#include <QDebug>

QJsonObject loadWireGuardJson(Settings &settings)
{
    return readJsonListFile(
        settings.configDir().absoluteFilePath(QStringLiteral("wireguard.json")), QtWarningMsg);
}

bool hasWireGuardCity(const QJsonObject &list, const QString &countryCode, const QString &city)
{
    return hasCityEntry(list, countryCode, city);
}

QStringList wireGuardCityServers(
    const QJsonObject &list, const QString &countryCode, const QString &city)
{
    // toObject() turns a missing or non-object city into an empty object, so "servers" is then
    // simply undefined.
    return jsonStringList(
        cityValue(list, countryCode, city).toObject().value(QLatin1String("servers")));
}

QList<int> wireGuardCityPorts(
    const QJsonObject &list, const QString &countryCode, const QString &city)
{
    // The callback holds references to the arguments and must not outlive this call.
    return validPorts(
        cityValue(list, countryCode, city).toObject().value(QLatin1String("ports")), [&] {
            qWarning() << "WireGuard: invalid argument while parsing the port in "
                          "JSON for country/city: "
                       << countryCode << city;
        });
}
