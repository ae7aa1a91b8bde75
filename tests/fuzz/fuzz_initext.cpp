// The reader of the settings file, which the user writes and a process that
// can take root back reads: no text may crash it, leak, loop or allocate
// without bound, nor let an exception out. And its writer: whatever the file
// holds, every key the client writes into it reads back as written, and a
// file written again with nothing changed stays as it is.
#include "settings/IniText.h"

#include <QByteArray>
#include <QDataStream>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

using Map = QSettings::SettingsMap;

// Every unreadable key is logged; millions of runs would bury the report.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// The input as the stream of a tagged value, every byte escaped, so that the
// stream check sees exactly these bytes.
QByteArray tagged(const char *tag, const QByteArray &bytes)
{
    static const char hexDigits[] = "0123456789abcdef";
    QByteArray text = QByteArray("key=@") + tag + '(';
    for (const char byte : bytes) {
        text += "\\x";
        text += hexDigits[quint8(byte) >> 4];
        text += hexDigits[quint8(byte) & 0xf];
    }
    return text + ")\n";
}

// A value with its type and every byte.
QByteArray typed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}

// Keys and values of the forms the client writes, in the top-level section,
// in "preferences" and in sections that sort after the file's.
const Map &clientValues()
{
    static const Map values {
        { QStringLiteral("settingVersion"), 14 },
        { QStringLiteral("preferences/firewall-blocking"), true },
        { QStringLiteral("preferences/text"), QStringLiteral("a\"b\\c;d,e=f\n\r [x]") },
        { QStringLiteral("preferences/bytes"), QByteArray("\0\\\"\n;", 5) },
        { QStringLiteral("preferences/user-statistics"),
            QVariantMap { { QStringLiteral("serverFrequencyUsage"),
                QVariantMap { { QStringLiteral("USA-Dallas"), 3u } } } } },
        { QStringLiteral("zzz/list"), QStringList { QStringLiteral("x"), QStringLiteral("\"") } },
    };
    return values;
}

// As the reader gives back value written into a file of its own.
QByteArray asRead(const QString &key, const QVariant &value)
{
    return typed(IniText::read(IniText::write({ { key, value } })).values.value(key));
}

// Whether the key is one the client can write (QSettings takes away the
// slashes at its ends and doubled ones) and the reader gives back under this
// name (groups named "general" in any case read back as one, "General").
bool isClientKey(const QString &key)
{
    return !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
        && !key.contains(QLatin1String("//"))
        && key.section(QLatin1Char('/'), 0, 0)
               .compare(QLatin1String("general"), Qt::CaseInsensitive)
        != 0;
}

template<typename Map> bool allClientKeys(const Map &map)
{
    const QStringList keys = map.keys();
    return std::all_of(keys.cbegin(), keys.cend(), isClientKey);
}

void check(bool holds, const char *what)
{
    if (!holds)
        throw std::logic_error(what);
}

// The file of the input, written by the client with its own keys and with a
// readable and an unreadable key of the file's in place of the file's values.
void roundTrip(const QByteArray &input)
{
    IniText::Contents contents = IniText::read(input);
    Map written = clientValues();
    const auto overwrite = [&written](const QStringList &keys) {
        for (const QString &key : keys) {
            if (isClientKey(key) && !clientValues().contains(key)) {
                written.insert(key, QStringLiteral("mine"));
                return;
            }
        }
    };
    overwrite(contents.values.keys());
    overwrite(contents.unreadable.keys());
    for (auto entry = written.cbegin(); entry != written.cend(); ++entry)
        contents.values.insert(entry.key(), entry.value());

    const QByteArray text = IniText::write(contents.values, contents.unreadable);
    const IniText::Contents read = IniText::read(text);
    static const QByteArray mine = asRead(QStringLiteral("key"), QStringLiteral("mine"));
    static const QMap<QString, QByteArray> clientReadBack = [] {
        QMap<QString, QByteArray> values;
        for (auto entry = clientValues().cbegin(); entry != clientValues().cend(); ++entry)
            values.insert(entry.key(), asRead(entry.key(), entry.value()));
        return values;
    }();
    for (auto entry = written.cbegin(); entry != written.cend(); ++entry) {
        check(!read.unreadable.contains(entry.key()), "a written key reads as unreadable");
        check(typed(read.values.value(entry.key())) == clientReadBack.value(entry.key(), mine),
            "a written key reads back otherwise");
    }
    // Once the file is in the client's form, writing it again changes
    // nothing. Keys of other forms (from a section "[]" or "[general]") take
    // the form of the client's keys in the first writes.
    const auto rewritten = [](const QByteArray &file) {
        const IniText::Contents contents = IniText::read(file);
        return IniText::write(contents.values, contents.unreadable);
    };
    const QByteArray second = rewritten(text);
    const QByteArray third = rewritten(second);
    if (allClientKeys(read.values) && allClientKeys(read.unreadable))
        check(third == second, "a file written again with nothing changed changes");
    check(rewritten(third) == third, "a file written again with nothing changed changes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous);
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    roundTrip(input);
    // As the stream of each tagged form that QDataStream would read.
    IniText::read(tagged("Variant", input));
    IniText::read(tagged("DateTime", input));
    return 0;
}
