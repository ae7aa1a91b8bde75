#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class Settings;

// wstunnel.json: the WebSocket tunnel ports and the OpenVPN ports reachable
// through it, per country and city and as defaults. Read anew on every request;
// the built-in configuration bundle has no such file.

// wstunnel.json in the configured directory.
QJsonObject loadWsTunnelJson(Settings &settings);

// An empty object counts as served, a null value does not.
bool hasWsTunnelCity(const QJsonObject &list, const QString &countryCode, const QString &city);
QList<int> wsTunnelCityPorts(
    const QJsonObject &list, const QString &countryCode, const QString &city);
QList<int> wsTunnelCityRemoteOpenVpnPorts(
    const QJsonObject &list, const QString &countryCode, const QString &city);
QList<int> wsTunnelDefaultPorts(const QJsonObject &list);
QList<int> wsTunnelDefaultRemoteOpenVpnPorts(const QJsonObject &list);
