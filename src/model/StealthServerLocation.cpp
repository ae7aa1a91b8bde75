/*
 * Converts stealth server locations between records and JSON and keeps the GUI's process-wide list
 * of them. A message payload passes from stealthServerLocationsFromJsonObject to the array reader,
 * which hands each element to fromJson.
 */
#include "model/StealthServerLocation.h"

#include <QDebug>

QJsonObject StealthServerLocation::toJson() const
{
    return QJsonObject { { QStringLiteral("CountryCode"), m_countryCode },
        { QStringLiteral("City"), m_city } };
}

StealthServerLocation StealthServerLocation::fromJson(const QJsonObject &object)
{
    const QLatin1String countryCodeKey("CountryCode");
    const QLatin1String cityKey("City");
    // Presence is what counts: a key whose value is no string passes and gives a null text.
    if (!object.contains(countryCodeKey) || !object.contains(cityKey)) {
        qDebug() << "Skipping Json malformed" << object;
        return StealthServerLocation();
    }
    return StealthServerLocation(
        object.value(countryCodeKey).toString(), object.value(cityKey).toString());
}

QJsonArray stealthServerLocationsToJson(const QList<StealthServerLocation> &locations)
{
    QJsonArray array;
    for (const StealthServerLocation &location : locations)
        array.append(location.toJson());
    return array;
}

QList<StealthServerLocation> stealthServerLocationsFromJson(const QJsonArray &array)
{
    QList<StealthServerLocation> locations;
    for (const QJsonValue &element : array)
        locations.append(StealthServerLocation::fromJson(element.toObject()));
    return locations;
}

QList<StealthServerLocation> stealthServerLocationsFromJsonObject(const QJsonObject &payload)
{
    const QLatin1String key("all-stealth-servers");
    // A missing key and an empty array both give an empty list, but the empty array logs nothing.
    if (payload.isEmpty() || !payload.contains(key)) {
        qDebug("Parameters empty");
        return {};
    }
    return stealthServerLocationsFromJson(payload.value(key).toArray());
}

QList<StealthServerLocation> &globalStealthServerLocations()
{
    // Built on the first call and returned by reference, so what one caller assigns the next one
    // reads.
    static QList<StealthServerLocation> locations;
    return locations;
}
