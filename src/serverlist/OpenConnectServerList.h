#pragma once

#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// openconnect.json: the provider's OpenConnect servers, protocols and ports per
// country and city, and the default OpenConnect port. Read anew on every request.

QJsonObject readOpenConnectJson(const QDir &directory);

// "default"."port", 22 when absent or not an integer.
int openConnectDefaultPort(const QJsonObject &list);
// An empty object counts as served, a null value does not.
bool hasOpenConnectCity(const QJsonObject &list, const QString &countryCode, const QString &city);
QStringList openConnectCityServers(
    const QJsonObject &list, const QString &countryCode, const QString &city);
// Protocol numbers (0 UDP, 1 TCP) in the file's order.
QList<int> openConnectCityProtocols(
    const QJsonObject &list, const QString &countryCode, const QString &city);
QList<int> openConnectCityPorts(
    const QJsonObject &list, const QString &countryCode, const QString &city);
