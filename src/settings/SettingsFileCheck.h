#pragma once

#include <QString>

// Whether the settings file may be read (UserFile): QSettings opens and reads
// the path itself, through a link as any program of the user's would, so the
// store asks first, in the same way, and reads it only then. A file refused
// is named in one log line, with why.
class SettingsFileCheck {
public:
    // Why the file may not be read (behind a link too: a FIFO, a device, a
    // directory, one too large, one she may not read); empty when it may, and
    // when it is absent (QSettings then makes it). The file is opened without
    // blocking, and closed again.
    static QString problem(const QString &path);
    // For the file at path that descriptor has open, as it was opened.
    static bool isReadable(int descriptor, const QString &path);

private:
    // Logs the problem, once per file and problem, and gives it back.
    static QString refused(const QString &path, const QString &problem);
};
