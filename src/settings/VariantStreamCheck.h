#pragma once

#include <QByteArray>

class QString;

// Whether the bytes of a @Variant(...) or @DateTime(...) value of the
// settings file are one whole stream of a type the program itself stores,
// with every count and length within the bytes that follow it and nothing
// after it. Only such a stream is handed to QDataStream, which then allocates
// no more than the bytes hold and opens no file the user names; any other
// (a type the program never writes, a list that claims a billion elements, a
// cut or lengthened stream) is not read at all.
//
// The types are those the program writes:
// - @Variant(...), at QDataStream's Qt 4.0 version: a date (the account's
//   next due date) and the usage statistics, a map whose values are maps of
//   unsigned counts; a value of another plain type (a number, a truth
//   value, a text, bytes, a date or a time, a list or a map) in a map is
//   taken too, so that the reader of the statistics drops that one count
//   and keeps the others; a value of any other type cannot be told apart
//   from what follows it without reading it as that type, so it leaves the
//   whole stream unread;
// - @DateTime(...), at Qt 5.6: a date and time (when the configuration was
//   downloaded) in local time, UTC, an offset from UTC or a time zone the
//   system knows by its name.
class VariantStreamCheck {
public:
    static bool isStoredVariant(const QByteArray &stream);
    static bool isStoredDateTime(const QByteArray &stream);

private:
    explicit VariantStreamCheck(const QByteArray &stream) : m_stream(stream) { }

    quint32 left() const;
    bool skipped(quint32 size);
    bool number(quint32 &value);
    bool string(QString *text = nullptr);
    bool map(int depth);
    bool mapValue(quint32 type, int depth);
    bool list(int depth);
    bool strings();
    bool timeZone();

    const QByteArray &m_stream;
    int m_position = 0;
};
