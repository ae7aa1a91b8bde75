#include "serverlist/CsvServerSiteRow.h"

#include <QDebug>
#include <QList>
#include <cmath>

namespace {

constexpr int fieldsOfASite = 6;
constexpr int fieldsWithLocation = 8;
constexpr int fieldsWithShadowSocks = 9;

bool isHeader(const QByteArray &trimmedLine)
{
    return trimmedLine.left(7).toUpper() == "COUNTRY";
}

// A field's bytes are UTF-8 up to the first NUL.
QString fieldText(const QByteArray &field)
{
    const int end = field.indexOf('\0');
    return QString::fromUtf8(end < 0 ? field : field.left(end));
}

std::optional<double> coordinate(const QString &text)
{
    bool isNumber = false;
    const double value = text.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<CsvServerSiteRow> CsvServerSiteRow::parse(const QByteArray &line, int lineNumber)
{
    const QByteArray trimmed = line.trimmed();
    if (isHeader(trimmed))
        return std::nullopt;

    const QList<QByteArray> fields = trimmed.split(';');
    if (fields.size() < fieldsOfASite) {
        qDebug() << "Skipping line" << lineNumber << "of configs2.csv: it has" << fields.size()
                 << "fields, a site needs" << fieldsOfASite;
        return std::nullopt;
    }

    CsvServerSiteRow row;
    row.m_countryCode = fieldText(fields.at(0));
    row.m_city = fieldText(fields.at(1));
    row.m_udpConfigFile = fieldText(fields.at(2));
    row.m_tcpConfigFile = fieldText(fields.at(3));
    row.m_stealth = parseCsvFlag(fieldText(fields.at(4)));
    row.m_bitTorrent = parseCsvFlag(fieldText(fields.at(5)));
    if (fields.size() >= fieldsWithLocation)
        row.m_geoLocation = parseCsvLocation(fieldText(fields.at(6)), fieldText(fields.at(7)));
    if (fields.size() >= fieldsWithShadowSocks)
        row.m_shadowSocks = parseCsvFlag(fieldText(fields.at(8)));
    return row;
}

bool parseCsvFlag(const QString &text)
{
    return text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

GeoLocation parseCsvLocation(const QString &latitude, const QString &longitude)
{
    const std::optional<double> latitudeValue = coordinate(latitude);
    const std::optional<double> longitudeValue = coordinate(longitude);
    if (!latitudeValue)
        qDebug() << "Invalid value for latitude: " << latitude;
    if (!longitudeValue)
        qDebug() << "Invalid value for longitude: " << longitude;
    if (!latitudeValue || !longitudeValue)
        return GeoLocation(QString(), 0, 0);
    return GeoLocation(QString(), *latitudeValue, *longitudeValue);
}
