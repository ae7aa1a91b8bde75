/*
 * Checks and converts the values that message codecs share. Numbers are written as decimal text
 * and read back under two tests, Qt's conversion for the range and isDigits() for the strict form;
 * each refusal goes through throwMalformed().
 */
#include "messaging/MessageJson.h"

#include "model/JsonMessageException.h"

namespace MessageJson {

namespace {

bool isDigits(const QStringRef &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

void throwMalformed()
{
    throw JsonMessageException(QStringLiteral("Json malformed"));
}

void requireKeys(const QJsonObject &object, const QStringList &keys)
{
    for (const QString &key : keys) {
        if (!object.contains(key))
            throwMalformed();
    }
}

QJsonValue unsignedToJson(quint64 value)
{
    return QString::number(value);
}

QJsonValue signedToJson(qint64 value)
{
    return QString::number(value);
}

quint64 unsignedFromJson(const QJsonValue &value)
{
    if (!value.isString())
        throwMalformed();
    const QString text = value.toString();
    bool ok = false;
    const quint64 number = text.toULongLong(&ok, 10);
    // The conversion alone would accept " 7" or "+7", which isDigits() refuses;
    // 18446744073709551616 is all digits but overflows, so ok is false.
    if (!ok || !isDigits(QStringRef(&text)))
        throwMalformed();
    return number;
}

qint64 signedFromJson(const QJsonValue &value)
{
    if (!value.isString())
        throwMalformed();
    const QString text = value.toString();
    // For "-5" only "5" is tested; a lone "-" leaves an empty rest and fails.
    const QStringRef digits
        = text.startsWith(QLatin1Char('-')) ? text.midRef(1) : QStringRef(&text);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    if (!ok || !isDigits(digits))
        throwMalformed();
    return number;
}

} // namespace MessageJson
