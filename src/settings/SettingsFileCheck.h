#pragma once

#include <QString>

// Whether the settings file may be read (UserFile): QSettings opens and reads
// the path itself, so the store asks first and reads it only then. A file
// refused is named in one log line, with why.
class SettingsFileCheck {
public:
    // True also when the file is absent (QSettings then makes it) or cannot
    // be opened (QSettings' own open fails then, as here, without a wait).
    static bool isReadable(const QString &path);
    // For the file at path that descriptor has open, as it was opened.
    static bool isReadable(int descriptor, const QString &path);

private:
    static bool refused(const QString &path, const QString &problem);
};
