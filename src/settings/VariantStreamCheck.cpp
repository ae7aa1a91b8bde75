#include "settings/VariantStreamCheck.h"

#include <QMetaType>
#include <QString>
#include <QTimeZone>

namespace {

// The usage statistics: a map of maps of counts, whose count may itself be
// a map where the file was edited.
constexpr int deepestMap = 3;
// The fewest bytes an entry of a map takes: an empty key, a type and a count.
constexpr quint32 smallestMapEntry = 12;
// The fewest bytes an element of a list takes: a type and a truth value.
constexpr quint32 smallestListElement = 5;
// A string: its length.
constexpr quint32 smallestString = 4;
constexpr quint32 nullString = 0xffffffff;

// Qt::TimeSpec as a stream holds it.
enum StreamedTimeSpec : quint8 { localTime, utc, offsetFromUtc, inTimeZone };

} // namespace

bool VariantStreamCheck::isStoredVariant(const QByteArray &stream)
{
    VariantStreamCheck check(stream);
    quint32 type = 0;
    if (!check.number(type))
        return false;
    // Before Qt 4.2 a stream has no null flag after the type.
    const bool value = type == QMetaType::QDate ? check.skipped(4)
        : type == QMetaType::QVariantMap        ? check.map(1)
                                                : false;
    return value && check.left() == 0;
}

bool VariantStreamCheck::isStoredDateTime(const QByteArray &stream)
{
    VariantStreamCheck check(stream);
    quint32 type = 0;
    if (!check.number(type) || type != QMetaType::QDateTime)
        return false;
    // The null flag, the day (64 bits), the milliseconds of the day, the kind.
    if (!check.skipped(1 + 8 + 4 + 1))
        return false;
    bool value = false;
    switch (quint8(stream.at(check.m_position - 1))) {
    case localTime:
    case utc:
        value = true;
        break;
    case offsetFromUtc:
        value = check.skipped(4);
        break;
    case inTimeZone:
        value = check.timeZone();
        break;
    default:
        break;
    }
    return value && check.left() == 0;
}

quint32 VariantStreamCheck::left() const
{
    return quint32(m_stream.size() - m_position);
}

bool VariantStreamCheck::skipped(quint32 size)
{
    if (size > left())
        return false;
    m_position += int(size);
    return true;
}

bool VariantStreamCheck::number(quint32 &value)
{
    if (left() < 4)
        return false;
    const auto byte = [this](int at) { return quint32(quint8(m_stream.at(m_position + at))); };
    value = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    m_position += 4;
    return true;
}

bool VariantStreamCheck::string(QString *text)
{
    quint32 size = 0;
    if (!number(size))
        return false;
    if (size == nullString)
        return true;
    const int start = m_position;
    if (size % 2 != 0 || !skipped(size))
        return false;
    if (text) {
        for (int at = start; at < m_position; at += 2)
            *text += QChar(ushort(quint8(m_stream.at(at)) << 8 | quint8(m_stream.at(at + 1))));
    }
    return true;
}

bool VariantStreamCheck::map(int depth)
{
    quint32 count = 0;
    if (!number(count) || count > left() / smallestMapEntry)
        return false;
    for (quint32 entry = 0; entry < count; ++entry) {
        quint32 type = 0;
        if (!string() || !number(type))
            return false;
        if (!mapValue(type, depth))
            return false;
    }
    return true;
}

bool VariantStreamCheck::mapValue(quint32 type, int depth)
{
    // A count the program wrote, or a value of a plain type, a date or a
    // list in its place, which the reader of the map then drops alone.
    switch (type) {
    case QMetaType::UInt:
    case QMetaType::Int:
        return skipped(4);
    case QMetaType::Bool:
        return skipped(1);
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return skipped(8);
    case QMetaType::QString:
        return string();
    case QMetaType::QByteArray: {
        quint32 size = 0;
        return number(size) && (size == nullString || skipped(size));
    }
    case QMetaType::QDate:
    case QMetaType::QTime:
        return skipped(4);
    case QMetaType::QDateTime:
        // The date, the time and the kind, as Qt 4.0's streams hold them.
        return skipped(9);
    case QMetaType::QStringList:
        return strings();
    case QMetaType::QVariantList:
        return depth < deepestMap && list(depth + 1);
    case QMetaType::QVariantMap:
        return depth < deepestMap && map(depth + 1);
    default:
        return false;
    }
}

bool VariantStreamCheck::list(int depth)
{
    quint32 count = 0;
    if (!number(count) || count > left() / smallestListElement)
        return false;
    for (quint32 element = 0; element < count; ++element) {
        quint32 type = 0;
        if (!number(type) || !mapValue(type, depth))
            return false;
    }
    return true;
}

bool VariantStreamCheck::strings()
{
    quint32 count = 0;
    if (!number(count) || count > left() / smallestString)
        return false;
    for (quint32 element = 0; element < count; ++element) {
        if (!string())
            return false;
    }
    return true;
}

bool VariantStreamCheck::timeZone()
{
    QString name;
    if (!string(&name))
        return false;
    // Qt reads a zone by opening the file of its name below the system's
    // zone directory: only a name the system lists is read. A zone made of
    // its offset alone ("OffsetFromUtc" and its fields) the program never
    // writes.
    return name != QLatin1String("OffsetFromUtc")
        && QTimeZone::isTimeZoneIdAvailable(name.toUtf8());
}
