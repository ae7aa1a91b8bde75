#pragma once

#include <QByteArray>
#include <QSettings>

// The text of a settings file in QSettings' INI form, read and written by the
// program itself, so that the file is replaced only by a text it knows to be
// complete. Keys are QSettings' full keys ("group/key"); the values read are
// the ones QSettings' own INI reader gives (plain values as strings, lists as
// string or variant lists, tagged forms such as @ByteArray(...) and
// @Variant(...) as their types), and the text written reads back in QSettings'
// IniFormat exactly as the map it was made from, so older builds and any
// other INI reader of QSettings keep reading the file.
class IniText {
public:
    static QSettings::SettingsMap read(const QByteArray &text);
    static QByteArray write(const QSettings::SettingsMap &map);

private:
    static QByteArray escapedKey(const QString &key);
    static QString unescapedKey(const QByteArray &key);
    static QByteArray escapedValue(const QVariant &value);
    static QByteArray escapedString(const QString &text);
    static QString taggedString(const QVariant &value);
    static QVariant valueOfElements(const QStringList &elements);
    static QVariant valueOfString(const QString &text);
};
