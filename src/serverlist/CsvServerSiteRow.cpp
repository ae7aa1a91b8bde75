/*
 * Turns one line of the server catalogue into a row of texts, flags and a location. The parser
 * trims the line, drops a header and cuts the rest at semicolons into views on the caller's
 * buffer; only the fields a row keeps are then converted, so the buffer need not outlive the call.
 * The number of fields decides how much is read, and a line too short for a site gives nothing.
 * Flags and coordinates go through small helpers that treat unreadable text as false or as
 * location 0, 0.
 */
#include "serverlist/CsvServerSiteRow.h"

#include <QDebug>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// A line of 6 or 7 fields is a site without a location, 8 add the coordinates and 9 the
// ShadowSocks flag.
constexpr int fieldsOfASite = 6;
constexpr int fieldsWithLocation = 8;
constexpr int fieldsWithShadowSocks = 9;

// A field of the line, read in place: a catalogue has thousands of rows.
struct Field {
    // Points into the caller's line, where no terminator follows the field, so size has to go with
    // it.
    const char *data = nullptr;
    int size = 0;
};

// What QByteArray::trimmed takes away.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isHeader(const char *line, int size)
{
    // The length test comes first because the comparison reads seven bytes. Only the beginning
    // counts, so "Country;City;TCP" is a header.
    return size >= 7
        && QLatin1String(line, 7).compare(QLatin1String("COUNTRY"), Qt::CaseInsensitive) == 0;
}

// A field's bytes are UTF-8 up to the first NUL.
Field beforeNul(Field field)
{
    // A field holding "YES", a NUL and more bytes is cut to size 3 and reads as "YES".
    if (const void *nul = std::memchr(field.data, '\0', static_cast<size_t>(field.size)))
        field.size = static_cast<int>(static_cast<const char *>(nul) - field.data);
    return field;
}

QString fieldText(Field field)
{
    field = beforeNul(field);
    return QString::fromUtf8(field.data, field.size);
}

bool isAscii(Field field)
{
    return std::all_of(field.data, field.data + field.size,
        [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// parseCsvFlag of the field's text, without making the text when it is plain
// ASCII, where case folding is ASCII's own.
bool fieldFlag(Field field)
{
    field = beforeNul(field);
    if (!isAscii(field))
        return parseCsvFlag(fieldText(field));
    const QLatin1String text(field.data, field.size);
    return text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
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
    return parse(line.constData(), line.size(), lineNumber);
}

std::optional<CsvServerSiteRow> CsvServerSiteRow::parse(const char *line, int size, int lineNumber)
{
    const char *begin = line;
    const char *end = line + size;
    // A blank line ends with begin equal to end; the split below then counts one empty field and
    // the line is skipped as too short.
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    if (isHeader(begin, static_cast<int>(end - begin)))
        return std::nullopt;

    // Split at ";" as QByteArray::split does, keeping the fields a row reads.
    std::array<Field, fieldsWithShadowSocks> fields;
    int count = 0;
    // Each pass takes one field, and the last one ends at end. A trailing separator leaves an
    // empty last field: "a;b;" counts as 3.
    for (const char *start = begin;;) {
        const void *separator = std::memchr(start, ';', static_cast<size_t>(end - start));
        const char *stop = separator ? static_cast<const char *>(separator) : end;
        // Fields past the ninth are counted but not stored, which keeps the index inside the
        // array.
        if (count < fieldsWithShadowSocks)
            fields[static_cast<size_t>(count)] = { start, static_cast<int>(stop - start) };
        ++count;
        if (stop == end)
            break;
        start = stop + 1;
    }
    if (count < fieldsOfASite) {
        qDebug() << "Skipping line" << lineNumber << "of configs2.csv: it has" << count
                 << "fields, a site needs" << fieldsOfASite;
        return std::nullopt;
    }

    CsvServerSiteRow row;
    row.m_countryCode = fieldText(fields[0]);
    row.m_city = fieldText(fields[1]);
    row.m_udpConfigFile = fieldText(fields[2]);
    row.m_tcpConfigFile = fieldText(fields[3]);
    row.m_stealth = fieldFlag(fields[4]);
    row.m_bitTorrent = fieldFlag(fields[5]);
    // A seventh field alone is a latitude without a longitude and is ignored.
    if (count >= fieldsWithLocation)
        row.m_geoLocation = parseCsvLocation(fieldText(fields[6]), fieldText(fields[7]));
    if (count >= fieldsWithShadowSocks)
        row.m_shadowSocks = fieldFlag(fields[8]);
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
    // Both texts are tested before returning, so a row with two bad coordinates logs both.
    if (!latitudeValue)
        qDebug() << "Invalid value for latitude: " << latitude;
    if (!longitudeValue)
        qDebug() << "Invalid value for longitude: " << longitude;
    if (!latitudeValue || !longitudeValue)
        return GeoLocation(QString(), 0, 0);
    return GeoLocation(QString(), *latitudeValue, *longitudeValue);
}
