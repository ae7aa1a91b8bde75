#pragma once

#include <QByteArray>
#include <QSettings>

#include <optional>

// The text of a settings file in QSettings' INI form, read and written by the
// program itself, so that the file is replaced only by a text it knows to be
// complete. Keys are QSettings' full keys ("group/key"); the values read are
// the ones QSettings' own INI reader gives (plain values as strings, lists as
// string or variant lists, tagged forms such as @ByteArray(...) and
// @Variant(...) as their types), and the text written reads back in QSettings'
// IniFormat exactly as the map it was made from (but for a group named
// "general" in any case, which reads back as "General", as Qt writes it), so
// older builds and any other INI reader of QSettings keep reading the file.
//
// A streamed value (@Variant(...), @DateTime(...)) is read only when it is of
// a type the program itself stores (VariantStreamCheck); any other is
// unreadable: its key is missing from the map, so every getter gives its
// default, the log names the key (never the value), and the text of the
// value stays in the file until the program writes that key itself: the map
// holds that text under a key no getter asks for.
class IniText {
public:
    // May throw std::bad_alloc, as any allocation.
    static QSettings::SettingsMap read(const QByteArray &text);
    // The map of a file that could not be read at all: it holds no value, so
    // every getter gives its default, and no text may be made of it to take
    // the file's place.
    static QSettings::SettingsMap unreadableFile();
    static bool isUnreadableFile(const QSettings::SettingsMap &map);
    static QByteArray write(const QSettings::SettingsMap &map);

private:
    static QByteArray escapedKey(const QString &key);
    static QString unescapedKey(const QByteArray &key);
    static QByteArray escapedValue(const QVariant &value);
    static QByteArray escapedString(const QString &text);
    static QString taggedString(const QVariant &value);
    // Nothing for a value that is unreadable.
    static std::optional<QVariant> valueOfElements(const QStringList &elements);
    static std::optional<QVariant> valueOfString(const QString &text);
};
