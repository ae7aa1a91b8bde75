#pragma once

#include "model/UnexpectedSwitchValueException.h"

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

// The fixed text of an enumeration value, from a table indexed by the values;
// a value outside the table throws UnexpectedSwitchValueException.
template<size_t count> QString textOf(const char *const (&texts)[count], int value)
{
    if (value < 0 || value >= int(count))
        throw UnexpectedSwitchValueException();
    return QString::fromLatin1(texts[value]);
}

// The value of the table's text that equals the text exactly; any other text
// throws UnexpectedSwitchValueException.
template<size_t count> int valueOf(const char *const (&texts)[count], const QString &text)
{
    for (size_t value = 0; value < count; ++value) {
        if (text == QLatin1String(texts[value]))
            return int(value);
    }
    throw UnexpectedSwitchValueException();
}

} // namespace MessageJson
