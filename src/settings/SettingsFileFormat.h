#pragma once

#include <QSettings>

class QIODevice;

// How the settings file is read and written: QSettings' own INI text (see
// IniText), through a format of QSettings whose writer hands the new text to
// QSettings only once every byte of it reached the new file. QSettings then
// puts the new file in place; when a write stops short (a full disk, a
// file-size limit) the old file stays as it was, byte for byte, and the
// changes stay in memory, where the next sync writes them. A file that cannot
// be read at all is kept the same way: every getter gives its default, and no
// write takes its place until it reads again. The values that cannot be read
// the format keeps beside the map of QSettings, which never sees them, and
// writes them back in their places until the program writes their keys.
class SettingsFileFormat {
public:
    // Registered with QSettings on first use; the settings file is opened in
    // no other format, or the failures below would go unseen.
    static QSettings::Format format();

    // Syncs store and tells whether the file now holds what store holds. A
    // failure is logged once until a write succeeds again, with the system's
    // reason and never with a value, and the file's pending changes are kept
    // for the rest of the process, for every later settings object to read.
    static bool sync(QSettings &store);
    // Keeps the pending changes of the file, that no write took, for the
    // rest of the process, for every later settings object to read.
    static void keepPendingChanges(const QString &fileName);

    // QSettings::clear of the store: the unreadable values go with the
    // keys, from the next write of the file on.
    static void clear(QSettings &store);

private:
    static bool read(QIODevice &device, QSettings::SettingsMap &map);
    static bool write(QIODevice &device, const QSettings::SettingsMap &map);
    static void failed(const QString &fileName, const QString &reason);
};
