#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class Settings;

// wireguard.json: the provider's WireGuard servers and ports per country and
// city. Read anew on every request.

// wireguard.json in the configured directory.
QJsonObject loadWireGuardJson(Settings &settings);

// An empty object counts as served, a null value does not.
bool hasWireGuardCity(const QJsonObject &list, const QString &countryCode, const QString &city);
QStringList wireGuardCityServers(
    const QJsonObject &list, const QString &countryCode, const QString &city);
QList<int> wireGuardCityPorts(
    const QJsonObject &list, const QString &countryCode, const QString &city);
