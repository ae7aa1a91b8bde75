#include "settings/IniText.h"

#include "settings/VariantStreamCheck.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>

namespace {

// The section of the keys at the top level, and the name that section's own
// keys have in the file when a group is itself named so.
const QString generalSection = QStringLiteral("General");
const QByteArray escapedGeneral = "%General";

// The stream versions of the tagged forms: @Variant(...) keeps the oldest one
// for every reader; @DateTime(...) needs one whose dates have 64 bits and
// keep their time zone.
constexpr QDataStream::Version variantStreamVersion = QDataStream::Qt_4_0;
constexpr QDataStream::Version dateTimeStreamVersion = QDataStream::Qt_5_6;

const char upperHexDigits[] = "0123456789ABCDEF";

const QByteArray byteOrderMark = "\xef\xbb\xbf";

// What ends a backslash that ends a value kept as it was read: an escape
// that Qt's reader takes for nothing, and that a reader without escapes
// takes for the start of a comment.
const char harmlessEscape = ';';

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Whether the two bytes at position are one line end of either order, which
// an escape joins as one.
bool isLineEndPair(const QByteArray &text, int position)
{
    if (position + 1 >= text.size())
        return false;
    const char first = text.at(position);
    const char second = text.at(position + 1);
    return isLineEnd(first) && isLineEnd(second) && first != second;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHexDigit(ushort unit)
{
    return unit < 0x80 && hexValue(char(unit)) >= 0;
}

QChar namedEscape(char c)
{
    switch (c) {
    case 'a':
        return QLatin1Char('\a');
    case 'b':
        return QLatin1Char('\b');
    case 'f':
        return QLatin1Char('\f');
    case 'n':
        return QLatin1Char('\n');
    case 'r':
        return QLatin1Char('\r');
    case 't':
        return QLatin1Char('\t');
    case 'v':
        return QLatin1Char('\v');
    case '"':
    case '\'':
    case '?':
    case '\\':
        return QLatin1Char(c);
    default:
        return QChar();
    }
}

const char *escapeOf(ushort unit)
{
    switch (unit) {
    case '\\':
        return "\\\\";
    case '"':
        return "\\\"";
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\v':
        return "\\v";
    default:
        return nullptr;
    }
}

// Every byte, zeros too, as one character.
QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

// Reads the value that starts at position and leaves position at the end of
// its line. A value is a list of elements separated by commas; quotes keep
// commas, semicolons and spaces, a backslash escapes one character, or joins
// the next line to this one, and a semicolon outside quotes starts a comment.
class ValueScanner {
public:
    // In a file that starts with a byte-order mark the text between escapes,
    // quotes and commas is UTF-8, as Qt's reader takes it; else every byte is
    // one character.
    ValueScanner(const QByteArray &text, int &position, bool utf8)
        : m_text(text), m_position(position), m_utf8(utf8)
    {
    }

    QStringList elements()
    {
        QStringList elements;
        bool quoted = false;
        skipSpaces();
        while (m_position < m_text.size()) {
            const char c = m_text.at(m_position);
            if (c == '\\' || c == '"' || c == ',')
                endRun();
            if (c == '\\') {
                ++m_position;
                escape();
                m_kept = m_current.size();
            } else if (c == '"') {
                ++m_position;
                quoted = !quoted;
                m_hadQuotes = true;
                if (!quoted)
                    skipSpaces();
            } else if (quoted) {
                m_run += c;
                ++m_position;
            } else if (isLineEnd(c)) {
                break;
            } else if (c == ';') {
                while (m_position < m_text.size() && !isLineEnd(m_text.at(m_position)))
                    ++m_position;
            } else if (c == ',') {
                ++m_position;
                elements += element();
                skipSpaces();
            } else {
                m_run += c;
                ++m_position;
            }
        }
        elements += element();
        // As QSettings reads it: an empty value, or an empty first element,
        // is an empty string, a later empty element a null one.
        if (elements.first().isNull())
            elements.first() = QStringLiteral("");
        return elements;
    }

private:
    void skipSpaces()
    {
        while (m_position < m_text.size() && isSpace(m_text.at(m_position)))
            ++m_position;
    }

    // The element read so far, without the spaces that end it unless they
    // were escaped or the element has quotes.
    QString element()
    {
        endRun();
        int end = m_current.size();
        while (!m_hadQuotes && end > m_kept
            && (m_current.at(end - 1) == QLatin1Char(' ')
                || m_current.at(end - 1) == QLatin1Char('\t')))
            --end;
        const QString element = m_current.left(end);
        m_current.clear();
        m_kept = 0;
        m_hadQuotes = false;
        return element;
    }

    void escape()
    {
        if (m_position >= m_text.size())
            return;
        if (isLineEndPair(m_text, m_position))
            ++m_position;
        const char c = m_text.at(m_position++);
        if (c == 'x') {
            number(16);
        } else if (c >= '0' && c <= '7') {
            --m_position;
            number(8);
        } else if (!isLineEnd(c)) {
            // Unknown escapes stand for nothing.
            const QChar named = namedEscape(c);
            if (!named.isNull())
                m_current += named;
        }
    }

    void endRun()
    {
        static QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
        // An element of no characters stays a null string.
        if (m_run.isEmpty())
            return;
        m_current += m_utf8 ? utf8->toUnicode(m_run) : latin1(m_run);
        m_run.clear();
    }

    // A character given by all the digits that follow, in 16 bits.
    void number(int base)
    {
        ushort unit = 0;
        bool any = false;
        while (m_position < m_text.size()) {
            const int digit = hexValue(m_text.at(m_position));
            if (digit < 0 || digit >= base)
                break;
            unit = ushort(unit * base + digit);
            any = true;
            ++m_position;
        }
        if (any)
            m_current += QChar(unit);
    }

    const QByteArray &m_text;
    int &m_position;
    const bool m_utf8;
    // The bytes since the last escape, quote or comma, not yet characters.
    QByteArray m_run;
    QString m_current;
    // How much of m_current came from escapes and is never trimmed.
    int m_kept = 0;
    bool m_hadQuotes = false;
};

QString streamed(const QVariant &value, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << value;
    return latin1(bytes);
}

// The value of a tagged stream that isStored finds to be one the program
// writes; nothing for any other.
std::optional<QVariant> unstreamed(
    const QString &text, bool (*isStored)(const QByteArray &), QDataStream::Version version)
{
    QByteArray bytes = text.toLatin1();
    if (!isStored(bytes))
        return std::nullopt;
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return std::nullopt;
    return value;
}

// The integers of a tagged form such as "@Rect(1 2 3 4)", when there are
// exactly count of them.
QList<int> taggedIntegers(const QString &arguments, int count)
{
    const QStringList parts = arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<int> numbers;
    for (const QString &part : parts)
        numbers += part.toInt();
    return numbers.size() == count ? numbers : QList<int>();
}

// The line that starts at position, up to a line end outside quotes that no
// backslash escapes; position moves past it.
QByteArray logicalLine(const QByteArray &text, int &position)
{
    const int start = position;
    int end = -1;
    bool quoted = false;
    while (position < text.size()) {
        const char c = text.at(position);
        if (c == '\\') {
            position += isLineEndPair(text, position + 1) ? 3 : 2;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ';') {
            // A comment ends the line, and goes on to the end of its own.
            end = position;
            while (position < text.size() && !isLineEnd(text.at(position)))
                ++position;
            break;
        } else if (!quoted && isLineEnd(c)) {
            break;
        }
        ++position;
    }
    if (end < 0)
        end = qMin(position, int(text.size()));
    ++position;
    return text.mid(start, end - start);
}

// The first "=" that is neither quoted nor escaped; -1 when there is none.
int unquotedEquals(const QByteArray &line)
{
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\\')
            ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == '=' && !quoted)
            return i;
    }
    return -1;
}

// Where reading starts. Qt's reader looks for the first section after a
// byte-order mark, but reads the keys before it from the first byte, the
// mark included.
int firstLine(const QByteArray &text)
{
    if (!text.startsWith(byteOrderMark))
        return 0;
    int position = byteOrderMark.size();
    while (position < text.size()) {
        const char c = text.at(position);
        if (c == ';') {
            while (position < text.size() && !isLineEnd(text.at(position)))
                ++position;
        } else if (isSpace(c) || isLineEnd(c)) {
            ++position;
        } else {
            break;
        }
    }
    return position < text.size() && text.at(position) == '[' ? byteOrderMark.size() : 0;
}

} // namespace

IniText::Contents IniText::read(const QByteArray &text)
{
    Contents contents;
    QSettings::SettingsMap &map = contents.values;
    const bool utf8 = text.startsWith(byteOrderMark);
    // What the keys of the section being read start with: nothing at the top
    // level, else the section's name and a slash ("/" alone for "[]").
    QString prefix;
    int position = firstLine(text);
    while (position < text.size()) {
        const char c = text.at(position);
        if (isSpace(c) || isLineEnd(c)) {
            ++position;
            continue;
        }
        // A comment ends with its line, whatever it holds.
        if (c == ';') {
            while (position < text.size() && !isLineEnd(text.at(position)))
                ++position;
            continue;
        }
        const QByteArray line = logicalLine(text, position);
        if (line.at(0) == '[') {
            const int close = line.indexOf(']');
            const QByteArray name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // As Qt compares them: up to a zero byte, in any case.
            if (qstricmp(name.constData(), "general") == 0)
                prefix.clear();
            else if (qstricmp(name.constData(), "%general") == 0)
                prefix = QString::fromLatin1(name.constData() + 1) + QLatin1Char('/');
            else
                prefix = unescapedKey(name) + QLatin1Char('/');
            continue;
        }
        const int equals = unquotedEquals(line);
        if (equals < 0)
            continue;
        const QString name = unescapedKey(line.left(equals).trimmed());
        if (name.isEmpty())
            continue;
        const QString key = prefix + name;
        int valueStart = equals + 1;
        const std::optional<QVariant> value
            = valueOfElements(ValueScanner(line, valueStart, utf8).elements());
        if (value) {
            contents.unreadable.remove(key);
            map.insert(key, *value);
        } else {
            qWarning() << "Settings: the stored value of" << key
                       << "is unreadable, using the default";
            map.remove(key);
            contents.unreadable.insert(key, line.mid(equals + 1));
        }
    }
    return contents;
}

QByteArray IniText::write(const QSettings::SettingsMap &map, const UnreadableValues &unreadable)
{
    // Every value's text by its key, in the order of the keys, as Qt writes
    // them: a value kept as it was read stays where it was among the others,
    // unless the program wrote its key since.
    QMap<QString, QByteArray> values;
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
        values.insert(entry.key(), escapedValue(entry.value()));
    for (auto entry = unreadable.cbegin(); entry != unreadable.cend(); ++entry) {
        if (!map.contains(entry.key()))
            values.insert(entry.key(), closedValue(entry.value()));
    }
    // A group's keys go into the section named after its first part; the
    // keys of the top level into [General], which comes first.
    QMap<QString, QByteArray> sections;
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        const QString &key = entry.key();
        // No reader finds a value without a name.
        if (key.isEmpty())
            continue;
        const int slash = key.indexOf(QLatin1Char('/'));
        sections[slash < 0 ? QString() : key.left(slash)]
            += escapedKey(key.mid(slash + 1)) + '=' + entry.value() + '\n';
    }
    QByteArray text;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!text.isEmpty())
            text += '\n';
        const QString &name = section.key();
        // Qt's reader takes "[general]" in any case for the top level.
        text += '['
            + (name.isEmpty() ? generalSection.toLatin1()
                    : name.compare(generalSection, Qt::CaseInsensitive) == 0 ? escapedGeneral
                                                                             : escapedKey(name))
            + "]\n" + section.value();
    }
    return text;
}

QByteArray IniText::closedValue(const QByteArray &value)
{
    // The value as a line of Qt's reader sees it: a quote opens or closes,
    // a backslash takes the byte after it, and a line end after that byte
    // as well when the two make one line end.
    bool quoted = false;
    bool openEscape = false;
    bool escapedLineEnd = false;
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        escapedLineEnd = false;
        if (c == '\\') {
            openEscape = i + 1 == value.size();
            if (openEscape)
                break;
            if (isLineEndPair(value, i + 1)) {
                i += 2;
                continue;
            }
            ++i;
            escapedLineEnd = isLineEnd(value.at(i)) && i + 1 == value.size();
        } else if (c == '"') {
            quoted = !quoted;
        }
    }
    QByteArray closed = value;
    if (openEscape)
        closed += harmlessEscape;
    // The line end written after it would join the escaped one.
    else if (escapedLineEnd)
        closed += QByteArray("\\") + harmlessEscape;
    if (quoted)
        closed += '"';
    return closed;
}

QByteArray IniText::escapedKey(const QString &key)
{
    QByteArray escaped;
    for (const QChar character : key) {
        const ushort unit = character.unicode();
        if (unit == '/') {
            escaped += '\\';
        } else if ((unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z')
            || (unit >= '0' && unit <= '9') || unit == '_' || unit == '-' || unit == '.') {
            escaped += char(unit);
        } else if (unit <= 0xff) {
            escaped += '%';
            escaped += upperHexDigits[unit >> 4];
            escaped += upperHexDigits[unit & 0xf];
        } else {
            escaped += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                escaped += upperHexDigits[(unit >> shift) & 0xf];
        }
    }
    return escaped;
}

QString IniText::unescapedKey(const QByteArray &key)
{
    QString unescaped;
    int position = 0;
    // The character given by the next digits hex digits at position, which
    // then moves past them; none when they do not read as a number.
    const auto hexCharacter = [&key, &position](int digits, QString &into) {
        bool ok = false;
        const int unit = key.mid(position, digits).toInt(&ok, 16);
        ok = ok && position + digits <= key.size();
        if (ok) {
            into += QChar(ushort(unit));
            position += digits;
        }
        return ok;
    };
    while (position < key.size()) {
        const char c = key.at(position++);
        if (c == '%' && position < key.size() && key.at(position) == 'U') {
            ++position;
            if (!hexCharacter(4, unescaped)) {
                --position;
                unescaped += QLatin1Char('%');
            }
        } else if (c == '%') {
            if (!hexCharacter(2, unescaped))
                unescaped += QLatin1Char('%');
        } else {
            unescaped += c == '\\' ? QLatin1Char('/') : QLatin1Char(c);
        }
    }
    return unescaped;
}

QByteArray IniText::escapedValue(const QVariant &value)
{
    // A string list is written as a list even of one element, which reads
    // back as a plain string; a variant list of one element keeps its type.
    const int type = value.userType();
    if (type != QMetaType::QStringList
        && (type != QMetaType::QVariantList || value.toList().size() == 1))
        return escapedString(taggedString(value));
    const QVariantList elements = value.toList();
    if (elements.isEmpty())
        return escapedString(taggedString(QVariant()));
    QByteArray text = escapedString(taggedString(elements.first()));
    for (int i = 1; i < elements.size(); ++i)
        text += ", " + escapedString(taggedString(elements.at(i)));
    return text;
}

QByteArray IniText::escapedString(const QString &text)
{
    const bool quoted = text.contains(QLatin1Char('=')) || text.contains(QLatin1Char(';'))
        || text.contains(QLatin1Char(',')) || text.startsWith(QLatin1Char(' '))
        || text.endsWith(QLatin1Char(' '));
    QByteArray escaped;
    if (quoted)
        escaped += '"';
    // A number escape takes every digit that follows: one after it is
    // escaped as well.
    bool afterNumber = false;
    for (const QChar character : text) {
        const ushort unit = character.unicode();
        const char *named = escapeOf(unit);
        if (afterNumber && isHexDigit(unit)) {
            escaped += "\\x" + QByteArray::number(unit, 16);
        } else if (named) {
            escaped += named;
            afterNumber = false;
        } else if (unit == 0) {
            escaped += "\\0";
            afterNumber = true;
        } else if (unit < 0x20 || unit >= 0x7f) {
            escaped += "\\x" + QByteArray::number(unit, 16);
            afterNumber = true;
        } else {
            escaped += char(unit);
            afterNumber = false;
        }
    }
    if (quoted)
        escaped += '"';
    return escaped;
}

QString IniText::taggedString(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QString: {
        const QString text = value.toString();
        // A zero in a plain value would end it for many readers.
        if (text.contains(QChar(0)))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QByteArray:
        return QStringLiteral("@ByteArray(") + latin1(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QKeySequence:
        return value.toString();
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(size.width()).arg(size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(point.x()).arg(point.y());
    }
    case QMetaType::QDateTime:
        return QStringLiteral("@DateTime(") + streamed(value, dateTimeStreamVersion)
            + QLatin1Char(')');
    default:
        return QStringLiteral("@Variant(") + streamed(value, variantStreamVersion)
            + QLatin1Char(')');
    }
}

std::optional<QVariant> IniText::valueOfElements(const QStringList &elements)
{
    if (elements.size() == 1)
        return valueOfString(elements.first());
    // A list is a string list unless an element holds a tagged value.
    bool tagged = false;
    QStringList strings;
    for (const QString &element : elements) {
        tagged = tagged
            || (element.startsWith(QLatin1Char('@')) && !element.startsWith(QLatin1String("@@")));
        strings += element.startsWith(QLatin1String("@@")) ? element.mid(1) : element;
    }
    if (!tagged)
        return strings;
    QVariantList values;
    for (const QString &element : elements) {
        const std::optional<QVariant> value = valueOfString(element);
        if (!value)
            return std::nullopt;
        values += *value;
    }
    return values;
}

std::optional<QVariant> IniText::valueOfString(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (!text.endsWith(QLatin1Char(')')))
        return text;
    const int open = text.indexOf(QLatin1Char('('));
    const QString tag = text.mid(1, open - 1);
    const QString arguments = text.mid(open + 1, text.size() - open - 2);
    if (tag == QLatin1String("ByteArray"))
        return arguments.toLatin1();
    if (tag == QLatin1String("String"))
        return arguments;
    if (tag == QLatin1String("Variant"))
        return unstreamed(arguments, &VariantStreamCheck::isStoredVariant, variantStreamVersion);
    if (tag == QLatin1String("DateTime"))
        return unstreamed(arguments, &VariantStreamCheck::isStoredDateTime, dateTimeStreamVersion);
    if (tag == QLatin1String("Invalid") && arguments.isEmpty())
        return QVariant();
    if (tag == QLatin1String("Rect")) {
        const QList<int> numbers = taggedIntegers(arguments, 4);
        if (!numbers.isEmpty())
            return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    } else if (tag == QLatin1String("Size")) {
        const QList<int> numbers = taggedIntegers(arguments, 2);
        if (!numbers.isEmpty())
            return QSize(numbers[0], numbers[1]);
    } else if (tag == QLatin1String("Point")) {
        const QList<int> numbers = taggedIntegers(arguments, 2);
        if (!numbers.isEmpty())
            return QPoint(numbers[0], numbers[1]);
    }
    return text;
}
