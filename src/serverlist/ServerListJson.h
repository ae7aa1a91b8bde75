#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

// Reading helpers shared by the provider's JSON lists (config5.json,
// openconnect.json, wireguard.json, wstunnel.json).

// The file's top-level object. A file that cannot be opened logs "FATAL: can not
// read " and the path at the given level; every failure gives an empty object.
QJsonObject readJsonListFile(const QString &path, QtMsgType missingFileLevel);

// An integral number that fits an int, else the fallback (also for non-numbers).
int jsonInteger(const QJsonValue &value, int fallback);

// The strings of an array, or a single string as a list of one; other values give none.
QStringList jsonStringList(const QJsonValue &value);

// "serverSites".country.city, a missing level giving an undefined value.
QJsonValue cityValue(const QJsonObject &list, const QString &countryCode, const QString &city);
// A city is served when its value is there and not null; an empty object counts.
bool hasCityEntry(const QJsonObject &list, const QString &countryCode, const QString &city);

// The ports 1 to 65535 of an array, in order; every other element (out of range,
// not an integral number) is left out after calling reportInvalid.
QList<int> validPorts(const QJsonValue &value, const std::function<void()> &reportInvalid);
