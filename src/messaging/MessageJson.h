#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

// The rules every message codec shares: all keys are required and tested before
// any value is read, and 64-bit numbers travel as decimal strings, so that no
// JSON reader rounds them through a double.
namespace MessageJson {

// Throws JsonMessageException "Json malformed".
[[noreturn]] void throwMalformed();
// Throws "Json malformed" unless the object holds every key.
void requireKeys(const QJsonObject &object, const QStringList &keys);

QJsonValue unsignedToJson(quint64 value);
QJsonValue signedToJson(qint64 value);
// Only a string of decimal digits that fits; anything else (a JSON number, an
// empty text, a sign, blanks, overflow) throws "Json malformed".
quint64 unsignedFromJson(const QJsonValue &value);
// The same with an optional leading minus.
qint64 signedFromJson(const QJsonValue &value);

} // namespace MessageJson
