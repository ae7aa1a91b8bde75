/*
 * Turns JSON of uncertain shape into plain values for the list readers. A wrong type or missing
 * level gives a fallback, an empty container or an undefined value, so callers can chain lookups
 * without checking each step.
 */
#include "serverlist/ServerListJson.h"

#include "base/UserFile.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

QJsonObject readJsonListFile(const QString &path, QtMsgType missingFileLevel)
{
    const std::optional<QByteArray> content = UserFile::readOrWarn(path);
    if (!content) {
        // Only QtWarningMsg raises the level; any other value logs as debug.
        if (missingFileLevel == QtWarningMsg)
            qWarning() << "FATAL: can not read " << path;
        else
            qDebug() << "FATAL: can not read " << path;
        return QJsonObject();
    }
    // Malformed text and a top-level array both end as an empty object, without a log line here.
    return QJsonDocument::fromJson(*content).object();
}

int jsonInteger(const QJsonValue &value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    // The range is checked before the cast, which is undefined for a double outside int. So 443.0
    // gives 443, while 443.5 and 3000000000 give the fallback.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(number);
}

QStringList jsonStringList(const QJsonValue &value)
{
    if (value.isString())
        return { value.toString() };
    QStringList strings;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (element.isString())
            strings.append(element.toString());
    }
    return strings;
}

QJsonValue cityValue(const QJsonObject &list, const QString &countryCode, const QString &city)
{
    return list.value(QLatin1String("serverSites"))
        .toObject()
        .value(countryCode)
        .toObject()
        .value(city);
}

bool hasCityEntry(const QJsonObject &list, const QString &countryCode, const QString &city)
{
    const QJsonValue value = cityValue(list, countryCode, city);
    return !value.isUndefined() && !value.isNull();
}

QList<int> validPorts(const QJsonValue &value, const std::function<void()> &reportInvalid)
{
    QList<int> ports;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        // The fallback 0 lies outside the valid range, so non-numbers fail the same test: [443,
        // "80", 70000] gives 443 and two reports.
        const int port = jsonInteger(element, 0);
        if (port < 1 || port > 65535)
            reportInvalid();
        else
            ports.append(port);
    }
    return ports;
}
