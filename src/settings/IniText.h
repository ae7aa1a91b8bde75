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
// default, and the log names the key (never the value). The text of such a
// value is read beside the map, and written back byte for byte in its place
// among the keys until the program writes that key itself; only what it
// needs to end where its line ends is added (a closing quote, an escape for
// a backslash that ends the file), so that it cannot take the lines written
// after it into its value.
class IniText {
public:
    // The text of each unreadable value as the file holds it, by full key.
    using UnreadableValues = QMap<QString, QByteArray>;
    struct Contents {
        QSettings::SettingsMap values;
        UnreadableValues unreadable;
    };

    // May throw std::bad_alloc, as any allocation.
    static Contents read(const QByteArray &text);
    static QByteArray write(
        const QSettings::SettingsMap &map, const UnreadableValues &unreadable = {});

private:
    static QByteArray closedValue(const QByteArray &value);
    static QByteArray escapedKey(const QString &key);
    static QString unescapedKey(const QByteArray &key);
    static QByteArray escapedValue(const QVariant &value);
    static QByteArray escapedString(const QString &text);
    static QString taggedString(const QVariant &value);
    // Nothing for a value that is unreadable.
    static std::optional<QVariant> valueOfElements(const QStringList &elements);
    static std::optional<QVariant> valueOfString(const QString &text);
};
