#pragma once

#include <QString>

// Whether the settings file may be read (UserFile): QSettings opens and reads
// the path itself, so the store asks first and reads it only then. A file
// refused is named in one log line, with why.
class SettingsFileCheck {
public:
    // Why the file may not be read; empty also when it is absent (QSettings
    // then makes it) or cannot be opened (QSettings' own open fails then, as
    // here, without a wait). The file is opened without following a link
    // and without blocking, and closed again.
    static QString problem(const QString &path);
    // For the file at path that descriptor has open, as it was opened.
    static bool isReadable(int descriptor, const QString &path);

private:
    // Logs the problem, once per file and problem, and gives it back.
    static QString refused(const QString &path, const QString &problem);
};
