#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// Country code and city of one stealth server, as the GUI receives them.
class StealthServerLocation {
public:
    StealthServerLocation() = default;
    StealthServerLocation(const QString &countryCode, const QString &city)
        : m_countryCode(countryCode), m_city(city)
    {
    }

    QString countryCode() const { return m_countryCode; }
    QString city() const { return m_city; }

    QJsonObject toJson() const;
    // Without both keys: null texts and a debug line; the caller keeps it anyway.
    static StealthServerLocation fromJson(const QJsonObject &object);

private:
    QString m_countryCode;
    QString m_city;
};

QJsonArray stealthServerLocationsToJson(const QList<StealthServerLocation> &locations);
// One location per element, malformed ones included.
QList<StealthServerLocation> stealthServerLocationsFromJson(const QJsonArray &array);
// Reads the array under "all-stealth-servers" of a message payload.
QList<StealthServerLocation> stealthServerLocationsFromJsonObject(const QJsonObject &payload);

// The locations the GUI received last.
QList<StealthServerLocation> &globalStealthServerLocations();
