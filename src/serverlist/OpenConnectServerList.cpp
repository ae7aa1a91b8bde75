/*
 * Looks up the OpenConnect default port and a city's servers, protocols and ports in the JSON
 * object that readOpenConnectJson() returns. The lookups keep no state: the caller reads the
 * object once and passes it to each of them. Country and city lead to one city object, whose lists
 * are then converted.
 */
#include "serverlist/OpenConnectServerList.h"

#include "model/ProtocolText.h"
#include "serverlist/ServerListJson.h"

#include <QDebug>

namespace {

QJsonObject cityObject(const QJsonObject &list, const QString &countryCode, const QString &city)
{
    // toObject() turns a missing or non-object entry into an empty object, so the list lookups
    // below need no check of their own.
    return cityValue(list, countryCode, city).toObject();
}

} // namespace

QJsonObject readOpenConnectJson(const QDir &directory)
{
    return readJsonListFile(
        directory.absoluteFilePath(QStringLiteral("openconnect.json")), QtDebugMsg);
}

int openConnectDefaultPort(const QJsonObject &list)
{
    return jsonInteger(
        list.value(QLatin1String("default")).toObject().value(QLatin1String("port")), 22);
}

bool hasOpenConnectCity(const QJsonObject &list, const QString &countryCode, const QString &city)
{
    // Asks for the entry itself, because cityObject() gives the same empty object for an absent
    // city and for one served with {}.
    return hasCityEntry(list, countryCode, city);
}

QStringList openConnectCityServers(
    const QJsonObject &list, const QString &countryCode, const QString &city)
{
    return jsonStringList(cityObject(list, countryCode, city).value(QLatin1String("servers")));
}

QList<int> openConnectCityProtocols(
    const QJsonObject &list, const QString &countryCode, const QString &city)
{
    QList<int> protocols;
    const QStringList texts
        = jsonStringList(cityObject(list, countryCode, city).value(QLatin1String("protocols")));
    for (const QString &text : texts)
        protocols.append(protocolFromString(text));
    return protocols;
}

QList<int> openConnectCityPorts(
    const QJsonObject &list, const QString &countryCode, const QString &city)
{
    return validPorts(cityObject(list, countryCode, city).value(QLatin1String("ports")), [&] {
        // Only logs; country and city are captured because validPorts() is not given them.
        qWarning() << "OpenConnect: invalid argument while parsing the port in JSON for "
                      "country/city: "
                   << countryCode << city;
    });
}
